// Ctrl-C and SIGTERM while the command reads: what was read is kept (each
// row is written as soon as it is known) and the reading stops at the next
// step instead of the process dying with its output unwritten.
#pragma once

namespace varnex::cli {

// The exit code of a command stopped by an interrupt, as a shell gives it.
constexpr int kExitInterrupted = 130;

// From now on an interrupt sets the flag instead of ending the process.
void CatchInterrupts();
bool Interrupted();

// Sleeps up to `seconds`, waking early when interrupted.
void PauseUnlessInterrupted(double seconds);

}  // namespace varnex::cli
