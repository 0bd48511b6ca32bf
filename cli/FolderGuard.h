// A temporary folder that goes when the command is stopped by SIGINT or
// SIGTERM, as it goes when the command ends. While the guard lives, the two
// signals are taken by a thread of its own (the threads started meanwhile
// keep them blocked): it removes the folder and then ends the command by the
// same signal, so that the caller sees how it was stopped. POSIX only.
#pragma once
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

namespace varnex::cli {

// One thread makes and destroys it (the command's, which blocks the signals for
// the threads it starts afterwards); its watcher thread is its own.
class FolderGuard {
public:
    // Made before the threads that should leave the signals to it.
    explicit FolderGuard(std::string folder);
    // Removes the folder.
    ~FolderGuard();
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    void Watch();

    std::string m_folder;
    sigset_t m_signals{};
    sigset_t m_before{};
    bool m_watching = false;
    std::atomic<bool> m_ending{false};  // set before the watcher is woken to end
    std::thread m_watcher;
};

}  // namespace varnex::cli
