/*
 * Starts other programs by fork and exec and gives tests a bounded wait for what those programs
 * bring about. RunProgram blocks until its child's output ends and then reaps it, while
 * BackgroundProgram keeps only a process id between Start and Stop. Both hand the child to Exec,
 * which never returns, so no child runs on into the test's code.
 */
#include "upsd/Programs.h"

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace varnex::test {
namespace {

constexpr auto kSafetyLimit = std::chrono::seconds(60);

// putenv keeps the pointer instead of copying, so the strings in `env` must stay alive until
// execvp replaces the process.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test process. A program
    // that cannot be executed therefore shows up as status 127, not -1.
    _exit(127);
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output, const std::vector<std::string>& env) {
    output->clear();
    // Close-on-exec: a program another thread starts meanwhile (a server that
    // lives on) must not hold the write end, or the read below would wait
    // for that program's end instead of this one's. The copies on 1 and 2
    // are the child's own.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        Exec(argv, env);
    }
    // While the parent holds a write end, read never reports the end of the output.
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    // Reaped after draining: a child writing more than the pipe holds would block, and never exit.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool BackgroundProgram::Start(const std::vector<std::string>& argv, const std::string& logPath,
                              const std::vector<std::string>& env, int runAs, int runAsGroup) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setpgid(0, 0);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        // Groups go first, since after setuid the process may no longer change them.
        if (runAs >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(runAsGroup)) != 0 ||
                           setuid(static_cast<uid_t>(runAs)) != 0))
            _exit(126);
        Exec(argv, env);
    }
    // True means only that the fork worked; a failed exec ends the child later.
    m_pid = pid;
    return true;
}

void BackgroundProgram::Stop() {
    StopChild(m_pid);
    m_pid = -1;
}

std::string FindProgram(const std::vector<std::string>& candidates) {
    for (const std::string& c : candidates) {
        if (c.find('/') != std::string::npos) {
            if (access(c.c_str(), X_OK) == 0) return c;
            continue;
        }
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        // For "/usr/bin::/bin", start goes 0, 9, 10, and the empty entry at 9 is skipped.
        while (start <= dirs.size()) {
            const size_t end = dirs.find(':', start);
            const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const std::string full = dir + "/" + c;
            if (!dir.empty() && access(full.c_str(), X_OK) == 0) return full;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return "";
}

bool Eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + kSafetyLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace varnex::test
