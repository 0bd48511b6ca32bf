// The varnex command on lines as technicians meet them: silent addresses,
// wrong tables, interrupted polls. Costs are counted in exchanges on the
// simulated line, never in seconds.
#include <climits>
#include <cstdlib>

#include "e2e/CliRig.h"

namespace {

using nlohmann::json;
using varnex::test::CliTest;
using varnex::test::FileText;
using varnex::test::JsonRows;
using varnex::test::RunShell;
using varnex::test::SimLine;

// A unit that does not answer costs one exchange for the rest of the run,
// whatever the table holds; its other signals are told once, with the reason.
TEST_F(CliTest, ASilentAddressCostsOneExchange) {
    struct Case {
        std::string line;      // the type the simulated line serves
        std::string table;     // the table the command is given
        std::string verb;
        std::string address;
        uint64_t silentUnits;  // addresses of the run that do not answer
    } cases[] = {
        {"daikin.ini", "daikin.ini", "poll", "2", 1},
        {"upsnxr.ini", "upsnxr.ini", "poll", "1-3", 2},
        {"upsnxr.ini", "emerson_cm.ini", "poll", "1", 1},  // a wrong table on a UPS line
        {"daikin.ini", "daikin.ini", "read", "2 cmd-1 cmd-2 cmd-3 cmd-8", 1},
    };
    int port = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb + " " + c.table + " --address " + c.address);
        SimLine line(c.line, ComDir(), ++port, {1});
        // The requests the library wrote, from its trace (a UPS line does not
        // take an air-conditioner's binary request as one of its own).
        const std::string trace = dir.path() + "/trace" + std::to_string(port) + ".log";
        auto requestsWritten = [&] {
            const std::string text = FileText(trace);
            size_t count = 0;
            for (size_t at = 0; (at = text.find(" -> ", at)) != std::string::npos; ++at) ++count;
            return count;
        };
        const std::string traced = "VARNEX_TRACE=1 VARNEX_LOG=" + trace + " ";
        // What the answering unit alone costs.
        size_t present = 0;
        if (c.address == "1-3") {
            ASSERT_EQ(0, RunShell(traced + kCli + " " + c.verb + Device(c.table, port) + " --address 1").status);
            present = requestsWritten();
        }
        varnex::test::CliOutcome run =
            RunShell(traced + kCli + " " + c.verb + " --json" + Device(c.table, port) + " --address " + c.address);
        EXPECT_EQ(1, run.status) << run.out;
        EXPECT_EQ(2 * present + c.silentUnits, requestsWritten()) << run.out;
        // Per silent unit: its first read's failure, then one note for the rest.
        int failedReads = 0, notes = 0;
        for (const json& row : JsonRows(run.out)) {
            EXPECT_EQ(c.table, row["table"]);
            EXPECT_EQ(port, row["port"].get<int>());
            if (row.contains("skipped")) {
                ++notes;
                EXPECT_EQ(50203, row["code"].get<int>());
                EXPECT_FALSE(row["skipped"].empty());
                EXPECT_NE(std::string::npos, row["error"].get<std::string>().find("first exchange got error 50203"));
            } else if (row["code"] != 0) {
                ++failedReads;
                EXPECT_EQ(50203, row["code"].get<int>()) << row.dump();
            }
        }
        EXPECT_EQ(static_cast<int>(c.silentUnits), failedReads);
        EXPECT_EQ(static_cast<int>(c.silentUnits), notes);
    }
}

TEST_F(CliTest, PollSaysOnceInWordsWhatItSkipped) {
    SimLine line("daikin.ini", ComDir(), 110, {1});
    varnex::test::CliOutcome run = Run("poll" + Device("daikin.ini", 110) + " --address 2");
    EXPECT_EQ(1, run.status) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("2       7 signals not read (cmd-2 ... cmd-8): the unit's first exchange got error 50203"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("cmd-5")) << run.out;
}

// With --every a silent unit is tried again each cycle, once.
TEST_F(CliTest, PollEveryTriesASilentUnitOncePerCycle) {
    SimLine line("daikin.ini", ComDir(), 111, {1});
    const std::string out = dir.path() + "/poll.out";
    pid_t poll = Start({"poll", "--json", "--every", "0.05", "--host", kHost, "--table", "daikin.ini", "--port", "111",
                        "--com-dir", ComDir(), "--address", "2"},
                       out);
    auto notesSeen = [&] {
        int notes = 0;
        for (const json& row : JsonRows(FileText(out))) notes += row.contains("skipped") ? 1 : 0;
        return notes;
    };
    ASSERT_TRUE(CliTest::WaitFor([&] { return notesSeen() >= 2; }));
    EXPECT_EQ(1, Stop(poll));
    std::vector<int> readCycles;
    for (const json& row : JsonRows(FileText(out)))
        if (!row.contains("skipped")) {
            EXPECT_EQ("cmd-1", row["signal"]);
            readCycles.push_back(row["cycle"].get<int>());
        }
    ASSERT_GE(readCycles.size(), 2u);
    for (size_t i = 0; i < readCycles.size(); ++i) EXPECT_EQ(static_cast<int>(i) + 1, readCycles[i]);
    // One exchange a cycle (the last one may have been cut short by the interrupt).
    EXPECT_GE(line.Requests(), readCycles.size());
    EXPECT_LE(line.Requests(), readCycles.size() + 1);
}

// Scan: one exchange per address, the answering ones with their first answer's values.
TEST_F(CliTest, ScanFindsTheAnsweringAddresses) {
    SimLine line("batteryadu.ini", ComDir(), 112, {1, 3});
    varnex::test::CliOutcome run = Run("scan" + Device("batteryadu.ini", 112) + " --address 1-4");
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_EQ(4u, line.Requests()) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("address 1 answers\n  cmd-3 = ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("address 3 answers\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("address 2 answers")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("2 of 4 addresses answered (1,3); no answer from 2,4")) << run.out;
    // The values of the first answer only: no second request for an answering unit.
    EXPECT_NE(std::string::npos, run.out.find("  cmd-58 = ")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("  cmd-59 = ")) << run.out;

    run = Run("scan --json" + Device("batteryadu.ini", 112) + " --address 2");
    EXPECT_EQ(1, run.status) << run.out;
    EXPECT_TRUE(JsonRows(run.out).empty()) << run.out;
}

// Rows are written as they are read: an interrupt keeps them and exits 130.
TEST_F(CliTest, AnInterruptedPollKeepsWhatItRead) {
    for (const bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        SimLine line("daikin.ini", ComDir(), asJson ? 121 : 120, {1});
        const std::string out = dir.path() + "/poll.out";
        std::vector<std::string> args = {"poll", "--host", kHost, "--table", "daikin.ini", "--port",
                                         asJson ? "121" : "120", "--com-dir", ComDir(), "--address", "1-3"};
        if (asJson) args.push_back("--json");
        pid_t poll = Start(args, out);
        // Address 1 is read and shown while address 2 is still being asked.
        ASSERT_TRUE(CliTest::WaitFor([&] { return line.Requests() >= 4; }));
        ASSERT_TRUE(CliTest::WaitFor([&] { return FileText(out).find("cmd-8") != std::string::npos; }));
        EXPECT_EQ(130, Stop(poll));
        const std::string text = FileText(out);
        if (!asJson) {
            for (int n = 1; n <= 8; ++n)
                EXPECT_NE(std::string::npos, text.find("1       cmd-" + std::to_string(n) + " ")) << text;
            EXPECT_EQ(std::string::npos, text.find("\n3 ")) << text;
            continue;
        }
        const std::vector<nlohmann::json> rows = JsonRows(text);
        ASSERT_GE(rows.size(), 8u) << text;
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(1, rows[i]["address"].get<int>());
            EXPECT_EQ(0, rows[i]["code"].get<int>());
            EXPECT_EQ("daikin.ini", rows[i]["table"]);
            EXPECT_EQ(121, rows[i]["port"].get<int>());
            EXPECT_EQ('Z', rows[i]["time"].get<std::string>().back());
        }
        for (const json& row : rows) EXPECT_NE(3, row["address"].get<int>());
    }
}

}  // namespace

namespace {

using varnex::test::CliTest;
using varnex::test::FileText;
using varnex::test::PathExists;

std::string LinkOf(const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Where a link leads in the end ("" when nowhere).
std::string LeadsTo(const std::string& path) {
    char target[PATH_MAX];
    return realpath(path.c_str(), target) != nullptr ? std::string(target) : std::string();
}

// A simulator takes no link that is there: not another simulator's, not the
// user's own; with --replace it takes the user's and puts it back.
TEST_F(CliTest, SimLeavesLinksThatAreNotItsOwnAlone) {
    const std::string link = ComDir() + "/com3";
    const std::string firstOut = dir.path() + "/first.out";
    pid_t first = Start({"sim", "--type", "daikin.ini", "--port", "3", "--com-dir", ComDir()}, firstOut);
    ASSERT_TRUE(CliTest::WaitFor([&] { return FileText(firstOut).find("Ctrl-C stops") != std::string::npos; }));
    const std::string terminal = LinkOf(link);
    ASSERT_EQ(0u, LeadsTo(link).rfind("/dev/pts/", 0)) << terminal;

    varnex::test::CliOutcome second = Run("sim --type batteryadu.ini --port 3 --com-dir " + ComDir() + " 2>&1");
    EXPECT_EQ(2, second.status) << second.out;
    EXPECT_NE(std::string::npos, second.out.find(link + " is there already and points at " + terminal)) << second.out;
    EXPECT_EQ(terminal, LinkOf(link));
    EXPECT_EQ(0, Run("read" + Device("daikin.ini", 3) + " --address 1 cmd-2").status);
    EXPECT_EQ(0, Stop(first));
    EXPECT_FALSE(PathExists(link));

    // The user's own link to a real port.
    const std::string mine = ComDir() + "/com61";
    ASSERT_EQ(0, symlink("/dev/null", mine.c_str()));
    varnex::test::CliOutcome refused = Run("sim --type daikin.ini --port 61 --com-dir " + ComDir() + " 2>&1");
    EXPECT_EQ(2, refused.status) << refused.out;
    EXPECT_NE(std::string::npos, refused.out.find(mine + " is there already and points at /dev/null")) << refused.out;
    EXPECT_EQ("/dev/null", LinkOf(mine));

    const std::string out = dir.path() + "/replace.out";
    pid_t replacing = Start({"sim", "--type", "daikin.ini", "--port", "61", "--com-dir", ComDir(), "--replace"}, out);
    ASSERT_TRUE(CliTest::WaitFor([&] { return FileText(out).find("Ctrl-C stops") != std::string::npos; }));
    EXPECT_EQ(0u, LeadsTo(mine).rfind("/dev/pts/", 0)) << LinkOf(mine);
    EXPECT_EQ(0, Run("read" + Device("daikin.ini", 61) + " --address 1 cmd-2").status);
    EXPECT_EQ(0, Stop(replacing));
    EXPECT_EQ("/dev/null", LinkOf(mine));
}

}  // namespace

namespace {

using varnex::test::CliTest;
using varnex::test::SimLine;

// A set is judged by the unit's reply as its type defines it; what cannot be
// a set of the table is refused before anything goes on the line.
TEST_F(CliTest, SetsTheUnitOrTheTableRefuseAreNotSuccesses) {
    struct Case {
        std::string table;
        std::string args;
        std::string fault;  // "silent", or the rtn fault of the unit
        int status;
        std::string message;
        uint64_t requests;
    } cases[] = {
        {"daikin.ini", "cmd-9 01", "", 1, "unit: refused (RTN 06: the data is not valid", 1},
        {"dme3000.ini", "cmd-44 01", "", 1, "unit: refused (RTN 06: the data is not valid", 1},
        {"emerson_cm.ini", "cmd-41", "15", 1, "unit: refused (NAK: the unit does not take this request)", 1},
        {"sda_ii.ini", "cmd-50", "silent", 1, "unit: no reply (no reply within the answer window)", 1},
        {"daikin.ini", "cmd-9 22", "", 0, "unit: accepted (RTN 00: carried out)", 1},
        {"emerson_cm.ini", "cmd-40", "", 0, "unit: accepted (ACK: carried out)", 1},
        {"sda_ii.ini", "cmd-49", "", 0, "unit: accepted (ACK: carried out)", 1},
        {"daikin.ini", "cmd-9 hello", "", 2, "cmd-9 of daikin.ini takes 2 characters: 10 switch on, 1F switch off, 16..30", 0},
        {"dme3000.ini", "cmd-44 1", "", 2, "cmd-44 of dme3000.ini takes 2 characters", 0},
        {"daikin.ini", "cmd-9", "", 2, "takes 2 characters", 0},
        {"daikin.ini", "cmd-2 25", "", 2, "cmd-2 is not a set signal of daikin.ini (its set signals: cmd-9)", 0},
        {"emerson_cm.ini", "cmd-40 1", "", 2, "cmd-40 of emerson_cm.ini takes no value", 0},
    };
    int port = 130;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + " " + c.args);
        SimLine line(c.table, ComDir(), ++port);
        varnex::sim::Faults faults;
        faults.silent = c.fault == "silent";
        if (!faults.silent) faults.rtn = c.fault;
        line.Model().SetFaults(faults);
        varnex::test::CliOutcome run = Run("set" + Device(c.table, port) + " --address 1 " + c.args + " 2>&1");
        EXPECT_EQ(c.status, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(c.message)) << run.out;
        EXPECT_EQ(c.requests, line.Requests()) << run.out;
    }
}

// The values the help names are ones the units take.
TEST_F(CliTest, SetHelpShowsTheValuesEachSetSignalTakes) {
    varnex::test::CliOutcome run = Run("set --help");
    EXPECT_EQ(0, run.status);
    EXPECT_NE(std::string::npos, run.out.find("daikin.ini cmd-9 (Remote control: 10 on, 1F off, 16..30 temperature set "
                                              "point): takes 2 characters: 10 switch on, 1F switch off"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("emerson_cm.ini cmd-41 (Unit off (set)): takes no value")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("varnex set --table daikin.ini --port 3 --com-dir ./com --address 1 cmd-9 22"));
}

}  // namespace

#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

using varnex::test::CliTest;
using varnex::test::SimLine;

// Each reason a port will not open has its own words.
TEST_F(CliTest, APortThatWillNotOpenSaysWhy) {
    SimLine line("daikin.ini", ComDir(), 140);
    // Held the way the library holds a line.
    const int held = open((ComDir() + "/com140").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX | LOCK_NB));
    ASSERT_EQ(0, ioctl(held, TIOCEXCL));
    ASSERT_EQ(0, symlink((ComDir() + "/gone").c_str(), (ComDir() + "/com141").c_str()));
    ASSERT_EQ(0, symlink((ComDir() + "/com143").c_str(), (ComDir() + "/com142").c_str()));
    ASSERT_EQ(0, symlink((ComDir() + "/com142").c_str(), (ComDir() + "/com143").c_str()));
    dir.Write("com/com144", "not a line");
    ASSERT_EQ(0, symlink("/dev/null", (ComDir() + "/com145").c_str()));
    ASSERT_EQ(0, mkfifo((ComDir() + "/com146").c_str(), 0600));
    struct Case {
        int port;
        std::string extra;
        std::string reason;
    } cases[] = {
        {140, "", "held by another program or instance"},
        {141, "", "it is a link to " + ComDir() + "/gone, which does not exist"},
        {142, "", "it is a loop of symbolic links"},
        {144, "", "it is a regular file, not a serial line"},
        {145, "", "it is not a serial line (a device that is not a terminal)"},
        {146, "", "it is a FIFO, not a serial line"},
        {147, "", "it does not exist"},
        {140, " --stop 1", "a setting the line cannot take: one and a half stop bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + c.extra);
        varnex::test::CliOutcome run = Run("read" + Device("daikin.ini", c.port) + c.extra + " --address 1 cmd-2 2>&1");
        EXPECT_EQ(2, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("port " + std::to_string(c.port) + " (" + ComDir() + "/com" +
                                                  std::to_string(c.port) + ") will not open: " + c.reason))
            << run.out;
    }
    close(held);
    EXPECT_EQ(0u, line.Requests());
}

}  // namespace

namespace {

using varnex::test::CliTest;
using varnex::test::SimLine;

// Every numeric option is refused with its own range in words; a mistyped
// verb or table gets what was meant. Nothing reaches the line.
TEST_F(CliTest, BadOptionsAreRefusedWithTheirRange) {
    SimLine line("daikin.ini", ComDir(), 150);
    const std::string device = Device("daikin.ini", 150);
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"poll" + device + " --baud 0", "--baud: takes 50 to 4000000 bits per second; \"0\" is not"},
        {"poll" + device + " --baud fast", "--baud: takes 50 to 4000000 bits per second; \"fast\" is not"},
        {"poll" + device + " --bits 9", "--bits: takes 5 to 8 data bits; \"9\" is not"},
        {"poll" + device + " --parity 7", "--parity: takes 0 to 4 (0 none, 1 odd, 2 even, 3 mark, 4 space)"},
        {"poll" + device + " --stop 3", "--stop: takes 0 to 2 (0 one, 1 one and a half, 2 two)"},
        {"poll" + device + " --every 0", "--every: takes a number of seconds above 0; \"0\" is not"},
        {"read --host " + kHost + " --table daikin.ini --port 0 --com-dir " + ComDir() + " cmd-1",
         "--port: takes 1 to 255 (COM1 to COM255); \"0\" is not"},
        {"scan --host " + kHost + " --table daikin.ini --port 256", "--port: takes 1 to 255"},
        {"sim --type daikin.ini --port 0 --com-dir " + ComDir(), "--port: takes 1 to 255"},
        {"sim --type daikin.ini --port 151 --baud 0 --com-dir " + ComDir(), "--baud: takes 1 to 4000000 bits per second"},
        {"sim --type daikin.ini --port 151 --turnaround -5 --com-dir " + ComDir(), "--turnaround: takes 0 to 60000 milliseconds"},
        {"raed", "\"raed\" is not a verb; did you mean read? (verbs: list, signals, read, poll, set, scan, "},
        {"lsit", "did you mean list?"},
        {"poll --host " + kHost + " --table upsnxr --port 150 --com-dir " + ComDir(), "did you mean upsnxr.ini?"},
        {"poll --host " + kHost + " --table dakin.ini --port 150 --com-dir " + ComDir(), "did you mean daikin.ini?"},
        {"read" + device + " \"no such name\"", "\"no such name\" is not a signal name"},
    };
    for (const Case& c : cases) {
        varnex::test::CliOutcome run = Run(c.args + " 2>&1");
        EXPECT_EQ(2, run.status) << c.args << "\n" << run.out;
        EXPECT_NE(std::string::npos, run.out.find(c.message)) << c.args << "\n" << run.out;
    }
    EXPECT_EQ(0u, line.Requests());
}

}  // namespace
