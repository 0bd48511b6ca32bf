/*
 * Locates command tables in a host folder's config folder and reads display texts from them. Each
 * lookup goes through Key, which asks for one key of one section with "" as the default.
 * TableSignals relies on that empty text to find where the table ends.
 */
#include "cli/TableInfo.h"

#include <filesystem>

#include "platform/Profile.h"

namespace varnex::cli {
namespace {

constexpr int kMostSignals = 4096;

std::string Key(const std::string& path, const std::string& section, const char* key) {
    char text[256] = {};
    platform::ProfileString(section.c_str(), key, "", text, sizeof text, path.c_str());
    return text;
}

}  // namespace

std::string TablePath(const std::string& hostDir, const std::string& table) {
    const std::string sep(1, platform::kPathSeparator);
    return hostDir + sep + "config" + sep + table;
}

bool TableExists(const std::string& hostDir, const std::string& table) {
    // Passing an error code keeps the check from throwing; a path that cannot be examined counts
    // as no table.
    std::error_code ignored;
    return std::filesystem::is_regular_file(TablePath(hostDir, table), ignored);
}

SignalInfo DescribeSignal(const std::string& hostDir, const std::string& table,
                          const std::string& signal) {
    const std::string path = TablePath(hostDir, table);
    return SignalInfo{signal, Key(path, signal, "Name"), Key(path, signal, "Unit")};
}

std::vector<SignalInfo> TableSignals(const std::string& hostDir, const std::string& table) {
    const std::string path = TablePath(hostDir, table);
    std::vector<SignalInfo> signals;
    for (int n = 1; n <= kMostSignals; ++n) {
        const std::string section = "cmd-" + std::to_string(n);
        // A gap in the numbering ends the list: with cmd-1, cmd-2 and cmd-4, only the first two
        // are returned.
        if (Key(path, section, "type").empty()) break;
        signals.push_back(SignalInfo{section, Key(path, section, "Name"), Key(path, section, "Unit")});
    }
    return signals;
}

}  // namespace varnex::cli
