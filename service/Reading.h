// A signal's reading, one type from the poll cycle to every output: the
// read's result and text as the library gave them, how old the answer was,
// and what the unit store makes of it: whether it is a current value, the
// time of the exchange that gave it, and its number. The number is parsed
// once, when the store takes the value (TakeValue); an output uses it and
// never parses the text again.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace varnex::service {

// The code of a signal with no current value although its read gave 0: the
// answer it was served from is past max-age, or never came off the line.
constexpr int kNoCurrentAnswer = -1;

struct Reading {
    std::string signal;  // its section, "cmd-N"
    int code = 0;        // the read's result: 0 good, else the library's code (or kNoCurrentAnswer)
    std::string value;   // the text the library returned; "" without a value
    // With code 0: whether the value came from an answer off the line (a
    // built-in sample is no reading) and how old that answer was when the
    // cycle was recorded.
    bool timed = true;
    uint64_t ageMs = 0;
    // The store's. Good: a current value, the value of an answer that came off
    // the line within the unit's max-age, with the time of that exchange; a
    // later read that failed leaves it so (its code then the failure's) until
    // that exchange is past max-age. Otherwise there is no value and the code
    // says why: the read's failure, or kNoCurrentAnswer.
    bool good = false;
    double answeredUnix = 0;  // wall-clock seconds of the exchange that gave the value
    // The value as a number, where the whole text (blanks around it aside) is
    // one finite decimal number; with the decimals the text carries.
    bool numeric = false;
    double number = 0;
    int decimals = 0;
};

// Takes `text` as the reading's value and parses its number: the one place a
// value's text becomes a number.
void TakeValue(std::string text, Reading* reading);

// A decimal number: digits with an optional sign, point and exponent, blanks
// around it allowed; never hexadecimal, an infinity, NaN, or a number too
// large for a double. `decimals` (optional) gets the decimals the text
// carries: digits after the point less the exponent, at least 0; the library
// writes a single-precision float with six decimals, so a text of that form
// counts those of the shortest number that is the same float ("41.200001" has 1).
bool ParseNumber(const std::string& text, double* value, int* decimals = nullptr);

// What the UPS outputs need of a unit.
struct UnitReadings {
    std::string upsName;      // "<line>-<address>"
    std::string description;  // answered to GET UPSDESC
    std::string table;        // command-table name, e.g. "upsnxr.ini"
    bool stale = true;        // past its max-age, or never read well
    std::map<std::string, Reading> signals;  // by section name, "cmd-N"
};

}  // namespace varnex::service
