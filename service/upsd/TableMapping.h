// The UPS-protocol mapping a command table carries: in each section a signal
// may name the protocol variables it feeds and the flags it adds to
// ups.status.
//
//   UpsVar=input.voltage input.L1-N.voltage   the variables (blank-separated) the value goes to
//   UpsScale=60                               the value is multiplied by this first (default 1)
//   UpsStatus=OB                              flags added while the value is not 0
//   UpsStatus=0:OL,1:BYPASS,2:OB DISCHRG      flags added for each value the signal takes
//
// A UPS type's table needs them to be served by the UPS outputs (whether a
// type is a UPS type is its row's to say). Of a table that maps signals, the
// reader also takes each signal's Unit and its place in the
// vocabulary of readings (Reading, Kind, Label): the Unit gives the factor to
// the protocol's unit where UpsScale gives none, and the vocabulary gives the
// variables of a signal without UpsVar where the protocol has names for it
// (ProtocolNames.h).
#pragma once
#include <string>
#include <vector>

namespace varnex::upsd {

struct StatusCase {
    bool whenNonZero = false;  // "FLAGS": any value but 0
    double value = 0;          // "VALUE:FLAGS"
    std::vector<std::string> flags;
};

struct SignalMapping {
    std::string section;  // "cmd-N"
    std::string name;     // the section's Name, for people
    std::vector<std::string> variables;
    double scale = 1.0;
    bool scaled = false;
    std::vector<StatusCase> status;
    std::string unit;     // the section's Unit ("kVA", "min", "0.1 V")
    std::string reading;  // its vocabulary name, "" or "-" for none
    std::string kind;     // measurement, state, alarm, counter, rating, setting, identity
    std::string label;    // "phase=L1-L2"
    // An identity (serial number, model, firmware) is text as the unit gives
    // it, never a number: "0312" stays "0312".
    bool IsText() const { return kind == "identity"; }
};

struct TableMapping {
    std::vector<SignalMapping> signals;  // in the table's order
    // Some signal carries UpsVar or UpsStatus.
    bool MapsAnySignal() const;
    // Some signal has a status rule: the readings can give ups.status.
    bool TellsStatus() const;
};

// Reads the mapping keys of the command table at `path`. False, with `why`
// naming the section and key, when the file cannot be read or a key is malformed.
bool ReadTableMapping(const std::string& path, TableMapping* out, std::string* why);

// One UpsStatus value; false with `why` when malformed.
bool ParseStatusRule(const std::string& text, std::vector<StatusCase>* cases, std::string* why);

// A protocol variable name: letters, digits, '.', '-' and '_', not empty.
bool IsVariableName(const std::string& name);

}  // namespace varnex::upsd
