// The UPS-protocol listener of `varnex serve` against the open UPS daemon
// (upsd with one dummy-ups driver per unit, each serving from a file the
// variables the collector's listener shows for that unit), on loopback, for
// 1, 20 and 100 UPS units: a whole `upsc` of one unit, 1000 GET VAR on one
// connection, and 50 clients at once. Prints both and their ratio.
// When a program it needs is missing it says so and exits 0.
//
//   varnex_bench_ups_listener [--units 1,20,100] [--upsc 20] [--gets 1000] [--clients 50] [--client-gets 100]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/BenchKit.h"
#include "service/ServeRig.h"
#include "sim/Models.h"

extern char** environ;

using namespace varnex;
using namespace varnex::bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUnitsPerLine = 20;  // the simulated UPS answers at addresses 1 to 20
const char* const kNutDrivers = "/lib/nut";

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// A program found on PATH, else "".
std::string OnPath(const std::string& name) {
    std::stringstream dirs(getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (Executable(dir + "/" + name)) return dir + "/" + name;
    return "";
}

// Runs a program to its end, its output dropped; false when it failed.
bool RunQuietly(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A line-protocol client on its own connection, sending without delay.
class Client {
public:
    ~Client() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Connect(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // One line out, one line back (without its line end); "" when the connection failed.
    std::string Ask(const std::string& line) {
        const std::string out = line + "\n";
        if (send(m_fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "";
        return ReadLine();
    }
    std::string ReadLine() {
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            char chunk[4096];
            const ssize_t got = recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0) return "";
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

// A unit's variables as the listener lists them: name and value.
using Variables = std::vector<std::pair<std::string, std::string>>;

// `VAR <ups> <name> "<value>"`: the value unquoted, "" when the line is not one.
bool ParseVar(const std::string& line, std::string* name, std::string* value) {
    std::istringstream words(line);
    std::string var, ups;
    if (!(words >> var >> ups >> *name) || var != "VAR") return false;
    const size_t open = line.find('"');
    if (open == std::string::npos) return false;
    value->clear();
    for (size_t i = open + 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value->push_back(line[i]);
    }
    return true;
}

Variables ListVariables(int port, const std::string& ups) {
    Variables vars;
    Client client;
    if (!client.Connect(port) || client.Ask("LIST VAR " + ups).rfind("BEGIN LIST VAR", 0) != 0) return vars;
    for (std::string line = client.ReadLine(); !line.empty() && line.rfind("END LIST", 0) != 0; line = client.ReadLine()) {
        std::string name, value;
        if (ParseVar(line, &name, &value)) vars.push_back({name, value});
    }
    return vars;
}

// What one server gave on the three cases.
struct Figures {
    std::vector<double> upscMs;
    std::vector<double> getUs;        // one connection
    double getTotalMs = 0;
    std::vector<double> manyGetUs;    // many clients at once
    std::vector<double> connectMs;
    int failures = 0;                 // answers that were no value
    std::string firstFailure;         // the first of them, with its request
    void Failed(const std::string& request, const std::string& answer) {
        if (failures++ == 0) firstFailure = request + " -> " + (answer.empty() ? "(nothing)" : answer);
    }
};

Figures Measure(int port, const std::string& upsc, const std::vector<std::string>& units,
                const std::map<std::string, Variables>& vars, int upscRuns, int gets, int clients, int clientGets) {
    Figures f;
    // The GETs go round the units and each unit's variables, the same for both servers.
    std::vector<std::string> requests;
    for (size_t i = 0; requests.size() < static_cast<size_t>(gets); ++i) {
        const std::string& unit = units[i % units.size()];
        const Variables& v = vars.at(unit);
        requests.push_back("GET VAR " + unit + " " + v[(i / units.size()) % v.size()].first);
    }
    for (int i = 0; i < upscRuns; ++i) {
        const auto start = Clock::now();
        if (!RunQuietly({upsc, units[static_cast<size_t>(i) % units.size()] + "@127.0.0.1:" + std::to_string(port)}))
            f.Failed("upsc", "failed");
        f.upscMs.push_back(MsSince(start));
    }
    {
        Client client;
        if (!client.Connect(port)) {
            ++f.failures;
            return f;
        }
        const auto all = Clock::now();
        for (const std::string& request : requests) {
            const auto start = Clock::now();
            const std::string answer = client.Ask(request);
            if (answer.rfind("VAR ", 0) != 0) f.Failed(request, answer);
            f.getUs.push_back(MsSince(start) * 1000);
        }
        f.getTotalMs = MsSince(all);
    }
    std::vector<Figures> each(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Figures& mine = each[static_cast<size_t>(c)];
            Client client;
            const auto start = Clock::now();
            if (!client.Connect(port)) {
                ++mine.failures;
                return;
            }
            mine.connectMs.push_back(MsSince(start));
            for (int i = 0; i < clientGets; ++i) {
                const std::string& request = requests[static_cast<size_t>(c * clientGets + i) % requests.size()];
                const auto asked = Clock::now();
                const std::string answer = client.Ask(request);
                if (answer.rfind("VAR ", 0) != 0) mine.Failed(request, answer);
                mine.manyGetUs.push_back(MsSince(asked) * 1000);
            }
        });
    for (auto& t : threads) t.join();
    for (const Figures& mine : each) {
        f.manyGetUs.insert(f.manyGetUs.end(), mine.manyGetUs.begin(), mine.manyGetUs.end());
        f.connectMs.insert(f.connectMs.end(), mine.connectMs.begin(), mine.connectMs.end());
        if (f.failures == 0) f.firstFailure = mine.firstFailure;
        f.failures += mine.failures;
    }
    return f;
}

// A value as the driver's file takes it: in quotes, quotes and backslashes escaped.
std::string Quoted(const std::string& value) {
    std::string text = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

// The open UPS daemon and its drivers, in a folder of their own, as an
// unprivileged user when this program is root.
class NutServer {
public:
    explicit NutServer(const std::string& folder) : m_folder(folder) {}
    ~NutServer() { Stop(); }

    bool Start(const std::vector<std::string>& units, const std::map<std::string, Variables>& vars, std::string* why) {
        m_port = test::FreePort();
        const std::string conf = m_folder + "/etc", state = m_folder + "/state";
        mkdir(conf.c_str(), 0755);
        mkdir(state.c_str(), 0770);
        std::ofstream ups(conf + "/ups.conf");
        for (const std::string& unit : units) {
            ups << "[" << unit << "]\n  driver = dummy-ups\n  port = " << unit << ".dev\n";
            std::ofstream dev(conf + "/" + unit + ".dev");
            for (const auto& v : vars.at(unit)) dev << v.first << ": " << Quoted(v.second) << "\n";
        }
        ups.close();
        std::ofstream(conf + "/upsd.conf") << "LISTEN 127.0.0.1 " << m_port << "\nMAXCONN 1024\n";
        std::ofstream(conf + "/upsd.users") << "";
        std::ofstream(conf + "/nut.conf") << "MODE=standalone\n";
        std::vector<std::string> asUser;
        if (geteuid() == 0) {
            const passwd* nut = getpwnam("nut");
            if (nut == nullptr) {
                *why = "running as root and there is no user \"nut\" to run the daemon as";
                return false;
            }
            for (const std::string& path : {m_folder, conf, state}) {
                if (chown(path.c_str(), nut->pw_uid, nut->pw_gid) != 0) {
                    *why = "cannot hand " + path + " to the user nut";
                    return false;
                }
            }
            for (const char* file : {"/ups.conf", "/upsd.conf", "/upsd.users", "/nut.conf"})
                if (chown((conf + file).c_str(), nut->pw_uid, nut->pw_gid) != 0) return false;
            chmod((conf + "/upsd.users").c_str(), 0600);
            asUser = {"-u", "nut"};
        }
        const std::map<std::string, std::string> env = {{"NUT_CONFPATH", conf}, {"NUT_STATEPATH", state}};
        for (const std::string& unit : units) {
            m_drivers.push_back(std::make_unique<test::Process>());
            std::vector<std::string> args = {std::string(kNutDrivers) + "/dummy-ups", "-a", unit, "-F"};
            args.insert(args.end(), asUser.begin(), asUser.end());
            if (!m_drivers.back()->Start(args, m_folder + "/driver-" + unit + ".log", env)) {
                *why = "dummy-ups did not start";
                return false;
            }
        }
        // The daemon finds each driver by its socket in the state folder.
        for (const std::string& unit : units) {
            struct stat st {};
            const std::string socket = state + "/dummy-ups-" + unit;
            if (!test::WaitUntil([&] { return stat(socket.c_str(), &st) == 0; }, 60000)) {
                *why = "the driver of " + unit + " did not come up:\n" + m_drivers.front()->Log();
                return false;
            }
        }
        std::vector<std::string> args = {std::string(kNutDrivers) + "/upsd", "-F"};
        args.insert(args.end(), asUser.begin(), asUser.end());
        if (!m_daemon.Start(args, m_folder + "/upsd.log", env) || !test::WaitForPort(m_port, 60000)) {
            *why = "upsd did not listen:\n" + m_daemon.Log();
            return false;
        }
        return true;
    }
    int Port() const { return m_port; }
    void Stop() {
        m_daemon.Stop();
        for (auto& d : m_drivers) d->Stop();
        m_drivers.clear();
    }

private:
    std::string m_folder;
    int m_port = 0;
    test::Process m_daemon;
    std::vector<std::unique_ptr<test::Process>> m_drivers;
};

// Every unit answers GET VAR ups.status with a value.
bool AllServing(int port, const std::vector<std::string>& units) {
    return test::WaitUntil(
        [&] {
            Client client;
            if (!client.Connect(port)) return false;
            for (const std::string& unit : units)
                if (client.Ask("GET VAR " + unit + " ups.status").rfind("VAR ", 0) != 0) return false;
            return true;
        },
        60000);
}

// Every variable of every unit answers GET VAR with a value (a driver hands
// the daemon its variables a few at a time after it starts).
bool ServesEveryVariable(int port, const std::map<std::string, Variables>& vars) {
    return test::WaitUntil(
        [&] {
            Client client;
            if (!client.Connect(port)) return false;
            for (const auto& unit : vars)
                for (const auto& v : unit.second)
                    if (client.Ask("GET VAR " + unit.first + " " + v.first).rfind("VAR ", 0) != 0) return false;
            return true;
        },
        60000);
}

std::string Ms(const std::vector<double>& values, double p, int digits = 2) { return Fixed(Percentile(values, p), digits); }

std::string Ratio(double ours, double theirs) { return theirs > 0 ? Fixed(ours / theirs, 2) : "-"; }

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    std::vector<int> counts;
    {
        std::stringstream items(options.Text("units", "1,20,100"));
        for (std::string item; std::getline(items, item, ',');)
            if (std::atoi(item.c_str()) > 0) counts.push_back(std::atoi(item.c_str()));
    }
    const int upscRuns = options.Int("upsc", 20);
    const int gets = options.Int("gets", 1000);
    const int clients = options.Int("clients", 50);
    const int clientGets = options.Int("client-gets", 100);

    const std::string upsc = OnPath("upsc");
    std::vector<std::string> missing;
    if (upsc.empty()) missing.push_back("upsc (nut-client)");
    for (const char* program : {"upsd", "dummy-ups"})
        if (!Executable(std::string(kNutDrivers) + "/" + program)) missing.push_back(std::string(kNutDrivers) + "/" + program + " (nut-server)");
    if (!missing.empty()) {
        std::cout << "ups listener benchmark not run: missing";
        for (const std::string& m : missing) std::cout << " " << m;
        std::cout << " (scripts/install-deps.sh installs them)\n";
        return 0;
    }

    HostFolder host(DefaultConfigDir());
    std::cout << "\n## UPS-protocol listener: varnex serve against upsd with dummy-ups drivers, on loopback\n\n"
              << "Both serve the same units with the same variables: the collector polls simulated UPS units (upsnxr.ini,\n"
              << "unpaced lines of up to " << kUnitsPerLine << " units, every 1 s); upsd serves each unit through a dummy-ups\n"
              << "driver reading a file of the variables the collector's listener lists for it (plus the driver's own\n"
              << "driver.* variables). Times are taken by this program on loopback; ratio: varnex / upsd (below 1: varnex faster).\n"
              << "- upsc: a whole `upsc <unit>@127.0.0.1:<port>` run (process start included), " << upscRuns << " runs\n"
              << "- GET VAR, one connection: " << gets << " requests one after another, round the units and their variables\n"
              << "- " << clients << " clients: each connects at once and sends " << clientGets
              << " GET VAR one after another; connect: the time to connect\n\n";

    for (const int count : counts) {
        test::TempDir work;
        chmod(work.path().c_str(), 0755);
        // The collector's side.
        std::vector<std::unique_ptr<sim::DeviceModel>> models;
        std::vector<std::unique_ptr<sim::PtyServer>> servers;
        std::ostringstream config;
        config << "site: bench\ncollector: ups\nhost: " << host.Path() << "\nlines:\n";
        std::vector<std::string> units;
        for (int line = 0; line * kUnitsPerLine < count; ++line) {
            const int here = std::min(kUnitsPerLine, count - line * kUnitsPerLine);
            models.push_back(sim::CreateModel("upsnxr.ini"));
            servers.push_back(std::make_unique<sim::PtyServer>(*models.back(), host.Path(), line + 1));
            if (!servers.back()->Start()) {
                std::cerr << servers.back()->Error() << "\n";
                return 1;
            }
            const std::string name = "l" + std::to_string(line + 1);
            config << "  - name: " << name << "\n    port: " << line + 1 << "\n    table: upsnxr.ini\n    addresses: 1-"
                   << here << "\n    every: 1s\n    max_age: 60s\n";
            for (int a = 1; a <= here; ++a) units.push_back(name + "-" + std::to_string(a));
        }
        const int ourPort = test::FreePort();
        config << "upsd:\n  listen: 127.0.0.1:" << ourPort << "\n";
        std::ofstream(work.path() + "/serve.yaml") << config.str();
        test::Process serve;
        serve.Start({VARNEX_CLI, "serve", "--config", work.path() + "/serve.yaml"}, work.path() + "/serve.log",
                    {{"VARNEX_COM_DIR", host.Path()}});
        if (!test::WaitForPort(ourPort, 60000) || !AllServing(ourPort, units)) {
            std::cerr << "the collector did not serve every unit:\n" << serve.Log();
            return 1;
        }
        std::map<std::string, Variables> vars;
        for (const std::string& unit : units) {
            vars[unit] = ListVariables(ourPort, unit);
            if (vars[unit].empty()) {
                std::cerr << unit << ": the collector listed no variables\n";
                return 1;
            }
        }
        const Figures ours = Measure(ourPort, upsc, units, vars, upscRuns, gets, clients, clientGets);
        serve.Stop();

        NutServer nut(work.path() + "/nut");
        mkdir((work.path() + "/nut").c_str(), 0755);
        std::string why;
        if (!nut.Start(units, vars, &why) || !ServesEveryVariable(nut.Port(), vars)) {
            std::cout << count << " units: upsd could not be measured: " << (why.empty() ? "a unit was not served" : why)
                      << "\n";
            continue;
        }
        const Figures theirs = Measure(nut.Port(), upsc, units, vars, upscRuns, gets, clients, clientGets);
        nut.Stop();

        std::cout << "### " << count << " UPS unit" << (count > 1 ? "s" : "") << " (" << vars[units[0]].size()
                  << " variables a unit)\n\n";
        Table table({"case", "varnex serve", "upsd + dummy-ups", "ratio"});
        auto row = [&](const std::string& what, const std::vector<double>& a, const std::vector<double>& b, double p,
                       const std::string& unit, int digits) {
            table.Row({what, Ms(a, p, digits) + " " + unit, Ms(b, p, digits) + " " + unit,
                       Ratio(Percentile(a, p), Percentile(b, p))});
        };
        row("upsc of one unit, median", ours.upscMs, theirs.upscMs, 0.5, "ms", 2);
        row("upsc of one unit, p99", ours.upscMs, theirs.upscMs, 0.99, "ms", 2);
        row("GET VAR, one connection, median", ours.getUs, theirs.getUs, 0.5, "us", 0);
        row("GET VAR, one connection, p99", ours.getUs, theirs.getUs, 0.99, "us", 0);
        table.Row({std::to_string(gets) + " GET VAR, one connection, total", Fixed(ours.getTotalMs, 1) + " ms",
                   Fixed(theirs.getTotalMs, 1) + " ms", Ratio(ours.getTotalMs, theirs.getTotalMs)});
        row(std::to_string(clients) + " clients: GET VAR median", ours.manyGetUs, theirs.manyGetUs, 0.5, "us", 0);
        row(std::to_string(clients) + " clients: GET VAR p99", ours.manyGetUs, theirs.manyGetUs, 0.99, "us", 0);
        row(std::to_string(clients) + " clients: connect median", ours.connectMs, theirs.connectMs, 0.5, "ms", 2);
        row(std::to_string(clients) + " clients: connect max", ours.connectMs, theirs.connectMs, 1.0, "ms", 2);
        table.Row({"requests that got no value", std::to_string(ours.failures), std::to_string(theirs.failures), ""});
        table.Print();
        for (const Figures* f : {&ours, &theirs})
            if (f->failures > 0) std::cout << "\n" << (f == &ours ? "varnex serve" : "upsd") << ", first request without a value: " << f->firstFailure << "\n";
        std::cout << "\n";
    }
    return 0;
}
