// Running the built varnex command against simulated units served by the
// test: the command's output and exit code, and the requests each unit took.
#pragma once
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
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "support/TempDir.h"

extern char** environ;

namespace varnex::test {

struct CliOutcome {
    int status = -1;
    std::string out;
};

// Runs a shell command line; its standard output (add 2>&1 for the errors too).
inline CliOutcome RunShell(const std::string& command) {
    CliOutcome run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Waits until the link a simulator makes is there: up to a minute, since a
// loaded machine can take seconds to start a program (ends at once when it is).
inline bool WaitForLink(const std::string& link) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!PathExists(link)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::SleepMs(10);
    }
    return true;
}

// The whole lines of the text that are JSON objects (the last may still be written).
inline std::vector<nlohmann::json> JsonRows(const std::string& text) {
    std::vector<nlohmann::json> rows;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (end > at && text[at] == '{') rows.push_back(nlohmann::json::parse(text.substr(at, end - at)));
    return rows;
}

// A simulated line of one type served by the test; only the addresses given answer.
class SimLine {
public:
    SimLine(const std::string& type, const std::string& folder, int port, const std::vector<int>& answering = {})
        : m_model(sim::CreateModel(type)) {
        if (!answering.empty()) {
            sim::Faults silent;
            silent.silent = true;
            for (int a = 0; a < 256; ++a)
                if (std::find(answering.begin(), answering.end(), a) == answering.end()) m_model->SetFaults(a, silent);
        }
        m_server = std::make_unique<sim::PtyServer>(*m_model, folder, port);
        EXPECT_TRUE(m_server->Start()) << m_server->Error();
    }
    ~SimLine() { m_server->Stop(); }
    // Every request taken from the line, answered or not.
    uint64_t Requests() const { return m_server->RequestsServed(); }
    sim::DeviceModel& Model() { return *m_model; }

private:
    std::unique_ptr<sim::DeviceModel> m_model;
    std::unique_ptr<sim::PtyServer> m_server;
};

class CliTest : public ::testing::Test {
protected:
    const std::string kCli = VARNEX_CLI;
    const std::string kHost = std::string(VARNEX_CONFIG_DIR) + "/..";
    TempDir dir;
    std::vector<pid_t> children;

    void SetUp() override { dir.Write("com/.keep", ""); }
    void TearDown() override {
        for (pid_t child : children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    std::string ComDir() const { return dir.path() + "/com"; }
    // The options naming a device of `table` on `port` of the test's folder.
    std::string Device(const std::string& table, int port) const {
        return " --host " + kHost + " --table " + table + " --port " + std::to_string(port) + " --com-dir " + ComDir();
    }
    CliOutcome Run(const std::string& args) { return RunShell(kCli + " " + args); }

    // Starts the command with its standard output (and, unless told, its error) into `out`.
    pid_t Start(const std::vector<std::string>& args, const std::string& out, bool withErrors = true) {
        std::vector<std::string> all = {kCli};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (withErrors) posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        EXPECT_EQ(0, posix_spawn(&pid, kCli.c_str(), &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
        children.push_back(pid);
        return pid;
    }
    // Waits (up to half a minute) until `done` holds.
    static bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 3000; ++i) {
            if (done()) return true;
            platform::SleepMs(10);
        }
        return done();
    }
    // Sends `signal` and waits for the exit; its exit status, -1 when it died of a signal.
    int Stop(pid_t pid, int signal = SIGINT) {
        kill(pid, signal);
        return Wait(pid);
    }
    int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        children.erase(std::remove(children.begin(), children.end(), pid), children.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace varnex::test
