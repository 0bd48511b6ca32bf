// How the driver of a device type reads, as its own profile states it: its
// answer groups, the addresses it takes and how an answer ends. A row of the
// device-type table gives its type's layout; the tools read it from there.
#pragma once
#include "comm/AnswerRule.h"
#include "comm/SignalGroups.h"

namespace varnex {

// The lowest and highest bus address a host may give any type.
constexpr int kLowestAddress = 0;
constexpr int kHighestAddress = 255;
// Signal numbers past this are in no type's groups.
constexpr int kHighestSignalScanned = 999;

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

}  // namespace varnex
