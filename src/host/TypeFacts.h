// What a row of the device-type table tells the tools besides how its calls
// are routed: the layout its driver reads by (taken from the driver itself)
// and the few facts written out once in the row.
#pragma once
#include "comm/AnswerRule.h"
#include "comm/SignalGroups.h"

namespace varnex {

// The lowest and highest bus address a host may give any type.
constexpr int kLowestAddress = 0;
constexpr int kHighestAddress = 255;
// Signal numbers past this are in no type's groups.
constexpr int kHighestSignalScanned = 999;

// The line settings the units of a type are usually set to.
struct UsualLine {
    int baudRate;
    int byteSize;
    int parity;    // Windows code: 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stopBits;  // Windows code: 0 one, 1 one and a half, 2 two
};
// Every type's units leave the factory at 9600 baud, 8 data bits, no parity, one stop bit.
constexpr UsualLine kUsualLine = {9600, 8, 0, 0};

// How a driver reads: its group table and addresses, as its profile states them.
struct TypeLayout {
    const SignalGroup* groups = nullptr;  // the driver's group table; nullptr: no groups
    int groupCount = 0;
    const int* answerOf = nullptr;        // the answer group of each table row (nullptr: row k is group k)
    // Instead of a table: the answer group of a signal, or -1.
    int (*groupOfSignal)(int number) = nullptr;
    bool everyReadSends = false;          // no poll signals: every read sends its section's request
    bool pollWhileAnyEmpty = false;       // every read polls while any group has no answer
    int firstAddress = kLowestAddress;    // the addresses the driver takes
    int lastAddress = kHighestAddress;
    const char* ver = nullptr;            // YD/T 1363.3 VER and CID1; nullptr for other frames
    const char* cid1 = nullptr;
    const int* infoLengths = nullptr;     // YD/T: per group, the INFO an answer to it carries at least
    bool onLine = true;                   // false: reads never touch the line
    bool listenOnly = false;              // writes nothing, takes what the unit sends
    AnswerRule::Kind answerEnd = AnswerRule::kQuietGap;  // how an answer is known to be whole
    int answerLead = -1;                  // the byte every answer begins with (-1: none)
};

// The answer group (0-based, in the driver's order) whose answer decodes
// signal `number`, or -1 when the signal is in none.
int AnswerGroupOf(const TypeLayout& layout, int number);
// True when `number` is a poll signal: a read of it always sends its group's
// request (the group's other signals are served from the answer held).
bool IsPollSignalOf(const TypeLayout& layout, int number);
// The highest signal number the layout knows (0: none).
int LastSignalOf(const TypeLayout& layout);

// The facts written out in the row: what no driver holds as data.
struct TypeAbout {
    const char* kind;        // "UPS", "battery monitor", "air-conditioner"
    const char* model;       // the device model the driver is named after
    const char* family;      // protocol family; for YD/T 1363.3 types what follows VER and CID1
    bool addressSent;        // false: the address plays no part on the line
    const char* groupNote;   // how reads are answered when not by groups ("" when by groups)
    const char* setSignals;  // "49,50": the signals only a set uses ("" without a set)
    int setValueLength;      // characters of value the set frame carries (0: none)
    bool setSends;           // false: the set puts nothing on the line
    const char* setValue;    // the value a demonstration sends with the first set signal
    const char* setNote;     // what the set does, in words
};

}  // namespace varnex
