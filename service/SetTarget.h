// How an output hands the collector the set commands it receives, and what
// becomes of each: it is refused at once (with why), or queued to its line's
// poller and answered once, when it ran or when it was dropped unrun.
#pragma once
#include <functional>
#include <string>

#include "catalog/SetReply.h"

namespace varnex::service {

struct SetRequest {
    std::string line;
    int address = 0;
    std::string signal;
    std::string value;
    bool valueGiven = false;  // false: no value (the set signals that take none)
    std::string id;           // the sender's, for the log
    double expires = 0;       // Unix time after which it is not run; 0: none
};

struct SetResult {
    bool ran = false;             // false: dropped from the queue before it ran (`why`)
    std::string why;
    catalog::SetVerdict verdict;  // with `ran`: what the unit's reply says
    bool exchanged = false;       // with `ran`: a request went on the line ...
    int exchangeCode = 0;         // ... with this result (0: a reply came)
    std::string sent;             // ... these bytes, and these back
    std::string received;
};

using SetDone = std::function<void(const SetResult&)>;

// Any thread may call it (the outputs call it on their own threads): the
// collector answers under the lock of its pollers, and the set runs on its
// line's poller thread.
class SetTarget {
public:
    virtual ~SetTarget() = default;
    // True when this collector polls a line of that name now (after any reload).
    virtual bool PollsLine(const std::string& line) const = 0;
    // Queues the set to its line (true: `done` is called once, on another
    // thread or at once) or refuses it (false, with `why`; `done` is never called).
    virtual bool SubmitSet(const SetRequest& request, SetDone done, std::string* why) = 0;
};

}  // namespace varnex::service
