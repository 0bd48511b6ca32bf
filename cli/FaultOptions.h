// The fault options of varnex sim, turned into a model's Faults.
#pragma once
#include <string>

#include "sim/Faults.h"

namespace CLI {
class App;
}

namespace varnex::cli {

struct FaultOptions {
    // The faults taken as given: silent, echo, badChecksum, badLength, rtn,
    // delayMs, late, truncate (its texts and pieces come from the fields below).
    sim::Faults given;
    std::string garbage;   // C escapes allowed: \r \n \t \\ \xHH
    std::string trailing;
    std::string pieces;    // SIZE or SIZE:GAPMS
    int address = -1;      // >= 0: the faults apply to this address only
};

void AddFaultOptions(CLI::App& command, FaultOptions* options);

// False, with `why`, when an option's text cannot be taken.
bool ToFaults(const FaultOptions& options, sim::Faults* faults, std::string* why);

// "\r" and friends turned into their bytes.
std::string Unescape(const std::string& text);

}  // namespace varnex::cli
