// A host's exit handlers may still call the library: a plain C host reads a
// simulated unit from an exit handler registered before its first call, and
// the read (and its log records) work as any other.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/PtyServer.h"
#include "sim/models/BatteryAduModel.h"
#include "support/ShippedTable.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // exit code, or -signal
    std::string out;
};

// Runs `argv` with `extraEnv` added, collecting its standard output.
Outcome RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    Outcome run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argText(args);
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

TEST(ExitHandlers, ACHostReadsFromItsExitHandler) {
    varnex::test::TempDir host;
    host.Write("config/batteryadu.ini", varnex::test::ShippedTableText("batteryadu.ini"));
    host.Write("com/.keep", "");
    varnex::sim::BatteryAduModel model;
    varnex::sim::PtyServer server(model, host.path() + "/com", 41);
    ASSERT_TRUE(server.Start()) << server.Error();

    const std::string log = host.path() + "/varnex.log";
    // Traced, so that both reads also write log records.
    const Outcome run = RunProgram({VARNEX_EXIT_HOST, host.path(), "41"},
                               {"VARNEX_COM_DIR=" + host.path() + "/com", "VARNEX_LOG=" + log, "VARNEX_TRACE=1"});
    server.Stop();
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("main: 0 ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("exit handler: 0 ")) << run.out;
    EXPECT_EQ(2u, server.RequestsServed());

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    size_t requests = 0;
    for (size_t at = text.str().find("-> "); at != std::string::npos; at = text.str().find("-> ", at + 1))
        ++requests;
    EXPECT_EQ(2u, requests) << "one traced request from main and one from the exit handler:\n" << text.str();
}

}  // namespace
