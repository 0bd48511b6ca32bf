// One unit's cycle of reads in poll order. A unit whose first exchange of the
// cycle gets nothing is read no further: each of its remaining signals is
// reported as skipped, so a silent address costs one answer window, not one
// per signal. The command's poll and the collector's pollers share it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "catalog/TableInfo.h"
#include "comm/ReadReport.h"
#include "service/Reading.h"

namespace varnex::catalog {

struct CycleRead {
    const SignalInfo* info = nullptr;  // the signal, an element of the order
    // Its signal, the read's result (a skipped signal carries the first
    // read's code) and, with code 0, the text.
    service::Reading reading;
    bool skipped = false;              // not read: the unit's first exchange got nothing
    ReadReport report;                 // what the read did on the line, where the reader can tell
};

// Reads one signal of the unit: the library's result, the text in `value`;
// a reader below the four calls also fills `report`.
using ReadOne = std::function<int(const std::string& signal, std::string* value, ReadReport* report)>;
// Takes each read (or skipped signal) as soon as it is known.
using TakeRead = std::function<void(const CycleRead&)>;
// True when the cycle is to stop at once (an interrupt); the rest is neither read nor reported.
using Stopped = std::function<bool()>;

// Reads `order` through `read`, handing each result to `take`. False when the
// unit gave nothing this cycle (its first read got "nothing received").
// `only`: the indexes into `order` of the signals to read, in the order to
// read them (null: every signal).
bool ReadUnitCycle(const std::vector<SignalInfo>& order, const ReadOne& read, const TakeRead& take,
                   const Stopped& stopped = {}, const std::vector<size_t>* only = nullptr);

}  // namespace varnex::catalog
