// Every shipped command table is held to the vocabulary of readings as
// docs/vocabulary.md writes it down: each section names a reading (or "-"),
// each name is one of the page's names for the table's kind of device, with
// the kind the page gives it, no name and label set twice on one unit, and a
// unit for every number that has one.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"

namespace {

struct Entry {
    std::string kind;
    bool hasUnit = false;
};

// The page's tables: per kind of device, each name with its kind.
std::map<std::string, std::map<std::string, Entry>> ReadVocabulary() {
    const std::map<std::string, std::string> headings = {
        {"## UPS units", "UPS"}, {"## Air-conditioners", "air-conditioner"}, {"## Battery monitors", "battery monitor"}};
    std::map<std::string, std::map<std::string, Entry>> vocabulary;
    std::ifstream page(std::string(VARNEX_SOURCE_DIR) + "/docs/vocabulary.md");
    std::string line, device;
    const std::regex row(R"(^\| `([a-z0-9_.]+)` \| ([a-z]+) \|([^|]*)\|)");
    while (std::getline(page, line)) {
        if (line.rfind("## ", 0) == 0) {
            auto h = headings.find(line);
            device = h == headings.end() ? "" : h->second;
            continue;
        }
        std::smatch m;
        if (!device.empty() && std::regex_search(line, m, row)) {
            std::string unit = m[3];
            unit.erase(0, unit.find_first_not_of(' '));
            vocabulary[device][m[1]] = Entry{m[2], unit.find_first_not_of(' ') != std::string::npos};
        }
    }
    return vocabulary;
}

TEST(Vocabulary, ThePageNamesEachKindOfDevice) {
    const auto vocabulary = ReadVocabulary();
    for (const char* device : {"UPS", "air-conditioner", "battery monitor"})
        EXPECT_GT(vocabulary.count(device) ? vocabulary.at(device).size() : 0u, 5u) << device;
    const std::set<std::string> kinds = {"measurement", "state", "alarm", "counter", "rating", "setting", "identity"};
    for (const auto& device : vocabulary)
        for (const auto& name : device.second) EXPECT_TRUE(kinds.count(name.second.kind)) << name.first;
}

TEST(Vocabulary, EveryShippedTableSpeaksIt) {
    const auto vocabulary = ReadVocabulary();
    for (const varnex::catalog::TypeRow& type : varnex::catalog::AllTypes(VARNEX_SOURCE_DIR)) {
        if (!type.shippedTable) continue;
        SCOPED_TRACE(type.name);
        auto names = vocabulary.find(type.facts->kind);
        ASSERT_NE(names, vocabulary.end()) << "no vocabulary for " << type.facts->kind;
        std::set<std::string> seen;
        for (const varnex::catalog::SignalInfo& s : varnex::catalog::TableSignals(VARNEX_SOURCE_DIR, type.name)) {
            if (s.reading == "-") continue;
            if (s.reading.empty()) {
                ADD_FAILURE() << s.signal << " (" << s.name << ") names no reading: give Reading= a name or -";
                break;
            }
            auto entry = names->second.find(s.reading);
            if (entry == names->second.end()) {
                ADD_FAILURE() << s.signal << ": " << s.reading << " is not a " << type.facts->kind
                              << " name of docs/vocabulary.md";
                continue;
            }
            EXPECT_EQ(s.kind, entry->second.kind) << s.signal << " " << s.reading;
            std::istringstream labels(s.label);
            std::set<std::string> sorted{std::istream_iterator<std::string>(labels), std::istream_iterator<std::string>()};
            std::string key = s.reading;
            for (const std::string& l : sorted) {
                EXPECT_NE(l.find('='), std::string::npos) << s.signal << ": label " << l << " is not name=value";
                key += " " + l;
            }
            EXPECT_TRUE(seen.insert(key).second) << s.signal << ": " << key << " twice on one unit";
            if (entry->second.hasUnit) {
                EXPECT_FALSE(s.unit.empty()) << s.signal << ": " << s.reading << " has no Unit";
            }
        }
    }
}

}  // namespace
