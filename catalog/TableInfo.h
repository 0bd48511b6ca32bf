// What the command shows about a command table besides values: the signals
// it holds and the display keys "Name" and "Unit" of each (the library does
// not read them).
#pragma once
#include <string>
#include <vector>

namespace varnex::catalog {

struct SignalInfo {
    std::string signal;  // "cmd-N"
    std::string name;    // "" when the table has none
    std::string unit;
    std::string sendCmd; // the section's "SendCmd", "" when it has none
    // The signal in the vocabulary of readings: its name ("-" or "" for no
    // reading), its kind and its labels ("phase=L1 module=3").
    std::string reading;
    std::string kind;
    std::string label;
};

// <hostDir>/config/<table>.
std::string TablePath(const std::string& hostDir, const std::string& table);
bool TableExists(const std::string& hostDir, const std::string& table);

// N for "cmd-N" (N from 1, no leading zero; "cmd" in any letter case, as
// section names match), else 0.
int SignalNumberOf(const std::string& signal);

SignalInfo DescribeSignal(const std::string& hostDir, const std::string& table,
                          const std::string& signal);
// A set signal's "Accepts": the values the unit takes, in words ("" when none is given).
std::string AcceptedValues(const std::string& hostDir, const std::string& table, const std::string& signal);
// Every "cmd-N" section of the table, in number order (gaps allowed).
std::vector<SignalInfo> TableSignals(const std::string& hostDir, const std::string& table);
// True when the table has a section for the signal.
bool TableHasSignal(const std::string& hostDir, const std::string& table, const std::string& signal);
// "cmd-1 ... cmd-61" or "no cmd-N sections", for messages.
std::string SignalSpan(const std::vector<SignalInfo>& signals);

}  // namespace varnex::catalog
