// Test helpers: running the protocol's client programs and waiting for a
// condition to come true (a line client of the test's own: support/LineClient.h).
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace varnex::test {

// Runs a program to its end with `env` added to the environment; its
// standard output and error together in *output. Returns the exit status, or
// -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv, std::string* output,
               const std::vector<std::string>& env = {});

// A program left running (a monitor, a logger), its output into `logPath`;
// stopped by its process id.
class BackgroundProgram {
public:
    BackgroundProgram() = default;
    ~BackgroundProgram() { Stop(); }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    // `runAs` >= 0: the program runs as that user (and its group), for a
    // program that keeps root's files in the machine's own folders.
    bool Start(const std::vector<std::string>& argv, const std::string& logPath,
               const std::vector<std::string>& env = {}, int runAs = -1, int runAsGroup = -1);
    void Stop();

private:
    pid_t m_pid = -1;
};

// The first of `candidates` that is an executable file, else "".
std::string FindProgram(const std::vector<std::string>& candidates);

// Checks `condition` until it holds, a short pause between checks; false when
// it has not come true within the safety limit (a minute).
bool Eventually(const std::function<bool()>& condition);

}  // namespace varnex::test
