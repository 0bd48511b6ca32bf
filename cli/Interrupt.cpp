/*
 * Turns SIGINT and SIGTERM into a flag that loops poll, and offers a sleep that watches the same
 * flag.
 */
#include "cli/Interrupt.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace varnex::cli {
namespace {

// Of a type that a signal handler may write safely.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

void CatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() { return g_interrupted != 0; }

void PauseUnlessInterrupted(double seconds) {
    using Clock = std::chrono::steady_clock;
    // A steady clock, so setting the system time does not change the pause. Sleeping in 20 ms
    // slices bounds how late an interrupt is noticed.
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!Interrupted() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace varnex::cli
