/*
 * Decides whether a set may be sent and words the reason when it may not. CheckSetRequest goes
 * from the table to the signal to the value and stops at the first refusal; otherwise it returns
 * the notes gathered on the way with an empty error. Type facts and the driver's type table decide
 * what is refused. What is looked up through hostDir adds notes and wording, but does not turn an
 * otherwise allowed set into a refusal.
 */
#include "catalog/SetRequest.h"

#include <algorithm>

#include "catalog/TableInfo.h"
#include "host/DeviceManager.h"

namespace varnex::catalog {
namespace {

// True when `value` is one the "Accepts" text lists: an item's first word,
// or within an item "LOW..HIGH" of as many digits.
bool Listed(const std::string& accepts, const std::string& value) {
    size_t at = 0;
    while (at < accepts.size()) {
        size_t comma = accepts.find(',', at);
        if (comma == std::string::npos) comma = accepts.size();
        std::string item = accepts.substr(at, comma - at);
        at = comma + 1;
        // For an item of blanks alone the search gives npos, and erase then empties the item.
        item.erase(0, item.find_first_not_of(' '));
        const std::string word = item.substr(0, item.find(' '));
        const size_t dots = word.find("..");
        if (dots == std::string::npos) {
            if (word == value) return true;
            continue;
        }
        const std::string low = word.substr(0, dots), high = word.substr(dots + 2);
        const bool digits = value.find_first_not_of("0123456789") == std::string::npos;
        // Digits of equal length compare as text just as they do as numbers, so nothing is
        // converted: "00..15" lists "07", but not "7", whose length differs.
        if (digits && value.size() == low.size() && low.size() == high.size() && value >= low && value <= high) return true;
    }
    return false;
}

// Starts from a fresh SetCheck, so notes gathered before a refusal are not returned with it.
SetCheck Refused(const std::string& error) {
    SetCheck check;
    check.error = error;
    return check;
}

}  // namespace

std::string SetValueForm(const TypeFacts& facts, const std::string& accepts) {
    if (!facts.setSends) return "takes no value (it puts nothing on the line)";
    if (facts.setValueLength == 0) return "takes no value";
    std::string text = "takes " + std::to_string(facts.setValueLength) + " characters";
    if (!accepts.empty()) text += ": " + accepts;
    return text;
}

std::string SetSignalNames(const TypeFacts& facts) {
    std::string names;
    for (int n : facts.setOnly) names += (names.empty() ? "cmd-" : ", cmd-") + std::to_string(n);
    return names;
}

SetCheck CheckSetRequest(const std::string& hostDir, const std::string& table, const std::string& signal,
                         const std::string& value, bool valueGiven) {
    const TypeFacts* facts = FindTypeFacts(table);
    const int type = DeviceTypeIndex(table.c_str());
    // The order of these tests matters: facts is known to be non-null and type not negative before
    // either is used, here and further down.
    if (facts == nullptr || !facts->sets || type < 0 || DeviceTypes()[type].set == nullptr)
        return Refused(table + " has no set command");
    if (signal.rfind("cmd-", 0) != 0 || SignalNumberOf(signal) == 0)
        return Refused("\"" + signal + "\" is not a signal name (signals are cmd-1, cmd-2, ...)");
    const bool setSignal =
        std::find(facts->setOnly.begin(), facts->setOnly.end(), SignalNumberOf(signal)) != facts->setOnly.end();
    SetCheck check;
    if (!TableHasSignal(hostDir, table, signal)) {
        // Such a signal would be refused further down anyway; refusing it here lets the message
        // say which signals the table does have.
        if (!setSignal)
            return Refused(signal + " is not in " + TablePath(hostDir, table) + " (it has " +
                           SignalSpan(TableSignals(hostDir, table)) + ")");
        check.notes.push_back(signal + " has no section in " + TablePath(hostDir, table) +
                              "; the driver takes a missing section's defaults");
    }
    if (!setSignal)
        return Refused(signal + " is not a set signal of " + table + " (its set signals: " + SetSignalNames(*facts) +
                       ")");
    const std::string accepts = AcceptedValues(hostDir, table, signal);
    const size_t length = static_cast<size_t>(facts->setValueLength);
    // valueGiven is asked, not value.empty(), so a value given as empty text is refused here too.
    if (length == 0 && valueGiven)
        return Refused(signal + " of " + table + " " + SetValueForm(*facts, accepts) + "; leave the value out");
    // A value left out is empty and so ends here as well, with "has 0" in the message.
    if (length > 0 && value.size() != length)
        return Refused(signal + " of " + table + " " + SetValueForm(*facts, accepts) + "; \"" + value + "\" has " +
                       std::to_string(value.size()));
    // The table's list is advice: an unlisted value of the right length earns a note and still
    // passes. An empty list gives nothing to compare with, so it earns none.
    if (length > 0 && !accepts.empty() && !Listed(accepts, value))
        check.notes.push_back("\"" + value + "\" is not among the values " + TablePath(hostDir, table) + " lists for " +
                              signal + " (" + accepts + "); sent all the same");
    return check;
}

}  // namespace varnex::catalog
