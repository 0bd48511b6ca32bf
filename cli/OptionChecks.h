// Checks of numeric options that say the range in words when a value is
// outside it ("--baud: takes 50 to 4000000 bits per second; 0 is not").
#pragma once
#include <string>

#include <CLI/CLI.hpp>

namespace varnex::cli {

// A whole number from `low` to `high`; `what` names the unit or the codes.
CLI::Validator WholeIn(long low, long high, const std::string& what);
// A number above 0 (of seconds, milliseconds, ...).
CLI::Validator AboveZero(const std::string& what);

}  // namespace varnex::cli
