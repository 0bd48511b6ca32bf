// The shipped battery command tables against the simulated unit: every
// section names a field inside the answer of its own SendCmd, and decodes to
// the value the unit reports; and the sections are laid out so that a host
// reading them in order always decodes from the answer they describe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "codec/CommandTable.h"
#include "codec/FieldView.h"
#include "codec/ValueDecoder.h"
#include "codec/YdtFrame.h"
#include "sim/models/BatteryAduModel.h"
#include "support/ShippedTable.h"
#include "support/SourceRoot.h"
#include "support/YdtText.h"

namespace varnex::sim {
namespace {

constexpr int kSignals = 61;

std::string Section(int n) { return "cmd-" + std::to_string(n); }

CommandEntry Entry(int n, const char* table = "batteryadu.ini") {
    CommandEntry entry;
    ReadCommandEntry(varnex::test::SourceRoot().c_str(), table, Section(n).c_str(), &entry);
    return entry;
}

std::string AnswerFor(BatteryAduModel& model, int address, const char* cid2) {
    return model.Handle(varnex::test::YdtRequest("20", "46", address, cid2, "01")).frame;
}

std::string Decode(const CommandEntry& entry, const std::string& answer) {
    char out[96] = {};
    DecodeValue(entry.szType, FieldView(answer.data(), static_cast<int>(answer.size()), entry.nIndex),
                out, 81, entry.nLen, 0, 0);
    return out;
}

// What each signal must show, from what the unit measures.
float Expected(int n, const BatteryReadings& r) {
    if (n >= 7 && n <= 30) return r.cellVoltage[n - 7];
    if (n >= 31 && n <= 54) return r.cellResistance[n - 31];
    switch (n) {
        case 1: return r.capacity;
        case 2: return r.ambientHigh;
        case 3: return r.stringVoltage;
        case 4: return r.current;
        case 5: return r.ambient;
        case 6: return r.pilot;
        case 55: return BatteryReadings::kCells;
        case 56: return r.stateOfCharge;
        case 57: return r.remaining;
        case 58: return static_cast<float>(r.state);
        case 59: return static_cast<float>(r.stringAlarm);
        case 60: return static_cast<float>(r.ambientAlarm);
        case 61: return r.stringLow;
        default: return NAN;
    }
}

TEST(SimBatteryTable, EverySectionDecodesTheUnitsValue) {
    BatteryAduModel model;
    for (int address : {1, 6, 7, 19, 20}) {
        const BatteryReadings readings = BatteryReadingsOf(address);
        for (int n = 1; n <= kSignals; ++n) {
            SCOPED_TRACE(Section(n) + " address " + std::to_string(address));
            const CommandEntry entry = Entry(n);
            const std::string type = entry.szType;
            ASSERT_TRUE(type == "FLOAT" || type == "BYTE") << type;
            ASSERT_EQ(entry.nLen, type == "FLOAT" ? 8 : 2);
            const std::string answer = AnswerFor(model, address, entry.szSendCmd);
            ASSERT_FALSE(answer.empty()) << entry.szSendCmd;
            // Inside INFO: past the header, before CHKSUM.
            ASSERT_GE(entry.nIndex, 13);
            ASSERT_LE(entry.nIndex + entry.nLen, static_cast<int>(answer.size()) - 5);

            const std::string text = Decode(entry, answer);
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            ASSERT_TRUE(end != text.c_str() && *end == '\0') << text;
            EXPECT_TRUE(std::isfinite(value));
            EXPECT_LT(std::fabs(value), 1000.0);
            EXPECT_NEAR(value, Expected(n, readings), 1e-5) << text;
        }
    }
}

// The unit's story, as the host sees it through the table.
TEST(SimBatteryTable, AddressesTellTheirStory) {
    struct Case {
        int address;
        int signal;
        const char* value;
    };
    const Case cases[] = {
        {1, 1, "100.000000"}, {3, 1, "300.000000"},  // rated capacity
        {1, 58, "0"}, {6, 58, "2"}, {7, 58, "1"},     // float, discharging, equalising
        {1, 59, "0"}, {6, 59, "1"}, {12, 59, "1"},    // string voltage below its limit while discharging
        {18, 60, "0"}, {19, 60, "2"}, {20, 60, "2"},  // ambient above 35 C
        {4, 55, "24"},
    };
    BatteryAduModel model;
    for (const Case& c : cases) {
        const CommandEntry entry = Entry(c.signal);
        EXPECT_EQ(Decode(entry, AnswerFor(model, c.address, entry.szSendCmd)), c.value)
            << Section(c.signal) << " address " << c.address;
    }
    const CommandEntry current = Entry(4);
    EXPECT_LT(std::strtod(Decode(current, AnswerFor(model, 6, current.szSendCmd)).c_str(), nullptr), 0.0);
}

// The driver keeps one answer per address: the poll signals replace it, the
// others decode from it. Read in order (and again, as the next cycle does),
// every signal must find the answer of its own SendCmd held.
TEST(SimBatteryTable, ReadingInOrderAlwaysFindsTheRightAnswer) {
    const std::map<int, bool> polls = {{3, true}, {59, true}, {61, true}};
    std::string held;  // nothing yet: the first read sends its own SendCmd
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int n = 1; n <= kSignals; ++n) {
            const std::string cid2 = Entry(n).szSendCmd;
            if (held.empty() || polls.count(n) != 0) held = cid2;
            EXPECT_EQ(cid2, held) << Section(n) << " in cycle " << cycle + 1;
        }
    }
    EXPECT_EQ(std::string(Entry(3).szSendCmd), BatteryAduModel::kAnalog);
    EXPECT_EQ(std::string(Entry(59).szSendCmd), BatteryAduModel::kAlarms);
    EXPECT_EQ(std::string(Entry(61).szSendCmd), BatteryAduModel::kParameters);
    EXPECT_EQ(std::string(Entry(kSignals + 1).szType), "");
}

TEST(SimBatteryTable, BothNamesShipTheSameTable) {
    const std::string adu = varnex::test::ShippedTableText("batteryadu.ini");
    ASSERT_FALSE(adu.empty());
    EXPECT_EQ(adu, varnex::test::ShippedTableText("Battery.ini"));
}

}  // namespace
}  // namespace varnex::sim
