// The varnex command as a user runs it: the built binary against simulators
// on pseudo-terminals, served by `varnex sim` processes or by this test.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/DeviceManager.h"
#include "platform/Clock.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "sim/models/BatteryAduModel.h"
#include "e2e/CliRig.h"
#include "support/Ser2net.h"
#include "support/TempDir.h"

// Runs the built command as a separate process and judges it by its exit status, its output and
// what reached the simulated unit. The Cli fixture pairs it with a "varnex sim" process, while the
// Verbs fixture mostly serves the units inside the test, where their requests are recorded and
// faults can be switched on mid-run. Both meet the command through comN links in a temporary
// folder, so a link must exist before a read is started. Several tests take their device types
// from "varnex list --json" and so follow the library's table as it grows. Status 2 stands for a
// refused command line and 1 for a run whose reads failed. Background processes have to be reaped
// by the test or by TearDown.
extern char** environ;

namespace {

using Outcome = varnex::test::CliOutcome;
// Runs a shell command line and collects its standard output (and error when asked).
Outcome Shell(const std::string& command) { return varnex::test::RunShell(command); }
// Looks at the link itself and not at its target, so a link left behind by a dead simulator still
// counts as existing.
bool Exists(const std::string& path) { return varnex::test::PathExists(path); }

// Holds one simulator process at a time: a second StartSim would overwrite the pid of the first,
// which TearDown could then no longer end.
class Cli : public ::testing::Test {
protected:
    varnex::test::TempDir dir;
    // Above zero while a simulator is running. A test that reaps the process itself must set this
    // back to -1, or TearDown would signal a pid the system may have given to another process.
    pid_t sim = -1;

    void SetUp() override { dir.Write("com/.keep", ""); }
    void TearDown() override {
        // Also reached when an ASSERT ended the test early. SIGKILL cannot be ignored, so the
        // waitpid after it does not hang on a simulator that is stuck.
        if (sim > 0) {
            kill(sim, SIGKILL);
            waitpid(sim, nullptr, 0);
        }
    }
    std::string ComDir() const { return dir.path() + "/com"; }
    // Starts `varnex sim` for the battery monitor on port 12 and waits for its link.
    void StartSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {VARNEX_CLI, "sim", "--type", "batteryadu.ini", "--port", "12",
                                         "--com-dir", ComDir()};
        // Extra options come last, so a further --type and --port pair adds a second device. The
        // wait below covers com12 alone; the caller waits for the other links.
        args.insert(args.end(), extra.begin(), extra.end());
        // These pointers lead into the strings of args, which must stay unchanged until the
        // process is spawned. The closing null marks the end of the list for posix_spawn.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is the simulator's standard output; its error output still shows in the
        // test log.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(0, posix_spawn(&sim, VARNEX_CLI, &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
        // The process starts in parallel with the test, and a read issued before the link is made
        // would find no port.
        ASSERT_TRUE(varnex::test::WaitForLink(ComDir() + "/com12"));
    }
    // Builds the command line without running it, so a test can put environment settings in front
    // and redirections behind.
    std::string Read(const std::string& args) {
        return std::string(VARNEX_CLI) + " read --host " + std::string(VARNEX_CONFIG_DIR) + "/.. --table batteryadu.ini --port 12 --com-dir " +
               ComDir() + " " + args;
    }
};

TEST_F(Cli, SimAndReadTogether) {
    StartSim();
    Outcome run = Shell(Read("--address 6 cmd-3 cmd-59"));
    EXPECT_EQ(0, run.status) << run.out;
    char expected[64];
    // The expected text comes from the simulator's own reading and %f, six decimals, so it has to
    // match the printed value digit for digit.
    std::snprintf(expected, sizeof expected, "cmd-3 = %f V", varnex::sim::BatteryReadingsOf(6).stringVoltage);
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("cmd-59 = 1")) << run.out;

    // An address the type cannot have is refused before the line is used.
    run = Shell(Read("--address 21 cmd-3") + " 2>&1");
    // 2 marks a refused command line, unlike the 1 of a read that was tried and failed.
    EXPECT_EQ(2, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("outside the range of batteryadu.ini (1 to 20)")) << run.out;

    // Interrupted, the simulator removes its link.
    kill(sim, SIGINT);
    int status = 0;
    // The test reaps the simulator itself to see its status, and clears sim before the checks so
    // that TearDown leaves the pid alone.
    waitpid(sim, &status, 0);
    sim = -1;
    // True when the process ended by exiting, false when the signal killed it outright, in which
    // case it could not have cleaned up.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_FALSE(Exists(ComDir() + "/com12"));
}

// --line in place of --port: the simulator's line served by ser2net, read
// over raw TCP and RFC 2217 with the same values as over the line itself.
TEST_F(Cli, ALineBehindADeviceServerIsReadWithLine) {
    // A unit for each kind of line: a server holds a device for one session at a time.
    StartSim({"--type", "batteryadu.ini", "--port", "13"});
    // StartSim has waited for com12 alone, and the server needs both devices.
    ASSERT_TRUE(varnex::test::WaitForLink(ComDir() + "/com13"));
    varnex::test::Ser2net server;
    server.Serve(ComDir() + "/com12", varnex::test::Ser2net::kRaw);
    server.Serve(ComDir() + "/com13", varnex::test::Ser2net::kRfc2217);
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string base = std::string(VARNEX_CLI) + " read --host " + std::string(VARNEX_CONFIG_DIR) +
                             "/.. --table batteryadu.ini --address 6 cmd-3 cmd-59 ";
    char expected[64];
    std::snprintf(expected, sizeof expected, "cmd-3 = %f V", varnex::sim::BatteryReadingsOf(6).stringVoltage);
    // Both served lines must give the same values for the same command, whichever protocol carries
    // the bytes.
    for (int accepter : {0, 1}) {
        Outcome run = Shell(base + "--line " + server.Url(accepter) + " 2>&1");
        EXPECT_EQ(0, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("cmd-59 = 1")) << run.out;
    }
    // A port number that was free a moment ago has no server behind it, so the connection is
    // refused.
    Outcome run = Shell(base + "--line tcp://127.0.0.1:" + std::to_string(varnex::test::Ser2net::FreePort()) + " 2>&1");
    EXPECT_NE(0, run.status);
    EXPECT_NE(std::string::npos, run.out.find("will not open")) << run.out;
    // Without --line the command falls back to needing --port, and neither is given here.
    run = Shell(base + "2>&1");
    EXPECT_EQ(2, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("--port is required (or --line URL")) << run.out;
}

TEST_F(Cli, AnEchoingLineIsReadThroughItsEcho) {
    // The line sends each request back ahead of the unit's answer, so the reader has to drop its
    // own bytes before it looks for the answer.
    StartSim({"--echo"});
    Outcome run = Shell(Read("--address 6 cmd-3 cmd-4 cmd-59"));
    EXPECT_EQ(0, run.status) << run.out;
    char expected[64];
    std::snprintf(expected, sizeof expected, "cmd-3 = %f V", varnex::sim::BatteryReadingsOf(6).stringVoltage);
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
    // No unit is given in this text, which is searched for as a part of the output; whatever
    // follows the number is left unchecked.
    std::snprintf(expected, sizeof expected, "cmd-4 = %f", varnex::sim::BatteryReadingsOf(6).current);
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("cmd-59 = 1")) << run.out;
}

// A simulator paced at 1200 baud: the analog answer takes its 3.8 s of wire
// time, and a read at that rate still gets it whole.
TEST_F(Cli, APacedSimulatorIsReadAtItsRate) {
    StartSim({"--baud", "1200", "--turnaround", "30"});
    const auto start = std::chrono::steady_clock::now();
    Outcome run = Shell(Read("--baud 1200 --address 3 cmd-3"));
    // Just a lower bound: starting the process adds to the time, so a busy machine cannot fail it,
    // while a simulator that ignored its pace would finish too early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(0, run.status) << run.out;
    char expected[64];
    std::snprintf(expected, sizeof expected, "cmd-3 = %f V", varnex::sim::BatteryReadingsOf(3).stringVoltage);
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
}

TEST_F(Cli, ReadOfAMissingPortOrUnknownTableFailsClearly) {
    // No simulator was started in this test, so the com folder holds no com12 link.
    Outcome run = Shell(Read("--address 1 cmd-3") + " 2>&1");
    EXPECT_EQ(2, run.status) << run.out;
    run = Shell(std::string(VARNEX_CLI) + " read --table nosuch.ini --port 12 --com-dir " + ComDir() +
                " --address 1 cmd-3 2>&1");
    EXPECT_EQ(2, run.status) << run.out;
}

TEST_F(Cli, TraceShowsEveryRequestAndAnswerInHex) {
    StartSim();
    // Settings written before a command apply to that one command, so the test's own environment
    // stays as it was. The log goes to standard error, which the redirection joins to the captured
    // text.
    Outcome run = Shell("VARNEX_TRACE=1 VARNEX_LOG=stderr " + Read("--address 1 cmd-3") + " 2>&1");
    EXPECT_EQ(0, run.status) << run.out;
    // "~20014642E00201FD35\r" out, the answer back, each with its port and address.
    EXPECT_NE(std::string::npos,
              run.out.find("port 12 addr 1 -> 20 bytes: 7E 32 30 30 31 34 36 34 32 45 30 30 32 30 31 46 44 33 35 0D"))
        << run.out;
    // The answer's bytes are left open; what counts is that the opposite direction is logged with
    // the same port and address.
    EXPECT_NE(std::string::npos, run.out.find("port 12 addr 1 <- ")) << run.out;
    // Into a log file, one line per record.
    std::string log = dir.path() + "/varnex.log";
    // Standard error is not captured this time, because the records go to the file.
    run = Shell("VARNEX_TRACE=1 VARNEX_LOG=" + log + " " + Read("--address 2 cmd-3"));
    EXPECT_EQ(0, run.status) << run.out;
    FILE* file = std::fopen(log.c_str(), "r");
    // Stops the test here if the log was not made, since fread on a null file would crash.
    ASSERT_NE(nullptr, file);
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    // The address shows in the fifth byte: 7E 32 30 30 32 is "~2002" for unit 2, where unit 1 gave
    // "~2001".
    EXPECT_NE(std::string::npos, text.find("port 12 addr 2 -> 20 bytes: 7E 32 30 30 32")) << text;
    EXPECT_NE(std::string::npos, text.find("[root]")) << text;
    // Off by default.
    run = Shell("VARNEX_LOG=stderr " + Read("--address 1 cmd-3") + " 2>&1");
    // The log is still switched on here and just the trace is not, so any byte dump in the output
    // would mean that tracing does not depend on its own setting.
    EXPECT_EQ(std::string::npos, run.out.find("bytes:")) << run.out;
}

}  // namespace

namespace {

using nlohmann::json;

// Needed by the free functions below, which have no fixture. Inside Verbs tests the members of the
// same name from CliTest hide these two.
const std::string kCli = VARNEX_CLI;
// The command looks for tables in the config folder under its host folder, so the host is the
// parent of the config directory.
const std::string kHost = std::string(VARNEX_CONFIG_DIR) + "/..";

// A file that does not exist gives an empty string, so a caller can poll for output that has not
// been written yet.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The whole lines of the text (a command may still be writing the last one).
std::vector<json> JsonLines(const std::string& text) {
    // A tail without its newline is left out: from {"cycle":1}, a newline and {"cy comes one row,
    // and the second appears on a later call once it is complete. Empty lines are skipped, and a
    // whole line that is not JSON throws, which fails the test.
    std::vector<json> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (end > at) lines.push_back(json::parse(text.substr(at, end - at)));
    return lines;
}

// The device types as `varnex list --json` tells them.
json ListedTypes() {
    // A failed command is reported first; output that is not JSON or has no "types" then throws
    // and ends the calling test.
    Outcome run = Shell(kCli + " list --json --host " + kHost);
    EXPECT_EQ(0, run.status) << run.out;
    return json::parse(run.out).at("types");
}

// The types the command can run end to end: a simulator and a shipped table.
std::vector<json> RunnableTypes() {
    // These types may still lack a read or a set operation, so callers check those flags
    // themselves.
    std::vector<json> runnable;
    for (const json& type : ListedTypes())
        if (type["simulator"].get<bool>() && type["shippedTable"].get<bool>())
            runnable.push_back(type);
    return runnable;
}

// A simulated unit served by this test, with a record of what it was sent.
struct Served {
    // Declared before the server, which works on a reference to it: members are destroyed in
    // reverse order, so the model outlives the server.
    std::unique_ptr<varnex::sim::DeviceModel> model;
    std::unique_ptr<varnex::sim::PtyServer> server;
    // Guards requests, which is filled while the test itself is blocked waiting for the command to
    // end.
    std::mutex mutex;
    std::vector<std::string> requests;

    // The type must have a simulator: CreateModel gives null for one without, and the result is
    // dereferenced at once.
    Served(const std::string& type, const std::string& folder, int port)
        : model(varnex::sim::CreateModel(type)) {
        server = std::make_unique<varnex::sim::PtyServer>(*model, folder, port);
        // Set before Start, so the first request cannot slip by unrecorded.
        server->SetObserver([this](const std::string& request, const std::string&) {
            if (request.empty()) return;  // a message the unit sent by itself
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
        });
        // An ASSERT cannot be used in a constructor, so a failure here is reported and the test
        // carries on.
        EXPECT_TRUE(server->Start()) << server->Error();
    }
    // The server has to stop first: the mutex and the list are declared after it and so destroyed
    // before it, and a late request would reach them through the observer.
    ~Served() { server->Stop(); }
    // Returns a copy made under the lock, so the caller can go through it while further requests
    // arrive.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
};

// The command run by the test; `Start` here leaves standard error alone and
// waits for the links a simulator is to make.
class Verbs : public varnex::test::CliTest {
protected:
    // Starts the command with its standard output into `out`; waits for the links named.
    pid_t Start(const std::vector<std::string>& args, const std::string& out, const std::vector<int>& links = {}) {
        // Passing false keeps error text out of the file, which tests parse as JSON. The base
        // class also notes the pid, so TearDown ends the process if the test does not.
        const pid_t pid = CliTest::Start(args, out, false);
        for (int port : links) {
            const std::string link = ComDir() + "/com" + std::to_string(port);
            EXPECT_TRUE(varnex::test::WaitForLink(link)) << link;
        }
        return pid;
    }
    // Stops a started command with SIGINT; its exit status.
    int Interrupt(pid_t pid) { return Stop(pid, SIGINT); }
};

TEST_F(Verbs, ListShowsTheLibrarysTypeTable) {
    const json types = ListedTypes();
    // An ASSERT, because the loop below indexes the JSON list with the library's row numbers. It
    // also means that both must list the types in the same order.
    ASSERT_EQ(static_cast<size_t>(varnex::kDeviceTypes), types.size());
    const varnex::DeviceType* rows = varnex::DeviceTypes();
    for (int i = 0; i < varnex::kDeviceTypes; ++i) {
        const json& t = types[static_cast<size_t>(i)];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].name, t["name"].get<std::string>());
        EXPECT_FALSE(t["family"].get<std::string>().empty());
        EXPECT_NE(nullptr, rows[i].create);
        // The flags must tell whether the row has the function, so a type that gains or loses an
        // operation shows it in the list without further upkeep.
        EXPECT_EQ(rows[i].read != nullptr, t["read"].get<bool>());
        EXPECT_EQ(rows[i].set != nullptr, t["set"].get<bool>());
        const varnex::TypeLayout layout = rows[i].layout();
        EXPECT_EQ(layout.firstAddress, t["addresses"]["first"].get<int>());
        EXPECT_EQ(layout.lastAddress, t["addresses"]["last"].get<int>());
        EXPECT_EQ(static_cast<int>(rows[i].line.baudRate), t["line"]["baud"].get<int>());
        EXPECT_EQ(static_cast<int>(rows[i].line.byteSize), t["line"]["bits"].get<int>());
        EXPECT_EQ(static_cast<int>(rows[i].line.parity), t["line"]["parity"].get<int>());
        EXPECT_EQ(static_cast<int>(rows[i].line.stopBits), t["line"]["stop"].get<int>());
        // The two flags below are held against the facts: whether a model can really be created,
        // and whether the table file is really there.
        EXPECT_EQ(varnex::sim::CreateModel(rows[i].name) != nullptr, t["simulator"].get<bool>());
        EXPECT_EQ(Exists(std::string(VARNEX_CONFIG_DIR) + "/" + rows[i].name), t["shippedTable"].get<bool>());
        // The set test takes its signal from this field, so a type that can be set must name one.
        if (t["set"].get<bool>()) {
            EXPECT_FALSE(t["setSignal"].get<std::string>().empty());
        }
    }
    // The table form: a row per type.
    Outcome run = Shell(kCli + " list --host " + kHost);
    EXPECT_EQ(0, run.status);
    // The spaces on both sides keep a name from being found inside a longer one.
    for (int i = 0; i < varnex::kDeviceTypes; ++i)
        EXPECT_NE(std::string::npos, run.out.find(std::string(" ") + rows[i].name + " ")) << rows[i].name;
}

// Every runnable type: a poll reads every signal of its table (set-only ones
// aside), with no more exchanges than its groups' poll signals ask for.
TEST_F(Verbs, PollReadsEveryTableSignalGroupByGroup) {
    const std::vector<json> types = RunnableTypes();
    ASSERT_FALSE(types.empty());
    // Raised before each use, so the first unit is on port 31 and each type has a link of its own.
    int port = 30;
    for (const json& type : types) {
        if (!type["read"].get<bool>()) continue;  // refused: see BadArgumentsAreRefusedClearly
        const std::string name = type["name"];
        SCOPED_TRACE(name);
        Served unit(name, ComDir(), ++port);
        // Address 0 is avoided even where a type's range starts there: a first address of 0 gives
        // 1, and a first address of 4 stays 4.
        const int address = std::max(1, type["addresses"]["first"].get<int>());
        Outcome run = Shell(kCli + " poll --json" + Device(name, port) + " --address " + std::to_string(address));
        EXPECT_EQ(0, run.status) << run.out;
        const std::vector<json> rows = JsonLines(run.out);

        std::set<std::string> expected;
        const std::string table = Slurp(std::string(VARNEX_CONFIG_DIR) + "/" + name);
        // The expected signals come from the table's own text. The closing bracket matters:
        // "[cmd-1]" does not match the section "[cmd-10]". Numbers from 1000 up would not be seen.
        for (int n = 1; n < 1000; ++n)
            if (table.find("[cmd-" + std::to_string(n) + "]") != std::string::npos) expected.insert("cmd-" + std::to_string(n));
        for (int n : type["setOnly"]) expected.erase("cmd-" + std::to_string(n));
        std::set<std::string> seen;
        for (const json& row : rows) {
            EXPECT_EQ(address, row["address"].get<int>());
            EXPECT_EQ(0, row["code"].get<int>()) << row.dump();
            seen.insert(row["signal"].get<std::string>());
        }
        EXPECT_EQ(expected, seen);
        // The set above hides repeats, so the row count is compared as well: 61 expected signals
        // with 62 rows would mean that one was reported twice.
        EXPECT_EQ(expected.size(), rows.size());

        size_t polls = 0;
        // Adds up the poll signals over the groups. One exchange for each is the most a poll may
        // need, as the other signals of a group are served from the answer already fetched.
        for (const json& group : type["groups"]) polls += group["polls"].size();
        if (polls > 0 && type["read"].get<bool>()) {
            // An upper bound, so a type that needs fewer requests also passes.
            EXPECT_LE(unit.Requests().size(), polls) << "requests for " << rows.size() << " signals";
        }
    }
}

TEST_F(Verbs, PollOfSeveralAddressesAsATable) {
    Served unit("batteryadu.ini", ComDir(), 21);
    Outcome run = Shell(kCli + " poll" + Device("batteryadu.ini", 21) + " --address 5,6");
    EXPECT_EQ(0, run.status) << run.out;
    char voltage[64];
    std::snprintf(voltage, sizeof voltage, "%f", varnex::sim::BatteryReadingsOf(6).stringVoltage);
    // address, signal, Name, value, Unit.
    EXPECT_NE(std::string::npos, run.out.find("address signal")) << run.out;
    // The spacing is part of the match: it pins the column widths and picks the row of address 6,
    // not the one of address 5.
    const size_t row = run.out.find("6       cmd-3    String voltage");
    ASSERT_NE(std::string::npos, row) << run.out;
    const std::string line = run.out.substr(row, run.out.find('\n', row) - row);
    EXPECT_NE(std::string::npos, line.find(voltage)) << line;
    // The unit is the last column and must end the line, so trailing blanks would fail here too.
    EXPECT_EQ('V', line.back()) << line;
    // Three requests per address: the analog values, the alarms, the parameters.
    EXPECT_EQ(6u, unit.Requests().size());
    // A failed read shows its code and meaning, and the command fails.
    varnex::sim::Faults bad;
    bad.badChecksum = true;
    // The unit goes on being served; the fault applies to the requests that follow.
    unit.model->SetFaults(bad);
    run = Shell(kCli + " poll" + Device("batteryadu.ini", 21) + " --address 7");
    // The reads were tried and failed, which gives 1; 2 is kept for command lines that are
    // refused.
    EXPECT_EQ(1, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("cmd-3    String voltage")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("error 60203 (")) << run.out;
}

TEST_F(Verbs, PollEveryMarksWhatChangedUntilInterrupted) {
    Served unit("batteryadu.ini", ComDir(), 22);
    const std::string out = dir.path() + "/poll.out";
    pid_t poll = Start({"poll", "--json", "--every", "0.2", "--host", kHost, "--table", "batteryadu.ini", "--port", "22",
                        "--com-dir", ComDir(), "--address", "2"},
                       out);
    // Reads the growing output file again on each try and holds once a row of the given cycle, or
    // a later one, is complete.
    auto cycleSeen = [&](int cycle) {
        return WaitFor([&] {
            for (const json& row : JsonLines(Slurp(out)))
                if (row["cycle"].get<int>() >= cycle) return true;
            return false;
        });
    };
    // Rows of a second good cycle are needed before the fault is set, as they are the ones that
    // can show an unchanged value.
    ASSERT_TRUE(cycleSeen(2));
    varnex::sim::Faults bad;
    bad.badChecksum = true;
    unit.model->SetFaults(bad);
    const size_t before = JsonLines(Slurp(out)).size();
    // A cycle writes 61 rows, so the division gives the cycles already complete. With 130 rows it
    // gives 2: cycle 3 is under way and may hold good and failed reads, so the test waits until
    // cycle 4 has begun.
    ASSERT_TRUE(cycleSeen(static_cast<int>(before / 61) + 2));
    EXPECT_EQ(1, Interrupt(poll));  // the last cycle had failed reads

    bool unchangedSeen = false, changeSeen = false;
    for (const json& row : JsonLines(Slurp(out))) {
        const int cycle = row["cycle"];
        // The first cycle has nothing earlier to be compared with, so none of its rows may be
        // marked.
        if (cycle == 1) {
            EXPECT_FALSE(row["changed"].get<bool>());
        }
        // One signal is enough to follow. Its good rows must be unmarked, since the simulated
        // value stays the same. Of its failed rows one has to be marked, while later ones that
        // repeat the same error may be unmarked, which is why an unmarked failure is passed over.
        if (row["signal"] == "cmd-3" && cycle > 1) {
            if (row["code"] == 0) {
                unchangedSeen = true;
                EXPECT_FALSE(row["changed"].get<bool>()) << row.dump();
            } else if (row["changed"].get<bool>()) {
                changeSeen = true;
                EXPECT_EQ(60203, row["code"].get<int>());
            }
        }
    }
    EXPECT_TRUE(unchangedSeen);
    EXPECT_TRUE(changeSeen);
}

// Each type with a set command: the report shows what went over the line,
// as the unit received it, and the 0 the host sees.
TEST_F(Verbs, SetReportsTheLineAndTheHostsResult) {
    // Counts up from 61, a range apart from the ports used by the other tests.
    int port = 60;
    for (const json& type : RunnableTypes()) {
        if (!type["set"].get<bool>()) continue;
        const std::string name = type["name"];
        SCOPED_TRACE(name);
        Served unit(name, ComDir(), ++port);
        const int address = std::max(1, type["addresses"]["first"].get<int>());
        // Signal and value both come from the list, so a type is set with what the library itself
        // gives as its example.
        Outcome run = Shell(kCli + " set --json" + Device(name, port) + " --address " + std::to_string(address) + " " +
                            type["setSignal"].get<std::string>() + " " + type["setValue"].get<std::string>());
        ASSERT_EQ(0, run.status) << run.out;
        const std::vector<json> lines = JsonLines(run.out);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(0, lines[0]["code"].get<int>());
        EXPECT_TRUE(lines[0]["accepted"].get<bool>()) << run.out;
        EXPECT_TRUE(lines[0]["traced"].get<bool>());
        // Leaves time for the last request to be recorded, since the counts compared below must
        // agree exactly.
        varnex::platform::SleepMs(100);
        const std::vector<std::string> received = unit.Requests();
        const json& exchanges = lines[0]["exchanges"];
        // The loop reads both lists with one index, so it must not start when their lengths
        // differ.
        ASSERT_EQ(received.size(), exchanges.size()) << run.out;
        for (size_t i = 0; i < received.size(); ++i) {
            std::string hex;
            // Unsigned, because a signed byte such as E5 would be widened and printed as FFFFFFE5.
            for (unsigned char c : received[i]) {
                // Room for a space, two digits and the terminator. The first byte gets no space,
                // so the result reads like "7E 32 30".
                char two[4];
                std::snprintf(two, sizeof two, "%s%02X", hex.empty() ? "" : " ", c);
                hex += two;
            }
            EXPECT_EQ(hex, exchanges[i]["sent"].get<std::string>());
        }
        // And in words.
        run = Shell(kCli + " set" + Device(name, port) + " --address " + std::to_string(address) + " " +
                    type["setSignal"].get<std::string>() + " " + type["setValue"].get<std::string>());
        EXPECT_EQ(0, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("host: DLL_VarnexSet returned 0")) << run.out;
    }
    // A type without one is told which types have one.
    Outcome run = Shell(kCli + " set" + Device("batteryadu.ini", 69) + " cmd-3 1 2>&1");
    EXPECT_EQ(2, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("batteryadu.ini has no set command; the types with one: ")) << run.out;
    // The refusal has to name each type that the list shows with a set command, not just some of
    // them.
    for (const json& type : ListedTypes())
        if (type["set"].get<bool>()) {
            EXPECT_NE(std::string::npos, run.out.find(type["name"].get<std::string>()));
        }
}

TEST_F(Verbs, SimServesSeveralDevicesAndTellsEachExchange) {
    // Covers the forms a device file may take: a comment line, a blank line, options after the
    // port, and a comment behind the options.
    const std::string file = dir.Write("devices.txt",
                                       "# type, port, options\n"
                                       "batteryadu.ini 42 --address 1-2\n"
                                       "\n"
                                       "Battery.ini 43 --bad-checksum   # a unit with a fault\n");
    const std::string out = dir.path() + "/sim.out";
    // Two devices come from the option pairs and two from the file. The reads below may start once
    // all four links are there.
    pid_t sim = Start({"sim", "--type", "batteryadu.ini", "--port", "40", "--type", "Battery.ini", "--port", "41",
                       "--file", file, "--com-dir", ComDir(), "--verbose"},
                      out, {40, 41, 42, 43});
    Outcome run = Shell(kCli + " read" + Device("batteryadu.ini", 40) + " --address 3 cmd-3");
    EXPECT_EQ(0, run.status) << run.out;
    run = Shell(kCli + " read" + Device("Battery.ini", 41) + " --address 4 cmd-3");
    EXPECT_EQ(0, run.status) << run.out;
    run = Shell(kCli + " read" + Device("batteryadu.ini", 42) + " --address 2 cmd-3");
    EXPECT_EQ(0, run.status) << run.out;
    // Only the addresses a device was given answer.
    run = Shell(kCli + " read" + Device("batteryadu.ini", 42) + " --address 3 cmd-3");
    // Unit 3 is outside the 1-2 given to this device, so it stays silent and the read ends with
    // 50203, nothing received.
    EXPECT_EQ(1, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("error 50203")) << run.out;
    run = Shell(kCli + " read" + Device("Battery.ini", 43) + " --address 1 cmd-3");
    EXPECT_EQ(1, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("error 60203")) << run.out;
    // Stopping has to come before the log is read, as the closing count is written when the
    // simulator ends.
    EXPECT_EQ(0, Interrupt(sim));

    const std::string log = Slurp(out);
    for (int port : {40, 41, 42, 43}) EXPECT_NE(std::string::npos, log.find("/com" + std::to_string(port) + " -> ")) << log;
    // Each request and its answer, with the device it went to.
    EXPECT_NE(std::string::npos, log.find("com40 batteryadu.ini request 20 bytes: ~20034642E00201FD33\\r")) << log;
    EXPECT_NE(std::string::npos, log.find("com40 batteryadu.ini answer ")) << log;
    // The request shows its address in the digits after "~20": 04 here for the read of unit 4 on
    // port 41.
    EXPECT_NE(std::string::npos, log.find("com41 Battery.ini request 20 bytes: ~20044642")) << log;
    EXPECT_NE(std::string::npos, log.find("com42 batteryadu.ini request")) << log;
    EXPECT_NE(std::string::npos, log.find("addresses 1-2")) << log;
    // One request for each of the five reads above: one on 40, one on 41, two on 42 and one on 43.
    // The read that got no answer and the one with a bad checksum count too.
    EXPECT_NE(std::string::npos, log.find("stopped after 5 requests")) << log;
}

TEST_F(Verbs, DemoReadsEveryTypeThatHasASimulator) {
    Outcome run = Shell(kCli + " demo --json --host " + kHost);
    EXPECT_EQ(0, run.status) << run.out;
    const json doc = json::parse(run.out);
    EXPECT_TRUE(doc["ok"].get<bool>());
    // Types that cannot be simulated are listed as well, so the count is that of the whole library
    // table.
    ASSERT_EQ(static_cast<size_t>(varnex::kDeviceTypes), doc["types"].size());
    const std::vector<json> listed = RunnableTypes();
    std::set<std::string> runnable;
    for (const json& type : listed) runnable.insert(type["name"].get<std::string>());
    int simulated = 0;
    for (const json& type : doc["types"]) {
        const std::string name = type["name"];
        SCOPED_TRACE(name);
        // The demo must agree with the list on which types can run: those with both a simulator
        // and a shipped table.
        EXPECT_EQ(runnable.count(name) == 1, type["simulated"].get<bool>());
        if (!type["simulated"].get<bool>()) continue;
        ++simulated;
        EXPECT_TRUE(type["ok"].get<bool>()) << type.dump(1);
        EXPECT_FALSE(type["signals"].empty());
        // Result codes are checked just for types with a read operation; for the others it is
        // enough that signals are listed.
        for (const json& signal : type["signals"])
            if (type["read"].get<bool>()) {
                EXPECT_EQ(0, signal["code"].get<int>()) << signal.dump();
            }
        // The average has a meaning only when something was exchanged, and a type may read without
        // sending a request.
        if (type["exchanges"].get<int>() > 0) {
            EXPECT_LT(type["msPerExchange"].get<double>(), 1500.0);
        }
        if (type["set"].get<bool>()) {
            EXPECT_TRUE(type["setCommand"]["sent"].get<bool>()) << type.dump(1);
        }
    }
    EXPECT_EQ(static_cast<int>(runnable.size()), simulated);
    EXPECT_EQ(varnex::kDeviceTypes - simulated, doc["notSimulated"].get<int>());

    // In words: a block per type, and the temporary folder is gone afterwards.
    run = Shell(kCli + " demo --host " + kHost);
    EXPECT_EQ(0, run.status) << run.out;
    const size_t at = run.out.find("pseudo-terminals in ");
    ASSERT_NE(std::string::npos, at);
    // 20 is the length of "pseudo-terminals in ", so the text from there to the next comma is the
    // folder's path.
    const std::string folder = run.out.substr(at + 20, run.out.find(',', at) - at - 20);
    EXPECT_FALSE(Exists(folder)) << folder;
    for (const json& type : doc["types"]) EXPECT_NE(std::string::npos, run.out.find(" " + type["name"].get<std::string>() + "  ("));
    EXPECT_NE(std::string::npos, run.out.find("String voltage")) << run.out;

    // Asked for every type, it fails while one is not simulated.
    run = Shell(kCli + " demo --require-all --host " + kHost);
    // The expected status follows from the count above, so the test still holds when the last
    // missing simulator or table is added.
    EXPECT_EQ(simulated == varnex::kDeviceTypes ? 0 : 1, run.status);
}

// The demo's folder with its comN links once it exists under `tmp`, or "".
std::string DemoFolderWithLinks(const std::string& tmp) {
    // Given an error code, opening a folder that is missing or has just vanished yields an empty
    // range in place of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tmp, error)) {
        // Searching backwards from position 0 can match just at the start, so this is a test for
        // the prefix.
        if (entry.path().filename().string().rfind("varnex-demo-", 0) != 0) continue;
        // The folder alone is not enough: it is returned once a link is in it, so the caller's
        // signal finds the demo with something to clean up.
        for (const auto& link : std::filesystem::directory_iterator(entry.path(), error))
            if (link.path().filename().string().rfind("com", 0) == 0) return entry.path().string();
    }
    return "";
}

// Stopped by Ctrl-C or SIGTERM, the demo still removes its folder and ends
// by that signal.
TEST_F(Verbs, AStoppedDemoRemovesItsFolder) {
    for (int stop : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(stop));
        // Each signal has its own temporary folder, such as tmp2 for SIGINT, so the search below
        // cannot pick up what the earlier round left.
        const std::string tmp = dir.path() + "/tmp" + std::to_string(stop);
        std::filesystem::create_directory(tmp);
        // The demo must still be running when the signal arrives, and 100 cycles keep it busy for
        // that long.
        std::vector<std::string> args = {kCli, "demo", "--host", kHost, "--type", "batteryadu.ini", "--cycles", "100"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The new TMPDIR takes the place of an inherited one, since with two entries of one name
        // it would be unclear which counts.
        std::vector<std::string> envText = {"TMPDIR=" + tmp};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0) envText.emplace_back(*e);
        // Filled after envText is complete: adding to that vector can move its strings and would
        // leave these pointers dangling.
        std::vector<char*> env;
        for (auto& e : envText) env.push_back(e.data());
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t demo = -1;
        ASSERT_EQ(0, posix_spawn(&demo, kCli.c_str(), &actions, nullptr, argv.data(), env.data()));
        posix_spawn_file_actions_destroy(&actions);
        // From here on TearDown ends the demo if one of the ASSERTs below stops the test.
        children.push_back(demo);

        std::string folder;
        // Up to 3000 tries, 10 ms apart, so at least half a minute for a slow start.
        for (int i = 0; i < 3000 && folder.empty(); ++i) {
            folder = DemoFolderWithLinks(tmp);
            if (folder.empty()) varnex::platform::SleepMs(10);
        }
        ASSERT_FALSE(folder.empty()) << "the demo made no folder with links under " << tmp;
        kill(demo, stop);
        int status = 0;
        // Waits here and not through Stop, which gives -1 for any death by signal and would lose
        // which signal it was.
        ASSERT_EQ(demo, waitpid(demo, &status, 0));
        // The process is reaped, so its pid must leave the list before TearDown signals what is in
        // it.
        children.pop_back();
        // The demo has to end by the signal itself and not by a normal exit, so that a calling
        // shell can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << "status " << status;
        EXPECT_FALSE(Exists(folder)) << folder;
    }
}

TEST_F(Verbs, EveryVerbHelpsWithAnExample) {
    for (const char* verb : {"list", "read", "poll", "set", "sim", "demo"}) {
        Outcome run = Shell(kCli + " " + verb + " --help");
        EXPECT_EQ(0, run.status) << verb;
        // The example must use the verb it is printed for and follow its heading directly,
        // indented by two spaces.
        EXPECT_NE(std::string::npos, run.out.find("Example:\n  varnex " + std::string(verb))) << run.out;
    }
    for (const char* verb : {"list", "demo"}) EXPECT_NE(std::string::npos, Shell(kCli + " " + verb + " --help").out.find("--host"));
    for (const char* verb : {"read", "poll", "set"}) {
        Outcome run = Shell(kCli + " " + verb + " --help");
        for (const char* option : {"--table", "--port", "--baud", "--bits", "--parity", "--stop", "--com-dir", "--address"})
            EXPECT_NE(std::string::npos, run.out.find(option)) << verb << " " << option;
        // The line settings' defaults read as numbers (a byte-sized one must not show as a character).
        for (const char* shown : {"--baud \\S*=9600 ", "--bits \\S*=8 ", "--parity \\S*=0 ", "--stop \\S*=0 "})
            EXPECT_TRUE(std::regex_search(run.out, std::regex(shown))) << verb << " " << shown << "\n" << run.out;
    }
}

// Each bad argument: its own message and a non-zero exit, before any wait.
TEST_F(Verbs, BadArgumentsAreRefusedClearly) {
    // Stays up through all the cases as a witness: most of them name its port, so a command that
    // was not refused in time would leave a request here.
    Served unit("batteryadu.ini", ComDir(), 50);
    // This host folder has a config directory but no table in it, which sets a missing table apart
    // from a missing folder.
    const std::string empty = dir.path() + "/nohost";
    dir.Write("nohost/config/.keep", "");
    const std::string bad = dir.Write("bad.txt", "batteryadu.ini 51 --no-such-option\n");
    // The message is a part of the output that has to appear. In the case "1-3,2" the range is
    // spread to 1, 2, 3 first, so the 2 after it is a repeat.
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"read" + Device("nosuch.ini", 50) + " cmd-1", 2, "\"nosuch.ini\" is not a device type"},
        {"read" + Device("Batteryadu.ini", 50) + " cmd-1", 2, "did you mean batteryadu.ini?"},
        {"read --host " + empty + " --table batteryadu.ini --port 50 --com-dir " + ComDir() + " cmd-1", 2,
         "no command table " + empty + "/config/batteryadu.ini"},
        {"read" + Device("batteryadu.ini", 50) + " cmd-99", 2, "cmd-99 is not in "},
        {"read" + Device("batteryadu.ini", 50) + " voltage", 2, "\"voltage\" is not a signal name"},
        {"poll" + Device("batteryadu.ini", 50) + " --address 0", 2, "address 0 is outside the range of batteryadu.ini (1 to 20)"},
        {"poll" + Device("batteryadu.ini", 50) + " --address 19-21", 2, "address 21 is outside the range"},
        {"poll" + Device("batteryadu.ini", 50) + " --address 1-x", 2,
         "--address 1-x: addresses are written 1, 1-4 or 1,3,7; \"1-x\" is none of these"},
        {"poll" + Device("batteryadu.ini", 50) + " --address 1-3,2", 2, "--address 1-3,2: address 2 is given twice"},
        {"poll" + Device("batteryadu.ini", 59), 2, "port 59 (" + ComDir() + "/com59) will not open: it does not exist"},
        {"poll" + Device("batteryadu.ini", 50) + " --stop 1", 2, "one and a half stop bits"},
        {"poll" + Device("batteryadu.ini", 50) + " --baud 1234", 2, "1234 is not a rate"},
        {"poll" + Device("batteryadu.ini", 50) + " --parity 7", 2, "--parity"},
        {"poll --table batteryadu.ini", 2, "--port is required"},
        {"frobnicate", 2, ""},
        {"sim --type nosuch.ini --port 51 --com-dir " + ComDir(), 2, "no simulator for nosuch.ini"},
        {"sim --type batteryadu.ini --com-dir " + ComDir(), 2, "give one --port for each --type"},
        {"sim --file " + bad + " --com-dir " + ComDir(), 2, bad + ":1: "},
        {"sim --file " + dir.path() + "/none.txt", 2, "cannot read"},
        {"demo --type nosuch.ini", 2, "\"nosuch.ini\" is not a device type"},
    };
    for (const Case& c : cases) {
        // The messages are looked for in both streams together, as RunShell by itself captures
        // standard output alone.
        Outcome run = Shell(kCli + " " + c.args + " 2>&1");
        EXPECT_EQ(c.status, run.status) << c.args << "\n" << run.out;
        EXPECT_NE(std::string::npos, run.out.find(c.message)) << c.args << "\n" << run.out;
        // Refused before any exchange: nothing reached the line, so no answer window was waited.
        EXPECT_TRUE(unit.Requests().empty()) << c.args;
    }
    EXPECT_TRUE(unit.Requests().empty());
    // A type whose driver has no read operation is not read.
    for (const json& type : ListedTypes()) {
        // Types without a shipped table are passed over, because the missing table would be
        // refused with a different message.
        if (type["read"].get<bool>() || !type["shippedTable"].get<bool>()) continue;
        Outcome run = Shell(kCli + " poll" + Device(type["name"], 50) + " 2>&1");
        EXPECT_EQ(2, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("has no read operation")) << run.out;
    }
}

}  // namespace

namespace {

// A type whose reads fail makes the demo fail, and says which and why; a type
// without its table is only "not simulated".
TEST_F(Verbs, DemoFailsWhenATypeDoesNotReadItsValues) {
    // Works on a copy in the test's own host folder, so the shipped table is left as it is.
    std::string table = Slurp(std::string(VARNEX_CONFIG_DIR) + "/batteryadu.ini");
    const size_t at = table.find("[cmd-3]");
    ASSERT_NE(std::string::npos, at);
    // The search starts at the cmd-3 section, so it finds the first SendCmd=42 from there on and
    // not one of an earlier section.
    const size_t send = table.find("SendCmd=42", at);
    ASSERT_NE(std::string::npos, send);
    // 10 is the length of "SendCmd=42". The ASSERTs above matter, as replace throws when its
    // position is past the end.
    table.replace(send, 10, "SendCmd=99");  // a command the unit refuses
    // This is the sole table under the new host, so the other types have none and must be left out
    // as not simulated.
    dir.Write("host/config/batteryadu.ini", table);

    Outcome run = Shell(kCli + " demo --json --host " + dir.path() + "/host");
    EXPECT_EQ(1, run.status) << run.out;
    const json doc = json::parse(run.out);
    EXPECT_FALSE(doc["ok"].get<bool>());
    for (const json& type : doc["types"]) {
        if (type["name"] == "batteryadu.ini") {
            EXPECT_TRUE(type["simulated"].get<bool>());
            EXPECT_FALSE(type["ok"].get<bool>());
            // The first signal read is the changed cmd-3, and its code is the one for a request
            // the unit answered with a refusal, not for silence or a damaged answer.
            EXPECT_EQ(60204, type["signals"][0]["code"].get<int>()) << type["signals"][0].dump();
            EXPECT_EQ("cmd-3", type["signals"][0]["signal"].get<std::string>());
        } else {
            // A type left out for want of its table needs a reason in the report but is not what
            // makes the demo fail.
            EXPECT_FALSE(type["simulated"].get<bool>()) << type.dump();
            EXPECT_NE(std::string::npos, type["reason"].get<std::string>().find("no shipped table")) << type.dump();
        }
    }
    run = Shell(kCli + " demo --host " + dir.path() + "/host");
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.out.find("FAILED: ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("error 60204 (")) << run.out;
    // Types that were not simulated are absent from both numbers: one type ran and none read its
    // values.
    EXPECT_NE(std::string::npos, run.out.find("0 of 1 simulated types read their values")) << run.out;
}

}  // namespace
