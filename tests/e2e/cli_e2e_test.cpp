// The varnex command: `varnex sim` and `varnex read` as separate processes,
// and the trace a field engineer turns on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sim/models/BatteryAduModel.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

struct Outcome {
    int status;
    std::string out;
};

// Runs a shell command line and collects its standard output (and error when asked).
Outcome Shell(const std::string& command) {
    Outcome run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class Cli : public ::testing::Test {
protected:
    varnex::test::TempDir dir;
    pid_t sim = -1;

    void SetUp() override { dir.Write("com/.keep", ""); }
    void TearDown() override {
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
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(0, posix_spawn(&sim, VARNEX_CLI, &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 500 && !Exists(ComDir() + "/com12"); ++i) varnex::platform::SleepMs(10);
        ASSERT_TRUE(Exists(ComDir() + "/com12"));
    }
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
    std::snprintf(expected, sizeof expected, "cmd-3 = %f V", varnex::sim::BatteryReadingsOf(6).stringVoltage);
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("cmd-59 = 1")) << run.out;

    // A unit that is not on the line: the read fails, and so does the command.
    run = Shell(Read("--address 21 cmd-3"));
    EXPECT_EQ(1, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("-1")) << run.out;

    // Interrupted, the simulator removes its link.
    kill(sim, SIGINT);
    int status = 0;
    waitpid(sim, &status, 0);
    sim = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_FALSE(Exists(ComDir() + "/com12"));
}

TEST_F(Cli, AnEchoingLineIsReadThroughItsEcho) {
    StartSim({"--echo"});
    Outcome run = Shell(Read("--address 6 cmd-3 cmd-4 cmd-59"));
    EXPECT_EQ(0, run.status) << run.out;
    char expected[64];
    std::snprintf(expected, sizeof expected, "cmd-3 = %f V", varnex::sim::BatteryReadingsOf(6).stringVoltage);
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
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
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(0, run.status) << run.out;
    char expected[64];
    std::snprintf(expected, sizeof expected, "cmd-3 = %f V", varnex::sim::BatteryReadingsOf(3).stringVoltage);
    EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
}

TEST_F(Cli, ReadOfAMissingPortOrUnknownTableFailsClearly) {
    Outcome run = Shell(Read("--address 1 cmd-3") + " 2>&1");
    EXPECT_EQ(2, run.status) << run.out;
    run = Shell(std::string(VARNEX_CLI) + " read --table nosuch.ini --port 12 --com-dir " + ComDir() +
                " --address 1 cmd-3 2>&1");
    EXPECT_EQ(2, run.status) << run.out;
}

TEST_F(Cli, TraceShowsEveryRequestAndAnswerInHex) {
    StartSim();
    Outcome run = Shell("VARNEX_TRACE=1 VARNEX_LOG=stderr " + Read("--address 1 cmd-3") + " 2>&1");
    EXPECT_EQ(0, run.status) << run.out;
    // "~20014642E00201FD35\r" out, the answer back, each with its port and address.
    EXPECT_NE(std::string::npos,
              run.out.find("port 12 addr 1 -> 20 bytes: 7E 32 30 30 31 34 36 34 32 45 30 30 32 30 31 46 44 33 35 0D"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("port 12 addr 1 <- ")) << run.out;
    // Into a log file, one line per record.
    std::string log = dir.path() + "/varnex.log";
    run = Shell("VARNEX_TRACE=1 VARNEX_LOG=" + log + " " + Read("--address 2 cmd-3"));
    EXPECT_EQ(0, run.status) << run.out;
    FILE* file = std::fopen(log.c_str(), "r");
    ASSERT_NE(nullptr, file);
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    EXPECT_NE(std::string::npos, text.find("port 12 addr 2 -> 20 bytes: 7E 32 30 30 32")) << text;
    EXPECT_NE(std::string::npos, text.find("[root]")) << text;
    // Off by default.
    run = Shell("VARNEX_LOG=stderr " + Read("--address 1 cmd-3") + " 2>&1");
    EXPECT_EQ(std::string::npos, run.out.find("bytes:")) << run.out;
}

}  // namespace
