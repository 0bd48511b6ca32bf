/*
 * Removes a folder at the end of a scope or on SIGINT or SIGTERM. The constructor blocks both
 * signals and starts a thread that waits for them in Watch; the destructor wakes and joins that
 * thread before it removes the folder.
 */
#include "cli/FolderGuard.h"

#include <pthread.h>

#include <csignal>
#include <filesystem>
#include <utility>

namespace varnex::cli {
namespace {

void RemoveFolder(const std::string& folder) {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace

FolderGuard::FolderGuard(std::string folder) : m_folder(std::move(folder)) {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    // Blocked before the thread starts, because a new thread inherits the mask and sigwait needs
    // the signals blocked.
    if (pthread_sigmask(SIG_BLOCK, &m_signals, &m_before) != 0) return;
    m_watcher = std::thread([this] { Watch(); });
    m_watching = true;
}

FolderGuard::~FolderGuard() {
    if (m_watching) {
        // Set before the signal is sent, so that Watch can tell this wake-up from a real stop.
        m_ending = true;
        pthread_kill(m_watcher.native_handle(), SIGTERM);
        m_watcher.join();
    }
    RemoveFolder(m_folder);
    // Restored last: a signal that arrives during the removal stays pending until the folder is
    // gone.
    if (m_watching) pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}

void FolderGuard::Watch() {
    int signal = 0;
    while (sigwait(&m_signals, &signal) != 0) {
    }
    if (m_ending) return;
    RemoveFolder(m_folder);
    // Stopped by the signal, with its default action: the status says so.
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    // raise signals the calling thread, where the signal is still blocked and would only stay
    // pending.
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
}

}  // namespace varnex::cli
