#include "catalog/TableInfo.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/Profile.h"

namespace varnex::catalog {
namespace {

constexpr int kMostSignal = 999999;

std::string Key(const std::string& path, const std::string& section, const char* key) {
    char text[256] = {};
    platform::ProfileString(section.c_str(), key, "", text, sizeof text, path.c_str());
    return text;
}

std::string Trim(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

// The numbers of the "cmd-N" sections of the file, sorted, each once.
std::vector<int> SectionNumbers(const std::string& path) {
    std::vector<int> numbers;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        line = Trim(line);
        if (line.size() < 3 || line.front() != '[') continue;
        const size_t close = line.find(']');
        if (close == std::string::npos) continue;
        const int number = SignalNumberOf(Trim(line.substr(1, close - 1)));
        if (number > 0) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

}  // namespace

std::string TablePath(const std::string& hostDir, const std::string& table) {
    const std::string sep(1, platform::kPathSeparator);
    return hostDir + sep + "config" + sep + table;
}

bool TableExists(const std::string& hostDir, const std::string& table) {
    std::error_code ignored;
    return !table.empty() && std::filesystem::is_regular_file(TablePath(hostDir, table), ignored);
}

int SignalNumberOf(const std::string& signal) {
    if (signal.size() < 5 || signal.size() > 10) return 0;
    for (size_t i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(signal[i])) != "cmd"[i]) return 0;
    if (signal[3] != '-' || signal[4] < '1' || signal[4] > '9') return 0;
    long number = 0;
    for (size_t i = 4; i < signal.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(signal[i]))) return 0;
        number = number * 10 + (signal[i] - '0');
    }
    return number <= kMostSignal ? static_cast<int>(number) : 0;
}

SignalInfo DescribeSignal(const std::string& hostDir, const std::string& table,
                          const std::string& signal) {
    const std::string path = TablePath(hostDir, table);
    return SignalInfo{signal,
                      Key(path, signal, "Name"),
                      Key(path, signal, "Unit"),
                      Key(path, signal, "SendCmd"),
                      Key(path, signal, "Reading"),
                      Key(path, signal, "Kind"),
                      Key(path, signal, "Label")};
}

std::string AcceptedValues(const std::string& hostDir, const std::string& table, const std::string& signal) {
    return Key(TablePath(hostDir, table), signal, "Accepts");
}

std::vector<SignalInfo> TableSignals(const std::string& hostDir, const std::string& table) {
    std::vector<SignalInfo> signals;
    if (!TableExists(hostDir, table)) return signals;
    for (int number : SectionNumbers(TablePath(hostDir, table)))
        signals.push_back(DescribeSignal(hostDir, table, "cmd-" + std::to_string(number)));
    return signals;
}

bool TableHasSignal(const std::string& hostDir, const std::string& table, const std::string& signal) {
    const int number = SignalNumberOf(signal);
    if (number == 0 || !TableExists(hostDir, table)) return false;
    const std::vector<int> numbers = SectionNumbers(TablePath(hostDir, table));
    return std::binary_search(numbers.begin(), numbers.end(), number);
}

std::string SignalSpan(const std::vector<SignalInfo>& signals) {
    if (signals.empty()) return "no cmd-N sections";
    if (signals.size() == 1) return "only " + signals.front().signal;
    return std::to_string(signals.size()) + " signals, " + signals.front().signal + " to " +
           signals.back().signal;
}

}  // namespace varnex::catalog
