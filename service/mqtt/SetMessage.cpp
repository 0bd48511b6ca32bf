/*
 * Reads set messages and writes their results as JSON, and keeps a request id from being taken
 * twice while it is remembered. ParseSetMessage checks form and time against a clock value passed
 * in; SetIds::Take then has its own say on the id. RejectedResult and SetResultText both start
 * from Echo, so a sender can match a result to its request.
 */
#include "service/mqtt/SetMessage.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "catalog/LineExchange.h"

namespace varnex::service {
namespace {

// With the default handler dump throws on text that is not valid UTF-8; replace puts a substitute
// character there, so a result can still be written.
std::string Dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

const char kForm[] = "a set message is a JSON object {\"id\": text, \"value\": text, \"expires\": Unix time in seconds}";

nlohmann::json Echo(const SetMessage& message) {
    nlohmann::json j = {{"id", message.id}};
    // null tells a value that was left out from one given as "".
    j["value"] = message.valueGiven ? nlohmann::json(message.value) : nlohmann::json(nullptr);
    return j;
}

}  // namespace

bool ParseSetMessage(const std::string& payload, double now, SetMessage* out, std::string* why) {
    *out = SetMessage{};
    // With exceptions off, malformed JSON comes back as a discarded value, tested next.
    const nlohmann::json j = nlohmann::json::parse(payload, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        *why = std::string(kForm) + "; this payload is not one";
        return false;
    }
    // What can be echoed is taken first, so that a refusal names the request.
    if (j.contains("id") && j["id"].is_string()) out->id = j["id"].get<std::string>();
    if (j.contains("value") && j["value"].is_string()) {
        out->value = j["value"].get<std::string>();
        out->valueGiven = true;
    }
    if (!j.contains("id") || !j["id"].is_string() || out->id.empty()) {
        *why = std::string(kForm) + "; \"id\" (text) is missing";
        return false;
    }
    if (out->id.size() > kSetIdMax) {
        *why = "the id is longer than " + std::to_string(kSetIdMax) + " characters";
        return false;
    }
    // A value of null is refused too: the key must be absent or hold text.
    if (j.contains("value") && !j["value"].is_string()) {
        *why = "\"value\" is text (\"22\", not 22); leave it out for a set that takes none";
        return false;
    }
    if (!j.contains("expires") || !j["expires"].is_number()) {
        *why = std::string(kForm) + "; \"expires\" (a number) is missing";
        return false;
    }
    out->expires = j["expires"].get<double>();
    // A time equal to now has already run out.
    if (!std::isfinite(out->expires) || out->expires <= now) {
        *why = "its time ran out (expires " + j["expires"].dump() + ", the collector's clock says " +
               std::to_string(static_cast<long long>(now)) + ")";
        return false;
    }
    // This bounds how long SetIds must hold an id: with now at 1000, 1600 still passes and 1601
    // does not.
    if (out->expires > now + kSetHorizonS) {
        *why = "\"expires\" lies more than " + std::to_string(static_cast<int>(kSetHorizonS)) +
               " s ahead of the collector's clock";
        return false;
    }
    return true;
}

std::string RejectedResult(const SetMessage& message, const std::string& why) {
    nlohmann::json j = Echo(message);
    j["result"] = "rejected";
    j["error"] = why;
    return Dump(j);
}

std::string SetResultText(const SetMessage& message, const SetResult& result) {
    nlohmann::json j = Echo(message);
    // For a set that did not run, the verdict and exchange are left unread.
    if (!result.ran) {
        j["result"] = "dropped";
        j["error"] = result.why;
        return Dump(j);
    }
    j["result"] = catalog::SetVerdictWord(result.verdict.kind);
    j["reply"] = result.verdict.meaning;
    j["code"] = result.exchanged ? nlohmann::json(result.exchangeCode) : nlohmann::json(nullptr);
    if (result.exchanged) {
        j["sent"] = catalog::ShowBytes(result.sent);
        j["received"] = catalog::ShowBytes(result.received);
    }
    return Dump(j);
}

// Times that have passed are purged first, so an expired id neither blocks its reuse nor counts
// towards the limit. A refusal records nothing.
bool SetIds::Take(const std::string& id, double expires, double now, std::string* why) {
    while (!m_byTime.empty() && m_byTime.begin()->first < now) {
        auto oldest = m_byTime.begin();
        auto it = m_expires.find(oldest->second);
        // The id goes only if its remembered time is the one being purged; a later time under the
        // same id would survive.
        if (it != m_expires.end() && it->second == oldest->first) m_expires.erase(it);
        m_byTime.erase(oldest);
    }
    auto seen = m_expires.find(id);
    if (seen != m_expires.end()) {
        *why = "a set with id \"" + catalog::ShowBytes(id) + "\" was taken already; each request runs once";
        return false;
    }
    // When full, new sets are refused rather than old ids forgotten, since a forgotten one could
    // run again on redelivery.
    if (m_expires.size() >= kSetIdsRemembered) {
        *why = "too many sets were taken in the last minutes; try again later";
        return false;
    }
    // Both maps must be filled together: the purge walks m_byTime, so an id missing there would
    // never leave m_expires.
    m_expires[id] = expires;
    m_byTime.emplace(expires, id);
    return true;
}

}  // namespace varnex::service
