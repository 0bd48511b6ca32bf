// The UPS-protocol listener of `varnex serve` against the open UPS daemon
// (upsd with one dummy-ups driver per unit, each serving from a file the
// variables the collector's listener shows for that unit), on loopback, for
// 1, 20 and 100 UPS units: a whole `upsc` of one unit, 1000 GET VAR on one
// connection, and 50 clients at once. Prints both and their ratio.
// When a program it needs is missing it says so and exits 0.
//
//   varnex_bench_ups_listener [--units 1,20,100] [--upsc 20] [--gets 1000] [--clients 50] [--client-gets 100]
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/BenchKit.h"
#include "kit/ListenerLoad.h"
#include "service/ServeRig.h"
#include "sim/Models.h"
#include "support/LineClient.h"
#include "upsd/Programs.h"

using namespace varnex;
using namespace varnex::bench;

namespace {

// For each unit count, main runs the two servers one after the other and puts the same load on
// both. Simulated devices feed `varnex serve`, whose listener is asked for its variables with LIST
// VAR. That map of unit to variables drives the rest: Measure builds its GET requests from it, and
// NutServer writes it into the files the dummy-ups drivers read. The collector must therefore be
// up and listed before upsd can be set up. Both runs end as a Figures, and the table sets the two
// side by side.
constexpr int kUnitsPerLine = 20;  // the simulated UPS answers at addresses 1 to 20
// The check for missing programs and the process starts both build their paths from this folder.
const char* const kNutDrivers = "/lib/nut";

// A unit's variables as the listener lists them: name and value.
using Variables = std::vector<std::pair<std::string, std::string>>;

// `VAR <ups> <name> "<value>"`: the value unquoted, "" when the line is not one.
bool ParseVar(const std::string& line, std::string* name, std::string* value) {
    // Splitting on blanks is enough for the first three words, but the value may hold blanks
    // itself, so it is taken from the first quote in the line. The name may already be set when
    // this returns false.
    std::istringstream words(line);
    std::string var, ups;
    if (!(words >> var >> ups >> *name) || var != "VAR") return false;
    const size_t open = line.find('"');
    if (open == std::string::npos) return false;
    value->clear();
    // Stops at the first quote that no backslash precedes. A backslash is dropped and the
    // character after it kept, so "a\"b" gives a"b; a line without a closing quote gives the rest
    // of the line.
    for (size_t i = open + 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value->push_back(line[i]);
    }
    return true;
}

// Returns an empty list when the connection or the LIST VAR request fails, which main takes as an
// error. Lines that do not parse are left out.
Variables ListVariables(int port, const std::string& ups) {
    Variables vars;
    test::LineClient client(port);
    // rfind with position 0 can match only at the start of the text, so this tests for a prefix;
    // the same form is used for the other replies.
    if (!client.Connected() || client.Ask("LIST VAR " + ups).rfind("BEGIN LIST VAR", 0) != 0) return vars;
    // An empty line ends the loop just as END LIST does, and the variables read up to then are
    // returned.
    for (std::string line = client.ReadLine(); !line.empty() && line.rfind("END LIST", 0) != 0; line = client.ReadLine()) {
        std::string name, value;
        if (ParseVar(line, &name, &value)) vars.push_back({name, value});
    }
    return vars;
}

// What one server gave on the three cases.
struct Figures {
    LoadTimes upsc, one, many;
    int Failures() const { return upsc.failures + one.failures + many.failures; }
    std::string FirstFailure() const {
        // Looks in the order Measure runs the cases, so the text comes from the earliest case that
        // had a failure.
        for (const LoadTimes* t : {&upsc, &one, &many})
            if (t->failures > 0) return t->firstFailure;
        return "";
    }
};

// Runs the three cases one after another, so they do not load the server together. Needs at least
// one unit, and an entry with at least one variable in vars for each: at() throws for an absent
// unit, and the variable index is a remainder by the list's size.
Figures Measure(int port, const std::string& upsc, const std::vector<std::string>& units,
                const std::map<std::string, Variables>& vars, int upscRuns, int gets, int clients, int clientGets) {
    // The GETs go round the units and each unit's variables, the same for both servers.
    std::vector<std::string> requests;
    // The unit changes with each request and the variable once per round. With 20 units, requests
    // 0 to 19 ask the first variable of each unit and request 20 asks the second variable of the
    // first unit.
    for (size_t i = 0; requests.size() < static_cast<size_t>(gets); ++i) {
        const std::string& unit = units[i % units.size()];
        const Variables& v = vars.at(unit);
        requests.push_back("GET VAR " + unit + " " + v[(i / units.size()) % v.size()].first);
    }
    Figures f;
    f.upsc = UpscRuns(upsc, port, units, upscRuns);
    f.one = OneConnection(port, requests);
    // Each client starts where the one before it ends and wraps at the end of the list. With 100
    // GETs a client and 1000 requests, client 1 starts at request 100 and client 10 at request 0
    // again.
    f.many = ManyClients(port, clients, clientGets, [&](int c, int k) {
        return requests[static_cast<size_t>(c * clientGets + k) % requests.size()];
    });
    return f;
}

// A value as the driver's file takes it: in quotes, quotes and backslashes escaped.
std::string Quoted(const std::string& value) {
    // The reverse of what ParseVar undoes: a"b becomes "a\"b".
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

    // Works in a fixed order: configuration files, their owner, the drivers, the drivers' sockets,
    // then the daemon. The folder itself must exist already. After a false return, drivers already
    // started keep running until Stop or the destructor.
    bool Start(const std::vector<std::string>& units, const std::map<std::string, Variables>& vars, std::string* why) {
        m_port = test::FreePort();
        const std::string conf = m_folder + "/etc", state = m_folder + "/state";
        mkdir(conf.c_str(), 0755);
        mkdir(state.c_str(), 0770);
        std::ofstream ups(conf + "/ups.conf");
        for (const std::string& unit : units) {
            // Unit l1-1 gets the section [l1-1] and the file l1-1.dev, which lies beside ups.conf
            // in the configuration folder.
            ups << "[" << unit << "]\n  driver = dummy-ups\n  port = " << unit << ".dev\n";
            std::ofstream dev(conf + "/" + unit + ".dev");
            for (const auto& v : vars.at(unit)) dev << v.first << ": " << Quoted(v.second) << "\n";
        }
        // This stream stays in scope to the end of Start, so it is closed by hand to get its text
        // on disk before the drivers read it. The other files close at the end of their statement
        // or loop pass.
        ups.close();
        // 100 drivers and 50 clients at once stay well below this connection limit.
        std::ofstream(conf + "/upsd.conf") << "LISTEN 127.0.0.1 " << m_port << "\nMAXCONN 1024\n";
        std::ofstream(conf + "/upsd.users") << "";
        std::ofstream(conf + "/nut.conf") << "MODE=standalone\n";
        std::vector<std::string> asUser;
        // As root, the programs are told with -u to switch to the user nut. That user must be able
        // to read the configuration and create sockets in the state folder, so ownership changes
        // before anything starts.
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
        // Drivers and daemon get the same two folders in place of the system's own. They meet at
        // the sockets in the state folder, so a different path for either would keep them apart.
        const std::map<std::string, std::string> env = {{"NUT_CONFPATH", conf}, {"NUT_STATEPATH", state}};
        for (const std::string& unit : units) {
            m_drivers.push_back(std::make_unique<test::Process>());
            // -a picks the unit's section in ups.conf. -F keeps the driver in the foreground, so
            // the process started here is the one Stop ends.
            std::vector<std::string> args = {std::string(kNutDrivers) + "/dummy-ups", "-a", unit, "-F"};
            args.insert(args.end(), asUser.begin(), asUser.end());
            if (!m_drivers.back()->Start(args, m_folder + "/driver-" + unit + ".log", env)) {
                *why = "dummy-ups did not start";
                return false;
            }
        }
        // The daemon finds each driver by its socket in the state folder.
        for (const std::string& unit : units) {
            // Only whether stat succeeds matters; what it fills in is not used.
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
    // The destructor calls this again after an explicit Stop. Clearing the list leaves no drivers
    // for that second pass.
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
    // An open port does not yet mean that each unit has a value. Each attempt opens a new
    // connection and starts again from the first unit, until one pass succeeds throughout or the
    // wait runs out.
    return test::WaitUntil(
        [&] {
            test::LineClient client(port);
            if (!client.Connected()) return false;
            for (const std::string& unit : units)
                if (client.Ask("GET VAR " + unit + " ups.status").rfind("VAR ", 0) != 0) return false;
            return true;
        },
        60000);
}

// Every variable of every unit answers GET VAR with a value (a driver hands
// the daemon its variables a few at a time after it starts).
bool ServesEveryVariable(int port, const std::map<std::string, Variables>& vars) {
    // Asks for the very variables Measure will ask for, so that ones the daemon has not received
    // yet are not counted as failed requests.
    return test::WaitUntil(
        [&] {
            test::LineClient client(port);
            if (!client.Connected()) return false;
            for (const auto& unit : vars)
                for (const auto& v : unit.second)
                    if (client.Ask("GET VAR " + unit.first + " " + v.first).rfind("VAR ", 0) != 0) return false;
            return true;
        },
        60000);
}

// 5 against 10 gives 0.50; a zero divisor gives a dash.
std::string Ratio(double ours, double theirs) { return theirs > 0 ? Fixed(ours / theirs, 2) : "-"; }

}  // namespace

// Returns 1 when the simulators or the collector fail, since there is then nothing to compare.
// When upsd fails, only that unit count is skipped and the run goes on.
int main(int argc, char** argv) {
    Options options(argc, argv);
    const std::vector<int> counts = CountsOf(options.Text("units", "1,20,100"));
    const int upscRuns = options.Int("upsc", 20);
    const int gets = options.Int("gets", 1000);
    const int clients = options.Int("clients", 50);
    const int clientGets = options.Int("client-gets", 100);

    const std::string upsc = test::FindProgram({"upsc"});
    std::vector<std::string> missing;
    if (upsc.empty()) missing.push_back("upsc (nut-client)");
    for (const char* program : {"upsd", "dummy-ups"})
        if (test::FindProgram({std::string(kNutDrivers) + "/" + program}).empty()) missing.push_back(std::string(kNutDrivers) + "/" + program + " (nut-server)");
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
        // When run as root, the user nut has to pass through this folder to reach its own one
        // below.
        chmod(work.path().c_str(), 0755);
        // The collector's side.
        std::vector<std::unique_ptr<sim::DeviceModel>> models;
        // Each server is given a reference to its model. Declared after the models, the servers
        // are destroyed before them, and the pointers keep each model in place while the vector
        // grows.
        std::vector<std::unique_ptr<sim::PtyServer>> servers;
        std::ostringstream config;
        config << "site: bench\ncollector: ups\nhost: " << host.Path() << "\nlines:\n";
        std::vector<std::string> units;
        // 100 units make five lines of 20; 25 would make one of 20 and one of 5, the last with
        // addresses 1-5.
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
            // These names, such as l2-1 for address 1 on the second line, are the ones the
            // collector's listener is asked for.
            for (int a = 1; a <= here; ++a) units.push_back(name + "-" + std::to_string(a));
        }
        const int ourPort = test::FreePort();
        config << "upsd:\n  listen: 127.0.0.1:" << ourPort << "\n";
        std::ofstream(work.path() + "/serve.yaml") << config.str();
        test::Process serve;
        // The simulators, the host entry in the configuration and this variable all take the same
        // folder, and the port numbers match too, so the collector finds the simulated lines.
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
        // The lists are complete by now, and stopping here keeps the collector's polling out of
        // the upsd timings.
        serve.Stop();

        NutServer nut(work.path() + "/nut");
        // Must come before Start, which creates only the etc and state folders below this one.
        mkdir((work.path() + "/nut").c_str(), 0755);
        std::string why;
        if (!nut.Start(units, vars, &why) || !ServesEveryVariable(nut.Port(), vars)) {
            std::cout << count << " units: upsd could not be measured: " << (why.empty() ? "a unit was not served" : why)
                      << "\n";
            // Leaving the pass destroys nut before work, so daemon and drivers are stopped before
            // their folder's object goes.
            continue;
        }
        const Figures theirs = Measure(nut.Port(), upsc, units, vars, upscRuns, gets, clients, clientGets);
        nut.Stop();

        std::cout << "### " << count << " UPS unit" << (count > 1 ? "s" : "") << " (" << vars[units[0]].size()
                  << " variables a unit)\n\n";
        Table table({"case", "varnex serve", "upsd + dummy-ups", "ratio"});
        // Times are taken in microseconds; the ms rows show them in milliseconds.
        auto row = [&](const std::string& what, const std::vector<double>& a, const std::vector<double>& b, double p,
                       bool inMs) {
            // 1234 us is shown as 1.23 ms. The ratio is taken from the unscaled times, so rounding
            // in the cells does not affect it.
            const double scale = inMs ? 1000 : 1;
            const int digits = inMs ? 2 : 0;
            const std::string unit = inMs ? " ms" : " us";
            table.Row({what, Fixed(Percentile(a, p) / scale, digits) + unit, Fixed(Percentile(b, p) / scale, digits) + unit,
                       Ratio(Percentile(a, p), Percentile(b, p))});
        };
        row("upsc of one unit, median", ours.upsc.eachUs, theirs.upsc.eachUs, 0.5, true);
        row("upsc of one unit, p99", ours.upsc.eachUs, theirs.upsc.eachUs, 0.99, true);
        row("GET VAR, one connection, median", ours.one.eachUs, theirs.one.eachUs, 0.5, false);
        row("GET VAR, one connection, p99", ours.one.eachUs, theirs.one.eachUs, 0.99, false);
        // Uses the wall time of the whole case instead of a percentile of single requests.
        table.Row({std::to_string(gets) + " GET VAR, one connection, total", Fixed(ours.one.wallUs / 1000, 1) + " ms",
                   Fixed(theirs.one.wallUs / 1000, 1) + " ms", Ratio(ours.one.wallUs, theirs.one.wallUs)});
        row(std::to_string(clients) + " clients: GET VAR median", ours.many.eachUs, theirs.many.eachUs, 0.5, false);
        row(std::to_string(clients) + " clients: GET VAR p99", ours.many.eachUs, theirs.many.eachUs, 0.99, false);
        row(std::to_string(clients) + " clients: connect median", ours.many.connectUs, theirs.many.connectUs, 0.5, true);
        row(std::to_string(clients) + " clients: connect max", ours.many.connectUs, theirs.many.connectUs, 1.0, true);
        table.Row({"requests that got no value", std::to_string(ours.Failures()), std::to_string(theirs.Failures()), ""});
        table.Print();
        for (const Figures* f : {&ours, &theirs})
            if (f->Failures() > 0)
                std::cout << "\n" << (f == &ours ? "varnex serve" : "upsd") << ", first request without a value: " << f->FirstFailure() << "\n";
        std::cout << "\n";
    }
    return 0;
}
