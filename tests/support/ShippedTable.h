// The shipped command tables as tests see them: the file's text, its signal
// sections in file order and the keys of one section.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/SourceRoot.h"

namespace varnex::test {

inline std::string ShippedTableText(const std::string& name) {
    std::ifstream in(SourceRoot() + "config/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sections of a table's text in file order, each with its lines
// "key=value" as written (carriage returns dropped, no quotes expected).
struct TableSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};

inline std::vector<TableSection> TableSections(const std::string& text) {
    std::vector<TableSection> sections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            sections.push_back(TableSection{line.back() == ']' ? line.substr(1, line.size() - 2) : "", {}});
            continue;
        }
        size_t eq = line.find('=');
        if (!sections.empty() && eq != std::string::npos)
            sections.back().keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return sections;
}

// The "[cmd-N]" section names, in the order the file holds them.
inline std::vector<std::string> SignalSections(const std::string& text) {
    std::vector<std::string> names;
    for (const TableSection& section : TableSections(text))
        if (section.name.size() > 4 && section.name.compare(0, 4, "cmd-") == 0) names.push_back(section.name);
    return names;
}

// The value of `key` in `section`; empty when missing.
inline std::string SectionKey(const std::string& text, const std::string& section, const std::string& key) {
    for (const TableSection& s : TableSections(text))
        if (s.name == section)
            for (const auto& [name, value] : s.keys)
                if (name == key) return value;
    return std::string();
}

}  // namespace varnex::test
