/*
 * Looks up signals in the command tables under a host's config folder. Each lookup has
 * platform::ReadProfileTable parse the file at TablePath, then copies key texts into strings that
 * outlive the parsed table. SignalNumberOf decides which section names count as signals, both when
 * a table is listed and when one name is tested. Nothing is kept here between calls.
 */
#include "catalog/TableInfo.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/Profile.h"

namespace varnex::catalog {
namespace {

// Six digits at most, which with "cmd-" makes the 10 characters SignalNumberOf allows.
constexpr int kMostSignal = 999999;

// A key's text as the library reads it, whole ("" when missing or without a value).
std::string KeyText(const platform::ProfileTableSection* section, const char* key) {
    // A null section gives a null key, so callers may pass on a failed Find unchecked.
    const platform::ProfileKey* found = section != nullptr ? section->Find(key) : nullptr;
    if (found == nullptr || !found->hasValue) return std::string();
    const platform::ProfileSpan text = found->Text();
    return std::string(text.begin, text.end);
}

SignalInfo Describe(const platform::ProfileTable* table, const std::string& signal) {
    const platform::ProfileTableSection* section = table != nullptr ? table->Find(signal.c_str()) : nullptr;
    return SignalInfo{signal,
                      KeyText(section, "Name"),
                      KeyText(section, "Unit"),
                      KeyText(section, "SendCmd"),
                      KeyText(section, "Reading"),
                      KeyText(section, "Kind"),
                      KeyText(section, "Label")};
}

// The numbers of the "cmd-N" sections of the table, sorted (each section
// name is there once, and "cmd-N" matches in any letter case).
std::vector<int> SectionNumbers(const platform::ProfileTable* table) {
    std::vector<int> numbers;
    // Starts at index 1, so section 0 is never looked at. A null table ends the loop before
    // SectionCount is called.
    for (size_t i = 1; table != nullptr && i < table->SectionCount(); ++i) {
        const platform::ProfileSpan name = table->SectionAt(i).name;
        const int number = SignalNumberOf(std::string(name.begin, name.end));
        if (number > 0) numbers.push_back(number);
    }
    // Sorting numbers puts cmd-2 before cmd-10, which sorting the names as text would not.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace

std::string TablePath(const std::string& hostDir, const std::string& table) {
    const std::string sep(1, platform::kPathSeparator);
    return hostDir + sep + "config" + sep + table;
}

bool TableExists(const std::string& hostDir, const std::string& table) {
    std::error_code ignored;
    // An empty name would leave only the config folder's path. With the error_code overload a
    // failed check gives false instead of throwing.
    return !table.empty() && std::filesystem::is_regular_file(TablePath(hostDir, table), ignored);
}

int SignalNumberOf(const std::string& signal) {
    // From "cmd-" plus one digit to "cmd-" plus six. The lower bound also keeps the fixed index
    // reads below inside the text.
    if (signal.size() < 5 || signal.size() > 10) return 0;
    for (size_t i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(signal[i])) != "cmd"[i]) return 0;
    // Refusing a leading zero leaves one spelling per number: "cmd-7" gives 7, "cmd-07" gives 0.
    if (signal[3] != '-' || signal[4] < '1' || signal[4] > '9') return 0;
    long number = 0;
    // For "cmd-42" the number goes 4, then 4 * 10 + 2 = 42.
    for (size_t i = 4; i < signal.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(signal[i]))) return 0;
        number = number * 10 + (signal[i] - '0');
    }
    return number <= kMostSignal ? static_cast<int>(number) : 0;
}

SignalInfo DescribeSignal(const std::string& hostDir, const std::string& table,
                          const std::string& signal) {
    const platform::ProfileTableRef parsed = platform::ReadProfileTable(TablePath(hostDir, table).c_str());
    // A missing table or section still gives a record: the signal as asked, with the other fields
    // empty.
    return Describe(parsed.get(), signal);
}

std::string AcceptedValues(const std::string& hostDir, const std::string& table, const std::string& signal) {
    const platform::ProfileTableRef parsed = platform::ReadProfileTable(TablePath(hostDir, table).c_str());
    return KeyText(parsed ? parsed->Find(signal.c_str()) : nullptr, "Accepts");
}

std::vector<SignalInfo> TableSignals(const std::string& hostDir, const std::string& table) {
    std::vector<SignalInfo> signals;
    if (table.empty()) return signals;
    const platform::ProfileTableRef parsed = platform::ReadProfileTable(TablePath(hostDir, table).c_str());
    // The name is rebuilt from the number, so a section written "CMD-3" is listed as "cmd-3".
    for (int number : SectionNumbers(parsed.get()))
        signals.push_back(Describe(parsed.get(), "cmd-" + std::to_string(number)));
    return signals;
}

bool TableHasSignal(const std::string& hostDir, const std::string& table, const std::string& signal) {
    // Without the number test, a section that is no signal would count as one.
    if (SignalNumberOf(signal) == 0 || table.empty()) return false;
    const platform::ProfileTableRef parsed = platform::ReadProfileTable(TablePath(hostDir, table).c_str());
    return parsed && parsed->Find(signal.c_str()) != nullptr;
}

std::string SignalSpan(const std::vector<SignalInfo>& signals) {
    if (signals.empty()) return "no cmd-N sections";
    if (signals.size() == 1) return "only " + signals.front().signal;
    // Relies on the order TableSignals gives. Signals 1, 2 and 5 make "3 signals, cmd-1 to cmd-5",
    // so gaps show only in the count.
    return std::to_string(signals.size()) + " signals, " + signals.front().signal + " to " +
           signals.back().signal;
}

}  // namespace varnex::catalog
