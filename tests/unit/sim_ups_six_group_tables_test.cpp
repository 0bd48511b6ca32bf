// The shipped six-group UPS command tables (Paradigmups.ini, hipulse_u.ini)
// against their simulated units: every section names a field of its group's
// answer, carries Name and Unit, and decodes (with the decoder the driver
// uses) to the value the unit reports; every signal of a group asks for that
// group's CID2, so whichever signal polls fills the group with the right
// answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "codec/CommandTable.h"
#include "codec/FieldView.h"
#include "codec/ValueDecoder.h"
#include "codec/YdtFrame.h"
#include "platform/Profile.h"
#include "sim/Models.h"
#include "sim/models/UpsGroupModel.h"
#include "support/SourceRoot.h"
#include "support/UpsTables.h"
#include "support/YdtText.h"

namespace varnex::sim {
namespace {

struct TableCase : varnex::test::SixGroupTable {
    bool typeFixedByGroup;   // the driver decodes with its group's type, not the table's
};

const TableCase kTables[] = {
    {varnex::test::kParadigmTable, true},
    {varnex::test::kHipulseTable, false},
};

std::string Key(const TableCase& t, int n, const char* key) {
    const std::string path = varnex::test::SourceRoot() + "config/" + t.table;
    char text[128] = {};
    platform::ProfileString(("cmd-" + std::to_string(n)).c_str(), key, "<missing>", text,
                            sizeof text, path.c_str());
    return text;
}

int GroupOfSignal(const TableCase& t, int n) {
    for (int g = 0; g < 6; ++g)
        if (n >= t.groupFirst[g] && n < t.groupFirst[g + 1]) return g;
    return -1;
}

std::unique_ptr<UpsGroupModel> Make(const TableCase& t) {
    std::unique_ptr<DeviceModel> model = CreateModel(t.table);
    return std::unique_ptr<UpsGroupModel>(dynamic_cast<UpsGroupModel*>(model.release()));
}

std::string AnswerFor(UpsGroupModel& model, const TableCase& t, int address, const char* cid2) {
    return model.Handle(varnex::test::YdtRequest(t.ver, "2A", address, cid2, "")).frame;
}

TEST(SimUpsTables, EverySectionDecodesTheUnitsValue) {
    for (const TableCase& t : kTables) {
        auto model = Make(t);
        ASSERT_TRUE(model) << t.table;
        for (int address : {1, 5, 7, 8, 18, 20}) {
            // A fresh unit per address keeps every answer at step 0.
            auto unit = Make(t);
            std::string answers[6];
            for (int g = 0; g < 6; ++g) answers[g] = AnswerFor(*unit, t, address, unit->Group(g).cid2);
            const UpsReadings readings = UpsReadingsOf(address, 0);
            for (int n = 1; n < t.groupFirst[6]; ++n) {
                SCOPED_TRACE(std::string(t.table) + " cmd-" + std::to_string(n) + " address " +
                             std::to_string(address));
                const int g = GroupOfSignal(t, n);
                CommandEntry entry;
                ReadCommandEntry(varnex::test::SourceRoot().c_str(), t.table, ("cmd-" + std::to_string(n)).c_str(),
                                 &entry);
                ASSERT_EQ(std::string(entry.szSendCmd), model->Group(g).cid2);
                // The field of the model's layout that the section names.
                int k = 0;
                while (k < model->Group(g).count && model->FieldIndex(g, k) != entry.nIndex) ++k;
                ASSERT_LT(k, model->Group(g).count) << "Index " << entry.nIndex;
                const UpsField field = model->Group(g).fields[k];
                const UpsQuantityInfo& info = UpsQuantityOf(field.quantity);
                EXPECT_EQ(Key(t, n, "Name"), info.name);
                EXPECT_EQ(Key(t, n, "Unit"), info.unit);
                EXPECT_EQ(std::string(entry.szType), UpsDecoderName(field.encoding));
                EXPECT_EQ(entry.nLen, UpsFieldWidth(field.encoding));
                if (t.typeFixedByGroup) {
                    EXPECT_EQ(std::string(entry.szType), n < t.groupFirst[4] ? "FLOAT" : "BYTE");
                }

                const std::string& answer = answers[g];
                // Inside INFO and inside the part of the answer a driver stores.
                ASSERT_LE(entry.nIndex + entry.nLen, static_cast<int>(answer.size()) - 5);
                ASSERT_LE(entry.nIndex + entry.nLen, 255);
                char out[96] = {};
                const char* type = entry.szType;
                DecodeValue(type, FieldView(answer.data(), static_cast<int>(answer.size()), entry.nIndex),
                            out, 81, entry.nLen, 0, 0);
                char* end = nullptr;
                const double value = std::strtod(out, &end);
                ASSERT_TRUE(end != out && *end == '\0') << out;
                EXPECT_TRUE(std::isfinite(value));
                EXPECT_LT(std::fabs(value), 1000.0) << out;
                const double expected = field.encoding == UpsEncoding::kFloat
                                            ? readings[field.quantity]
                                            : std::lround(readings[field.quantity]);
                EXPECT_NEAR(value, expected, 1e-4) << out;
            }
        }
        EXPECT_EQ(Key(t, t.groupFirst[6], "SendCmd"), "<missing>") << "nothing past the last group";
    }
}

TEST(SimUpsTables, TheHostSeesTheStory) {
    struct Case {
        const char* table;
        int address;
        int signal;
        const char* value;
    };
    const Case cases[] = {
        {"Paradigmups.ini", 1, 62, "0"},  {"Paradigmups.ini", 5, 62, "1"},   // supply mode
        {"Paradigmups.ini", 7, 62, "2"},  {"Paradigmups.ini", 5, 98, "1"},   // on battery
        {"Paradigmups.ini", 20, 99, "1"}, {"Paradigmups.ini", 19, 99, "0"},  // battery low
        {"Paradigmups.ini", 5, 1, "0.000000"},                               // no input
        {"Paradigmups.ini", 3, 53, "300.000000"},                            // rated Ah
        {"hipulse_u.ini", 1, 62, "0"},    {"hipulse_u.ini", 5, 62, "1"},
        {"hipulse_u.ini", 7, 65, "0"},    {"hipulse_u.ini", 7, 66, "1"},     // inverter off, on bypass
        {"hipulse_u.ini", 7, 91, "1"},    {"hipulse_u.ini", 18, 103, "1"},   // inverter fault, hot battery
        {"hipulse_u.ini", 2, 52, "192"},  {"hipulse_u.ini", 2, 53, "200"},   // cells, rated Ah (WORD)
        {"hipulse_u.ini", 1, 57, "50"},   {"hipulse_u.ini", 5, 29, "0.000000"},
    };
    for (const Case& c : cases) {
        const TableCase* t = c.table == std::string(kTables[0].table) ? &kTables[0] : &kTables[1];
        auto unit = Make(*t);
        CommandEntry entry;
        ReadCommandEntry(varnex::test::SourceRoot().c_str(), c.table, ("cmd-" + std::to_string(c.signal)).c_str(), &entry);
        const std::string answer = AnswerFor(*unit, *t, c.address, entry.szSendCmd);
        char out[96] = {};
        DecodeValue(entry.szType, FieldView(answer.data(), static_cast<int>(answer.size()), entry.nIndex),
                    out, 81, entry.nLen, 0, 0);
        EXPECT_STREQ(out, c.value) << c.table << " cmd-" << c.signal << " address " << c.address
                                   << " (" << Key(*t, c.signal, "Name") << ")";
    }
}

}  // namespace
}  // namespace varnex::sim
