// What a unit's reply to a set command says, read as its type defines it:
// the RTN of a YD/T 1363.3 frame, the ACK or NAK byte of a control reply,
// the acknowledgement of a letter command. The host's set answers 0 whatever
// the unit said, so the command (from the line's record) and the collector
// (from the set's report) read the reply themselves.
#pragma once
#include <string>
#include <vector>

#include "catalog/LineExchange.h"
#include "comm/SetReport.h"

namespace varnex::catalog {

struct SetVerdict {
    enum Kind { kAccepted, kRefused, kNoReply, kNothingSent } kind = kNothingSent;
    std::string meaning;  // in words, e.g. "RTN 06: the data is not valid"
};

// The verdict on the exchanges of one set of `table`. `sends` is false for
// a set command that puts nothing on the line (then no exchange is right).
SetVerdict JudgeSetReply(const std::string& table, bool sends, const std::vector<LineExchange>& exchanges);

// "accepted", "refused", "no reply", "not sent".
const char* SetVerdictWord(SetVerdict::Kind kind);

// The exchange a set's report holds (none when it wrote no request).
std::vector<LineExchange> ReportedExchanges(const SetReport& report);

// The meaning of a YD/T 1363.3 return code ("00" to "06"), "" when unknown.
std::string RtnMeaning(const std::string& rtn);

}  // namespace varnex::catalog
