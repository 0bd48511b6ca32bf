// The shipped command tables of the air-conditioners and of the second
// battery monitor against their simulated units: every section names a field
// inside the answer of its own request and decodes to the value the unit
// reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "codec/CommandTable.h"
#include "codec/FieldView.h"
#include "codec/ValueDecoder.h"
#include "codec/YdtFrame.h"
#include "sim/models/BatteryAdu2000Model.h"
#include "sim/models/DaikinModel.h"
#include "sim/models/DataMate3000Model.h"
#include "sim/models/M84c5zModel.h"
#include "support/ShippedTables.h"

namespace varnex::sim {
namespace {

using varnex::test::ShippedTable;
using varnex::test::ShippedTables;

std::string Decode(const ShippedTable& table, int n, const CommandEntry& entry,
                   const std::string& answer) {
    char out[96] = {};
    const bool bits = table.usesBits(n);
    DecodeValue(entry.szType, FieldView(answer.data(), static_cast<int>(answer.size()), entry.nIndex),
                out, 80, entry.nLen, bits ? entry.nStaBit : 0, bits ? entry.nEndBit : 0);
    return out;
}

TEST(SimAirTables, EverySectionDecodesTheUnitsValue) {
    for (const ShippedTable& table : ShippedTables()) {
        std::unique_ptr<DeviceModel> model = table.makeModel();
        for (int address : {1, 4, 6, 13, 17, 20}) {
            for (int n = 1; n <= table.readSignals; ++n) {
                SCOPED_TRACE(std::string(table.name) + " cmd-" + std::to_string(n) + " address " +
                             std::to_string(address));
                const CommandEntry entry = table.entry(n);
                const std::string answer = model->Handle(table.request(address, entry)).frame;
                ASSERT_GE(answer.size(), 18u);
                EXPECT_EQ(answer.substr(7, 2), "00");
                // Inside INFO: past the header, before CHKSUM.
                ASSERT_GE(entry.nIndex, 13);
                ASSERT_LE(entry.nIndex + entry.nLen, static_cast<int>(answer.size()) - 5);
                EXPECT_EQ(Decode(table, n, entry, answer), table.expected(*model, address, n));
            }
        }
    }
}

TEST(SimAirTables, SetCommandsHaveASectionAndNoField) {
    for (const ShippedTable& table : ShippedTables()) {
        if (table.setSignal == 0) continue;
        const CommandEntry entry = table.entry(table.setSignal);
        EXPECT_STREQ(entry.szSendCmd, "45") << table.name;
        EXPECT_STREQ(entry.szType, "") << table.name;
    }
}

}  // namespace
}  // namespace varnex::sim
