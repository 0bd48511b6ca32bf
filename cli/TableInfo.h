// What the command shows about a command table besides values: the display
// keys "Name" and "Unit" of each signal (the library does not read them).
#pragma once
#include <string>
#include <vector>

namespace varnex::cli {

struct SignalInfo {
    std::string signal;  // "cmd-N"
    std::string name;    // "" when the table has none
    std::string unit;
};

// <hostDir>/config/<table>.
std::string TablePath(const std::string& hostDir, const std::string& table);
bool TableExists(const std::string& hostDir, const std::string& table);

SignalInfo DescribeSignal(const std::string& hostDir, const std::string& table,
                          const std::string& signal);
// "cmd-1", "cmd-2", ... up to the first number whose section has no "type".
std::vector<SignalInfo> TableSignals(const std::string& hostDir, const std::string& table);

}  // namespace varnex::cli
