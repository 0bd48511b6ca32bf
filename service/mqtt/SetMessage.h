// A set command over MQTT is one-shot: its payload is a JSON object
//   {"id": "r-1041", "value": "22", "expires": 1767520800}
// with the sender's request id (echoed in the result), the value text (left
// out for a set signal that takes none) and the Unix time in seconds after
// which it is not run. An empty payload (a retained message being cleared)
// is no command at all. The result, on <set topic>/result, not retained:
//   {"id", "value", "result": "accepted" | "refused" | "no reply" | "not sent"
//    (the set ran; "reply" says what the unit answered, "code" the exchange's
//    result, "sent" and "received" the bytes) | "rejected" (never sent; why
//    in "error") | "dropped" (queued, then not run; why in "error")}
#pragma once
#include <map>
#include <string>

#include "service/SetTarget.h"

namespace varnex::service {

struct SetMessage {
    std::string id;
    std::string value;
    bool valueGiven = false;
    double expires = 0;
};

constexpr size_t kSetIdMax = 64;           // characters of a request id
constexpr double kSetHorizonS = 600;       // how far ahead "expires" may lie
constexpr size_t kSetIdsRemembered = 4096; // ids of sets taken whose time has not run out

// The message read from a payload; false with `why` for one that is no set
// command of this form, or whose time ran out at `now`.
bool ParseSetMessage(const std::string& payload, double now, SetMessage* out, std::string* why);

// The result of a set refused before it was queued.
std::string RejectedResult(const SetMessage& message, const std::string& why);
// The result of a set that was queued.
std::string SetResultText(const SetMessage& message, const SetResult& result);

// The ids of the sets taken, each until its time runs out, so that a message
// delivered again (or sent again) runs once.
// Not thread-safe: the MQTT output's worker thread alone.
class SetIds {
public:
    // False when the id was taken before and its time has not run out, or
    // when too many are remembered; otherwise remembers it.
    bool Take(const std::string& id, double expires, double now, std::string* why);

private:
    std::map<std::string, double> m_expires;
    std::multimap<double, std::string> m_byTime;
};

}  // namespace varnex::service
