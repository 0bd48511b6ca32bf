// The shipped command tables as tests see them: the file's text, its signal
// sections in file order and the keys of one section, read by the library's
// own table reader.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProfileTable.h"
#include "platform/Text.h"
#include "support/SourceRoot.h"

namespace varnex::test {

inline std::string ShippedTableText(const std::string& name) {
    std::ifstream in(SourceRoot() + "config/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sections of a table's text in file order as the library reads them
// (each section name once, the first), each with its keys "key=value" (each
// name once, blanks and one pair of quotes around the value dropped). The
// lines before the first header are left out.
struct TableSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};

inline std::string SpanText(platform::ProfileSpan span) { return std::string(span.begin, span.end); }

inline std::vector<TableSection> TableSections(const std::string& text) {
    std::vector<TableSection> sections;
    const platform::ProfileTableRef table = platform::ParseProfileText(text.data(), text.size());
    for (size_t i = 1; table && i < table->SectionCount(); ++i) {
        const platform::ProfileTableSection& section = table->SectionAt(i);
        TableSection listed{SpanText(section.name), {}};
        for (size_t k = 0; k < section.keyCount; ++k)
            if (section.keys[k].hasValue)
                listed.keys.emplace_back(SpanText(section.keys[k].name), SpanText(section.keys[k].Text()));
        sections.push_back(std::move(listed));
    }
    return sections;
}

// The "[cmd-N]" section names ("cmd" in any letter case), in the order the file holds them.
inline std::vector<std::string> SignalSections(const std::string& text) {
    std::vector<std::string> names;
    for (const TableSection& section : TableSections(text))
        if (section.name.size() > 4 && platform::Lower(section.name.substr(0, 4)) == "cmd-") names.push_back(section.name);
    return names;
}

// The value of `key` in `section` (names in any letter case); empty when missing.
inline std::string SectionKey(const std::string& text, const std::string& section, const std::string& key) {
    const platform::ProfileTableRef table = platform::ParseProfileText(text.data(), text.size());
    const platform::ProfileTableSection* found = table ? table->Find(section.c_str()) : nullptr;
    const platform::ProfileKey* value = found != nullptr ? found->Find(key.c_str()) : nullptr;
    return value != nullptr && value->hasValue ? SpanText(value->Text()) : std::string();
}

}  // namespace varnex::test
