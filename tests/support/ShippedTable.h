// The shipped command tables as tests see them: the file's text, its signal
// sections in file order and the keys of one section.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/SourceRoot.h"

namespace varnex::test {

inline std::string ShippedTableText(const std::string& name) {
    std::ifstream in(SourceRoot() + "config/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The "[cmd-N]" section names, in the order the file holds them.
inline std::vector<std::string> SignalSections(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 6 && line.front() == '[' && line.back() == ']' && line.compare(1, 4, "cmd-") == 0)
            names.push_back(line.substr(1, line.size() - 2));
    }
    return names;
}

// The value of `key` in `section`, as written (no quotes expected); empty when missing.
inline std::string SectionKey(const std::string& text, const std::string& section, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + section + "]";
            continue;
        }
        if (inside && line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    }
    return std::string();
}

}  // namespace varnex::test
