// The exit codes of the varnex command (listed in the README).
#pragma once

namespace varnex::cli {

constexpr int kExitOk = 0;        // everything asked for was done
constexpr int kExitFailed = 1;    // a device operation failed (a read code, a type that did not read)
constexpr int kExitUsage = 2;     // a bad argument, a missing table, an unknown type or signal,
                                  // an address outside the range, a port that would not open

}  // namespace varnex::cli
