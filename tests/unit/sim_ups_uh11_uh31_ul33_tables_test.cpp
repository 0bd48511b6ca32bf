// The shipped upsuh11.ini, upsuh31.ini and ul33.ini tables against their
// simulated units: every signal of every answer group has a section with Name
// and Unit, names a quantity of its group's answer, points at that quantity's
// field with the right decoder, and decodes to a plausible value the unit
// reports; every signal of a group asks for the group's answer, and nothing
// lies outside the groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/CommandTable.h"
#include "codec/FieldView.h"
#include "codec/ValueDecoder.h"
#include "codec/YdtFrame.h"
#include "platform/Profile.h"
#include "sim/models/UL33Model.h"
#include "sim/models/UpsGroupModel.h"
#include "sim/models/UpsUH11Model.h"
#include "sim/models/UpsUH31Model.h"
#include "support/SourceRoot.h"
#include "support/YdtText.h"

namespace varnex::sim {
namespace {

// Walks the shipped tables signal by signal and holds them against the simulated models that
// answer for them. kTables pairs a table with a factory for its model and with the signal ranges,
// both ends included, that share one answer. A signal's SendCmd leads to a group of the model, its
// Name to a field of that group's layout, and the field's quantity to the expected unit, position,
// width, decoder and reading. Table reader, request handling and decoder then run together, and
// the decoded text is compared with what the model reports for that address.
struct Group {
    int first, last;
};

// create hands the caller a new unit on each call, so no state need pass from one check to the
// next. ver and info go into the request: the ul33.ini row sends 01 as INFO, the other two send
// none.
struct TableCase {
    const char* table;
    const char* ver;
    const char* info;
    std::unique_ptr<UpsGroupModel> (*create)();
    std::vector<Group> groups;  // the driver's answer groups
    int highest;                // no section above this signal
};

template <class M>
std::unique_ptr<UpsGroupModel> Make() {
    return std::make_unique<M>();
}

// Groups must not overlap but need not follow signal order: the upsuh31.ini row has 73 before 46
// to 59. Its ranges leave 60 to 72 in no group, and the second test requires those sections to
// have no Name.
const TableCase kTables[] = {
    {"upsuh11.ini", "21", "", Make<UpsUH11Model>,
     {{1, 18}, {19, 24}, {25, 38}, {39, 39}, {40, 40}, {41, 41}}, 41},
    {"upsuh31.ini", "21", "", Make<UpsUH31Model>,
     {{1, 20}, {21, 27}, {28, 45}, {73, 73}, {46, 59}, {74, 74}, {75, 75}}, 75},
    {"ul33.ini", "17", "01", Make<UL33Model>,
     {{1, 11}, {12, 18}, {19, 26}, {27, 31}, {32, 38}, {39, 41}, {42, 52}, {53, 58}, {59, 88},
      {89, 98}},
     98},
};

std::string Section(int n) { return "cmd-" + std::to_string(n); }

// The default \x01 tells a missing key from one that is present but empty. With an empty default,
// a section lacking Unit would pass for a quantity that has no unit.
std::string Key(const TableCase& t, int n, const char* key) {
    char buffer[128] = {};
    const std::string path = varnex::test::SourceRoot() + "config/" + t.table;
    platform::ProfileString(Section(n).c_str(), key, "\x01", buffer, sizeof buffer, path.c_str());
    return buffer;
}

CommandEntry Entry(const TableCase& t, int n) {
    CommandEntry entry;
    ReadCommandEntry(varnex::test::SourceRoot().c_str(), t.table, Section(n).c_str(), &entry);
    return entry;
}

// cid2 is the signal's own SendCmd, so the frame under test is the one the table would really ask
// for.
std::string Answer(const TableCase& t, UpsGroupModel& model, int address, const std::string& cid2) {
    return model.Handle(varnex::test::YdtRequest(t.ver, "2A", address, cid2.c_str(), t.info)).frame;
}

std::string Decode(const CommandEntry& entry, const std::string& answer) {
    // Zero-filled, so a decoder that writes nothing leaves an empty text, which the strtod check
    // in the first test refuses.
    char out[96] = {};
    DecodeValue(entry.szType, FieldView(answer.data(), static_cast<int>(answer.size()), entry.nIndex),
                out, 81, entry.nLen, 0, 0);
    return out;
}

// The field of a group's layout whose quantity has this name, or -1.
int FieldNamed(const UpsGroupLayout& layout, const std::string& name) {
    // The first match wins, so a second field of the same name in one layout would not be found.
    for (int k = 0; k < layout.count; ++k)
        if (name == UpsQuantityOf(layout.fields[k].quantity).name) return k;
    return -1;
}

// What a reading of this unit may plausibly be.
void ExpectPlausible(int quantity, double value) {
    struct Range {
        double low, high;
    };
    const std::map<std::string, Range> ranges = {
        {"V", {0, 480}},  {"A", {-200, 300}}, {"Hz", {0, 60}},   {"%", {0, 150}},
        {"C", {0, 80}},   {"kW", {0, 100}},   {"kVA", {0, 100}}, {"min", {0, 999}},
        {"Ah", {1, 1000}}, {"", {0, 1}},
    };
    const std::string unit = UpsQuantityOf(quantity).unit;
    Range range{0, 0};
    // Cell counts and the two code quantities are taken out before the lookup, since their limits
    // do not follow from their unit.
    if (quantity == kBattCells) {
        range = {1, 255};
    } else if (quantity == kSupplyMode || quantity == kBattState) {
        range = {0, 2};  // codes
    } else {
        auto found = ranges.find(unit);
        // A unit that is not in the map fails here and leaves this helper alone; the caller's loop
        // goes on with the next signal.
        ASSERT_NE(found, ranges.end()) << "unit " << unit;
        range = found->second;  // flags, alarms and power factors from 0 to 1
    }
    EXPECT_GE(value, range.low) << UpsQuantityOf(quantity).name;
    EXPECT_LE(value, range.high) << UpsQuantityOf(quantity).name;
}

TEST(SimUpsTables, EverySignalReadsItsQuantityFromTheUnit) {
    for (const TableCase& t : kTables) {
        // This instance serves for its layouts alone; the answers come from the fresh unit made
        // further down.
        auto model = t.create();
        for (int address : {1, 3, 5, 7, 17, 20}) {
            const UpsReadings readings = UpsReadingsOf(address, 0);
            for (const Group& g : t.groups) {
                for (int n = g.first; n <= g.last; ++n) {
                    SCOPED_TRACE(std::string(t.table) + " " + Section(n) + " at " +
                                 std::to_string(address));
                    const CommandEntry entry = Entry(t, n);
                    const int group = model->GroupOf(entry.szSendCmd);
                    // An ASSERT ends the whole test, because the steps after it use its result: a
                    // group or field of -1 would index outside the layout. The EXPECT checks
                    // record a mismatch and go on.
                    ASSERT_GE(group, 0) << "SendCmd " << entry.szSendCmd;
                    const std::string name = Key(t, n, "Name");
                    const int k = FieldNamed(model->Group(group), name);
                    ASSERT_GE(k, 0) << "Name " << name;
                    const UpsField field = model->Group(group).fields[k];
                    const int q = field.quantity;
                    EXPECT_EQ(Key(t, n, "Unit"), UpsQuantityOf(q).unit);
                    // Index counts from the first character of the frame, so the 13 characters of
                    // ~, version, address, CID1, return code and length come before any INFO.
                    EXPECT_EQ(entry.nIndex, model->FieldIndex(group, k));
                    EXPECT_EQ(entry.nLen, UpsFieldWidth(field.encoding));
                    const std::string type = entry.szType;
                    // A one-byte field may be read whole or as a bit, so two types are accepted;
                    // any other encoding allows exactly one decoder name.
                    if (field.encoding == UpsEncoding::kByte) {
                        EXPECT_TRUE(type == "BYTE" || type == "BIT") << type;
                    } else {
                        EXPECT_EQ(type, UpsDecoderName(field.encoding));
                    }
                    // A fresh unit per answer, so the readings are those of step 0.
                    auto unit = t.create();
                    const std::string answer = Answer(t, *unit, address, entry.szSendCmd);
                    // The last 5 characters are the four checksum digits and the CR, and a field
                    // must end before them: in an answer of 40 characters, Index + Len may reach
                    // 35 at most.
                    ASSERT_LE(entry.nIndex + entry.nLen, static_cast<int>(answer.size()) - 5);
                    const std::string text = Decode(entry, answer);
                    char* end = nullptr;
                    const double value = std::strtod(text.c_str(), &end);
                    ASSERT_TRUE(end != text.c_str() && *end == '\0') << text;
                    // Encodings other than float carry whole numbers, so a reading of 219.6 is
                    // expected back as 220. The tolerance then just absorbs the decimal text of a
                    // float.
                    const double expected = field.encoding == UpsEncoding::kFloat
                                                ? readings[q]
                                                : std::lround(readings[q]);
                    EXPECT_NEAR(value, expected, 1e-3) << name << " = " << text;
                    ExpectPlausible(q, value);
                }
            }
        }
    }
}

TEST(SimUpsTables, EachGroupAsksForOneAnswerAndNothingLiesOutside) {
    for (const TableCase& t : kTables) {
        SCOPED_TRACE(t.table);
        std::map<int, bool> inGroup;
        std::map<std::string, int> groupOfCommand;
        for (size_t g = 0; g < t.groups.size(); ++g) {
            // The first signal sets the command that the rest must repeat. One stored answer
            // serves a whole group, so a member with another command would be decoded from the
            // wrong frame.
            const std::string cid2 = Entry(t, t.groups[g].first).szSendCmd;
            EXPECT_EQ(groupOfCommand.count(cid2), 0u) << "two groups ask for " << cid2;
            groupOfCommand[cid2] = static_cast<int>(g);
            for (int n = t.groups[g].first; n <= t.groups[g].last; ++n) {
                inGroup[n] = true;
                EXPECT_EQ(Entry(t, n).szSendCmd, cid2) << Section(n);
            }
        }
        // No section for a signal of no group (the gap included) nor past the last.
        for (int n = 1; n <= t.highest + 5; ++n) {
            // The loop runs five signals past the highest: for ul33.ini it ends at 103, and 99 to
            // 103 must have no Name.
            if (inGroup.count(n) == 0) {
                EXPECT_EQ(Key(t, n, "Name"), "\x01") << Section(n);
            }
        }
        // The names are unique within a table.
        std::map<std::string, int> names;
        for (int n = 1; n <= t.highest; ++n) {
            if (inGroup.count(n) != 0) {
                // The postfix increment gives the count before this signal: 0 for a new name, 1
                // for its second use. Two sections with one name could otherwise match the same
                // field in the first test and leave another quantity unread.
                EXPECT_EQ(names[Key(t, n, "Name")]++, 0) << Section(n);
            }
        }
    }
}

// Comparing text and not numbers also pins the format: a float comes out with six decimals, as
// 80.000000, and a whole number as plain digits, as 192. The address selects the story: signal 19
// of upsuh11.ini gives 0, 1 and 2 at addresses 1, 5 and 7.
TEST(SimUpsTables, UnitsTellTheirStoryThroughTheTable) {
    struct Case {
        const char* table;
        int signal;
        int address;
        const char* value;
    };
    const Case cases[] = {
        {"upsuh11.ini", 19, 1, "0"}, {"upsuh11.ini", 19, 5, "1"}, {"upsuh11.ini", 19, 7, "2"},
        {"upsuh11.ini", 25, 5, "1"}, {"upsuh11.ini", 25, 1, "0"}, {"upsuh11.ini", 35, 7, "1"},
        {"upsuh11.ini", 1, 5, "0.000000"}, {"upsuh11.ini", 24, 11, "1"},
        {"upsuh31.ini", 22, 8, "1"}, {"upsuh31.ini", 22, 3, "0"}, {"upsuh31.ini", 74, 4, "80.000000"},
        {"upsuh31.ini", 55, 2, "192"}, {"upsuh31.ini", 39, 7, "1"}, {"upsuh31.ini", 37, 20, "1"},
        {"ul33.ini", 42, 10, "1"}, {"ul33.ini", 67, 20, "1"}, {"ul33.ini", 67, 15, "0"},
        {"ul33.ini", 47, 11, "1"}, {"ul33.ini", 89, 1, "380.000000"},
        {"ul33.ini", 71, 18, "1"}, {"ul33.ini", 71, 17, "0"}, {"ul33.ini", 37, 9, "192"},
    };
    for (const Case& c : cases) {
        for (const TableCase& t : kTables) {
            if (std::string(t.table) != c.table) continue;
            auto model = t.create();
            const CommandEntry entry = Entry(t, c.signal);
            EXPECT_EQ(Decode(entry, Answer(t, *model, c.address, entry.szSendCmd)), c.value)
                << c.table << " " << Section(c.signal) << " at " << c.address;
        }
    }
}

}  // namespace
}  // namespace varnex::sim
