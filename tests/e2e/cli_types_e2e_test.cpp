// What the built varnex command tells of the device types with no device:
// `list` (and the README's device table, checked against it) and `signals`.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/DeviceManager.h"
#include "e2e/CliRig.h"
#include "support/TempDir.h"

namespace {

using nlohmann::json;
using varnex::test::FileText;
using varnex::test::RunShell;

const std::string kCli = VARNEX_CLI;
// The parent of the config directory serves as the host directory: the command looks for tables in
// its config subdirectory, and README.md is read from it too.
const std::string kHost = std::string(VARNEX_CONFIG_DIR) + "/..";

// Uses EXPECT because gtest's ASSERT macros need a function returning void. On a bad status it
// still goes on to parse, and output that is not JSON, or lacks "types", throws and fails the
// calling test.
json Listed() {
    const auto run = RunShell(kCli + " list --json --host " + kHost);
    EXPECT_EQ(0, run.status) << run.out;
    return json::parse(run.out).at("types");
}

// Cuts the end first, so an all-blank text is already empty when the front is scanned. The casts
// matter because isspace is undefined for negative char values, such as the bytes of UTF-8 text.
std::string Trim(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

std::string Unquoted(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
    return Trim(text);
}

// The cells of the README's device-type table, a row per type.
std::vector<std::vector<std::string>> ReadmeTypeRows() {
    std::istringstream lines(FileText(kHost + "/README.md"));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        // rfind with position 0 is a prefix test. Until this header is met every line is passed
        // over; if its wording changes, no rows come back and the row count check fails.
        if (line.rfind("| # | command table", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.rfind("|---", 0) == 0) continue;
        // The first line without a leading bar ends the table, so later tables in the README are
        // not read.
        if (line.rfind("|", 0) != 0) break;
        std::vector<std::string> cells;
        std::string cell;
        // Starts after the leading bar and stores a cell at each following bar: "| 1 | `a.ini` |"
        // gives "1" and "`a.ini`". Text after the last bar is dropped.
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '|') {
                cells.push_back(Trim(cell));
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

// The signal ranges compare as text, so both sides must spell them alike, with commas and no
// spaces. The order of the polls counts too.
struct Group {
    std::string signals;  // "1-20,31"
    std::vector<int> polls;
    bool operator==(const Group& o) const { return signals == o.signals && polls == o.polls; }
};

// Lets gtest print a group readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Group& g) {
    os << g.signals << " (";
    for (int p : g.polls) os << p << " ";
    return os << ")";
}

// Every signal number of "1-3,7".
std::vector<int> Members(const std::string& ranges) {
    std::vector<int> numbers;
    std::istringstream parts(ranges);
    std::string part;
    while (std::getline(parts, part, ',')) {
        int first = 0, last = 0;
        // A part without a dash fills only the first number, so it becomes a range of one: "1-3,7"
        // gives 1, 2, 3, 7.
        if (std::sscanf(part.c_str(), "%d-%d", &first, &last) != 2) last = first;
        for (int n = first; n <= last; ++n) numbers.push_back(n);
    }
    return numbers;
}

// "1-13 (1, 3); 14-16 (14); one answer per ..." as groups: the items that
// begin with a signal number; "(each polls)" gives every signal of the group.
std::vector<Group> ReadmeGroups(const std::string& text) {
    // The first capture is the run of numbers and ranges, joined by ", " or " and "; the second is
    // the text in the parentheses, empty when there are none.
    static const std::regex item(R"(^(\d+(?:-\d+)?(?:(?:, | and )\d+(?:-\d+)?)*)(?: \(([^)]*)\))?)");
    std::vector<Group> groups;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find("; ", at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        // Steps over the "; ". After the last item this passes the end of the text and stops the
        // loop.
        at = end + 2;
        std::smatch m;
        // Stops at the first item that does not start with a number, so trailing prose ends the
        // list and nothing after it is taken.
        if (!std::regex_search(part, m, item)) break;
        Group g;
        // Brings the README's wording to the form of the listed groups: "1-20 and 31" becomes
        // "1-20,31".
        g.signals = std::regex_replace(m[1].str(), std::regex(", | and "), ",");
        const std::string polls = m[2].str();
        if (polls == "each polls") {
            g.polls = Members(g.signals);
        } else {
            std::istringstream words(polls);
            std::string word;
            while (std::getline(words, word, ',')) {
                word = Trim(word);
                // Words after the poll numbers end the list, and parentheses that start with a
                // word leave the polls empty.
                if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) break;
                g.polls.push_back(std::stoi(word));
            }
        }
        groups.push_back(g);
    }
    return groups;
}

std::vector<Group> ListedGroups(const json& type) {
    std::vector<Group> groups;
    for (const json& g : type["groups"]) groups.push_back({g["signals"].get<std::string>(), g["polls"]});
    return groups;
}

// Gathers into a set, so the order of the numbers and repeated mentions in the README do not
// matter.
std::set<int> CmdNumbers(const std::string& text) {
    std::set<int> numbers;
    static const std::regex cmd(R"(cmd-(\d+))");
    for (std::sregex_iterator it(text.begin(), text.end(), cmd), end; it != end; ++it)
        numbers.insert(std::stoi((*it)[1].str()));
    return numbers;
}

// The README's device table says what the library's table says, row by row.
TEST(ReadmeDeviceTable, AgreesWithTheListedTypes) {
    const json types = Listed();
    const auto rows = ReadmeTypeRows();
    // Must hold before the loop, which indexes both lists by the same position.
    ASSERT_EQ(types.size(), rows.size()) << "a README row per device type";
    for (size_t i = 0; i < rows.size(); ++i) {
        const json& t = types[i];
        const std::vector<std::string>& r = rows[i];
        SCOPED_TRACE(t["name"].get<std::string>());
        ASSERT_GE(r.size(), 7u);
        EXPECT_EQ(std::to_string(t["number"].get<int>()), r[0]);
        EXPECT_EQ(t["name"].get<std::string>(), Unquoted(r[1]));
        EXPECT_EQ(0u, r[2].find(t["kind"].get<std::string>() + ", `C" + t["model"].get<std::string>() + "`")) << r[2];
        const std::string family = t["family"];
        const std::regex sameAs(R"(as `([^`]+)`)");
        // A cell that is wholly "as `...`" refers to another row instead of naming the protocol,
        // so it is not compared here.
        if (family.rfind("YD/T 1363.3", 0) == 0 && !std::regex_match(r[3], sameAs)) {
            // "YD/T 1363.3, VER 20, CID1 46" and what the README adds after it.
            const std::string head = family.substr(0, family.find(',', family.find("CID1")));
            // The head runs to the first comma after CID1, or is the whole family text when there
            // is none. The README cell only has to begin with it.
            EXPECT_EQ(0u, r[3].find(head)) << r[3];
        }
        EXPECT_EQ(t["read"].get<bool>() ? "yes" : "no", r[4]);
        if (!t["set"].get<bool>()) {
            EXPECT_EQ("no", r[5]);
        } else {
            const std::vector<int> setOnly = t["setOnly"];
            EXPECT_EQ(std::set<int>(setOnly.begin(), setOnly.end()), CmdNumbers(r[5])) << r[5];
        }
        std::string groupsText = r[6];
        // The match holds iterators into groupsText, which the lambda captures by reference, so it
        // stays valid after the return for as long as groupsText is unchanged.
        const std::smatch same = [&] {
            std::smatch m;
            std::regex_match(groupsText, m, sameAs);
            return m;
        }();
        // Starts as the type itself, so a reference to an unknown name, or to its own row, leaves
        // the names equal and fails the check below.
        json source = t;
        if (!same.empty()) {
            // "as `batteryadu.ini`": a type read exactly as another one.
            for (const json& other : types)
                if (other["name"] == same[1].str()) source = other;
            ASSERT_NE(source["name"], t["name"]) << groupsText;
            EXPECT_EQ(ListedGroups(source), ListedGroups(t));
            // Numbers start at 1 and rows at 0. This assignment invalidates the match above, so it
            // has to come after its last use. The reference is followed one step only: the row it
            // names must spell out its groups.
            groupsText = rows[static_cast<size_t>(source["number"].get<int>() - 1)][6];
        }
        // A type listed without groups must not have a README cell that opens like one, such as
        // "1-13 (".
        if (t["groups"].empty()) {
            EXPECT_FALSE(std::regex_search(groupsText, std::regex(R"(^\d+(-\d+)? \()"))) << groupsText;
        } else {
            EXPECT_EQ(ListedGroups(t), ReadmeGroups(groupsText)) << groupsText;
        }
    }
}

// The text form shows each type's addresses and usual line settings.
TEST(ListVerb, ShowsAddressesAndLineSettings) {
    const auto run = RunShell(kCli + " list --host " + kHost);
    ASSERT_EQ(0, run.status);
    for (const json& t : Listed()) {
        const std::string range = std::to_string(t["addresses"]["first"].get<int>()) + "-" +
                                  std::to_string(t["addresses"]["last"].get<int>());
        // The leading newline ties the number to the start of a line, and ".*" cannot cross a line
        // end, so all the parts must stand in one row. Dots in the name are escaped to match
        // literally.
        const std::regex row("\n" + std::to_string(t["number"].get<int>()) + " +" +
                             std::regex_replace(t["name"].get<std::string>(), std::regex(R"([.])"), R"(\.)") +
                             " .* " + range + " +" + t["line"]["text"].get<std::string>() + " ");
        EXPECT_TRUE(std::regex_search(run.out, row)) << t["name"] << " " << range;
    }
}

// `signals` places each signal of a table in its group, with the poll
// signal whose answer it is read from.
TEST(SignalsVerb, PlacesEachSignal) {
    // Group 0 stands for a signal that is in no group.
    struct Case {
        const char* table;
        const char* signal;
        int group;
        const char* poll;  // "" when none
        bool setOnly;
    } cases[] = {
        {"upsnxr.ini", "cmd-1", 1, "cmd-1", false},      // a poll signal is read from its own answer
        {"upsnxr.ini", "cmd-41", 3, "cmd-42", false},    // the poll signal is not the first
        {"upsnxr.ini", "cmd-183", 7, "cmd-176", false},
        {"delta.ini", "cmd-3", 1, "cmd-1", false},       // a group of two poll signals
        {"santak_shiwei.ini", "cmd-31", 1, "cmd-11", false},  // stored into the first group, by its SendCmd
        {"batteryadu.ini", "cmd-60", 1, "cmd-59", false},     // served by the poll signal of its SendCmd
        {"daikin.ini", "cmd-9", 0, "", true},            // the set signal is in no group
        {"emerson_cm.ini", "cmd-4", 1, "", false},       // every read sends its own request
        {"batteryadu.ini", "cmd-59", 1, "cmd-59", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.signal);
        const auto run = RunShell(kCli + " signals " + c.table + " --json --host " + kHost);
        ASSERT_EQ(0, run.status) << run.out;
        const json doc = json::parse(run.out);
        ASSERT_FALSE(doc["signals"].empty());
        EXPECT_EQ(c.table, doc["table"].get<std::string>());
        // Without this flag a signal missing from the output would skip every check and pass.
        bool found = false;
        for (const json& s : doc["signals"]) {
            if (s["signal"] != c.signal) continue;
            found = true;
            EXPECT_EQ(c.group, s["group"].get<int>());
            EXPECT_EQ(c.poll, s["poll"].get<std::string>());
            EXPECT_EQ(c.setOnly, s["setOnly"].get<bool>());
            // A signal polls exactly when it is its own poll signal: true for cmd-1 read from
            // cmd-1, false for cmd-41 read from cmd-42. The std::string makes this compare text,
            // not pointers.
            EXPECT_EQ(std::string(c.poll) == c.signal, s["polls"].get<bool>());
            EXPECT_FALSE(s["name"].get<std::string>().empty()) << "the shipped tables name every signal";
        }
        EXPECT_TRUE(found);
    }
}

// Every section of the table is listed, in the text form with its group's class, name and unit.
TEST(SignalsVerb, ListsEverySectionWithNameAndUnit) {
    // This local hides the json alias, which is why the type is written out in full below.
    const auto json = RunShell(kCli + " signals batteryadu.ini --json --host " + kHost);
    const auto text = RunShell(kCli + " signals batteryadu.ini --host " + kHost);
    ASSERT_EQ(0, json.status);
    ASSERT_EQ(0, text.status);
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    const std::string table = FileText(std::string(VARNEX_CONFIG_DIR) + "/batteryadu.ini");
    size_t sections = 0;
    // Counts section headers at the start of a line only; the increment moves past each hit so
    // that the next search finds a new one.
    for (size_t at = 0; (at = table.find("\n[cmd-", at)) != std::string::npos; ++at) ++sections;
    EXPECT_EQ(sections, doc["signals"].size());
    for (const nlohmann::json& s : doc["signals"]) {
        const std::string groupClass = s["class"].get<std::string>();
        EXPECT_TRUE(groupClass == "fast" || groupClass == "slow") << s.dump();
        // The "\\S+" column must be filled but its value is not checked. An empty unit is shown as
        // "-". In the replacements "$&" is the matched character, so "%" becomes "\%" and is taken
        // literally.
        const std::regex row("\n" + s["signal"].get<std::string>() + " +" + std::to_string(s["group"].get<int>()) +
                             " +" + groupClass + " +\\S+ +" + (s["unit"].get<std::string>().empty()
                                  ? std::string("-")
                                  : std::regex_replace(s["unit"].get<std::string>(), std::regex(R"([%.])"), R"(\$&)")) +
                             " +" + std::regex_replace(s["name"].get<std::string>(), std::regex(R"([()+.])"), R"(\$&)"));
        EXPECT_TRUE(std::regex_search(text.out, row)) << s.dump();
    }
}

// The class of a signal's group: upsnxr's ratings and settings are slow, its measurements fast.
TEST(SignalsVerb, ShowsEachGroupsClass) {
    const auto json = RunShell(kCli + " signals upsnxr.ini --json --host " + kHost);
    const auto text = RunShell(kCli + " signals upsnxr.ini --host " + kHost);
    ASSERT_EQ(0, json.status);
    ASSERT_EQ(0, text.status);
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    // Looking up a signal that was not listed yields an empty string, which fails the comparisons
    // below.
    std::map<std::string, std::string> classes;
    for (const nlohmann::json& s : doc["signals"])
        classes[s["signal"].get<std::string>()] = s["class"].get<std::string>();
    EXPECT_EQ(classes["cmd-1"], "fast");
    EXPECT_EQ(classes["cmd-152"], "slow");
    EXPECT_EQ(classes["cmd-164"], "fast") << "the serial number shares its answer with the running hours";
    EXPECT_NE(text.out.find("144-163 slow"), std::string::npos) << text.out;
}

TEST(SignalsVerb, RefusesWhatItCannotList) {
    // A host directory without a config subdirectory, so a valid table name still fails, on the
    // missing file.
    varnex::test::TempDir empty;
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"signals upsnxr --host " + kHost, "\"upsnxr\" is not a device type (did you mean upsnxr.ini?)"},
        {"signals UPSNXR.INI --host " + kHost, "names are case-sensitive: did you mean upsnxr.ini?"},
        {"signals upsnxr.ini --host " + empty.path(), "no command table " + empty.path() + "/config/upsnxr.ini"},
        {"signals", "table is required"},
    };
    for (const Case& c : cases) {
        // Standard error is merged into the output so that the message is found on either stream.
        const auto run = RunShell(kCli + " " + c.args + " 2>&1");
        EXPECT_EQ(2, run.status) << c.args << "\n" << run.out;
        EXPECT_NE(std::string::npos, run.out.find(c.message)) << c.args << "\n" << run.out;
    }
}

}  // namespace
