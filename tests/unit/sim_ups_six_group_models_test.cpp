// The simulated six-group UPS units (Paradigmups.ini, hipulse_u.ini): every
// CID2 of their layout is answered with a proper frame at every address 1 to
// 20, values move a little from poll to poll while states stay, requests they
// cannot take get the unit's error answer or silence, and the frame faults
// apply to both models.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codec/Hex.h"
#include "codec/YdtFrame.h"
#include "sim/Models.h"
#include "sim/models/ParadigmNxV260Model.h"
#include "sim/models/UpsHipulseModel.h"
#include "support/YdtText.h"

namespace varnex::sim {
namespace {

// The expected shape of one unit's answers, with both arrays indexed by group 0 to 5. Lengths
// count INFO characters, two for DATAFLAG and then the fields: in Paradigmups.ini the 13 fields of
// the first group take 8 characters each, 2 + 104 = 106, and the 12 fields of the fifth take 2
// each, 2 + 24 = 26. A field added to a model's layout changes both numbers here.
struct ModelCase {
    const char* table;
    const char* ver;
    int fieldCounts[6];
    int infoLengths[6];  // DATAFLAG and fields
};

const ModelCase kModels[] = {
    {"Paradigmups.ini", "26", {13, 15, 15, 18, 12, 69}, {106, 122, 122, 146, 26, 140}},
    {"hipulse_u.ini", "11", {14, 14, 16, 17, 13, 60}, {114, 114, 130, 98, 28, 122}},
};

// Takes the pointer out of its base-class owner and wraps it again as UpsGroupModel, whose group
// and step calls the tests need. A model of another type ends up as null, so the first test
// asserts the pointer before it uses it.
std::unique_ptr<UpsGroupModel> Make(const ModelCase& c) {
    std::unique_ptr<DeviceModel> model = CreateModel(c.table);
    return std::unique_ptr<UpsGroupModel>(dynamic_cast<UpsGroupModel*>(model.release()));
}

// Requests carry no INFO. The cid1 default suits both units; only the refusal test passes another
// one.
std::string Request(const char* ver, int address, const std::string& cid2,
                    const char* cid1 = "2A") {
    return varnex::test::YdtRequest(ver, cid1, address, cid2.c_str(), "");
}

// RTN follows '~' and the two-character VER, ADR and CID1 fields, so it sits at offsets 7 and 8.
// substr throws on a string shorter than 7, so an expected empty answer has to be compared before
// this is called.
std::string Rtn(const std::string& f) { return f.substr(7, 2); }
// INFO starts after 13 header characters, and the four checksum digits and the carriage return
// make up the other 5 of the 18. A frame of 124 characters thus yields 106. A shorter or empty
// answer gives an empty string instead of an exception.
std::string Info(const std::string& f) { return f.size() >= 18 ? f.substr(13, f.size() - 18) : ""; }

TEST(SimUpsModels, EveryGroupIsAnsweredAtEveryAddress) {
    for (const ModelCase& c : kModels) {
        auto model = Make(c);
        ASSERT_TRUE(model) << c.table;
        ASSERT_EQ(model->GroupCount(), 6);
        for (int g = 0; g < 6; ++g) {
            EXPECT_EQ(model->Group(g).count, c.fieldCounts[g]) << c.table << " group " << g + 1;
            for (int address = 1; address <= 20; ++address) {
                SCOPED_TRACE(std::string(c.table) + " group " + std::to_string(g + 1) +
                             " address " + std::to_string(address));
                const std::string f = model->Handle(Request(c.ver, address, model->Group(g).cid2)).frame;
                ASSERT_GE(f.size(), 18u);
                // The address is echoed in hex, so address 20 at version 26 must begin "~26142A".
                EXPECT_EQ(f.substr(0, 7), std::string("~") + c.ver + ByteHex(address) + "2A");
                EXPECT_EQ(Rtn(f), "00");
                EXPECT_TRUE(ChecksumOk(f.data(), static_cast<int>(f.size())));
                EXPECT_TRUE(LengthOk(f.data(), static_cast<int>(f.size())));
                EXPECT_EQ(static_cast<int>(Info(f).size()), c.infoLengths[g]);
                EXPECT_EQ(f.back(), '\r');
                // Whole answers fit what the drivers read and store.
                EXPECT_LE(f.size(), 255u);
            }
        }
    }
}

TEST(SimUpsModels, ValuesMoveFromPollToPollStatesStay) {
    for (const ModelCase& c : kModels) {
        auto model = Make(c);
        const std::string input = model->Group(0).cid2, status = model->Group(4).cid2;
        const std::string first = Info(model->Handle(Request(c.ver, 3, input)).frame);
        const std::string second = Info(model->Handle(Request(c.ver, 3, input)).frame);
        EXPECT_NE(first, second) << c.table;
        // Info rebuilds the answer of a given step without counting it: Steps still reports 2
        // after both calls. Counting starts at 0, so the first poll is step 0 and the second step
        // 1.
        EXPECT_EQ(first, model->Info(0, 3, 0));
        EXPECT_EQ(second, model->Info(0, 3, 1));
        EXPECT_EQ(model->Steps(0, 3), 2);
        EXPECT_EQ(model->Steps(0, 4), 0) << "each address counts its own answers";
        // The two requests may run in either order within the macro, which does no harm because
        // their answers must be equal.
        EXPECT_EQ(Info(model->Handle(Request(c.ver, 3, status)).frame),
                  Info(model->Handle(Request(c.ver, 3, status)).frame));
        // A little: the input voltage stays within a volt of its level.
        for (int step = 0; step < 8; ++step)
            EXPECT_NEAR(UpsReadingsOf(3, step)[kInVoltA], UpsReadingsOf(3, 0)[kInVoltA], 1.0f);
    }
}

TEST(SimUpsModels, RefusesWhatTheUnitCannotTake) {
    for (const ModelCase& c : kModels) {
        auto model = Make(c);
        const std::string good = Request(c.ver, 4, "41");
        std::string badSum = good;
        // Changes the last checksum digit, the one before the carriage return. Choosing between
        // '0' and '1' guarantees a different digit that is still valid hex; writing a fixed '0'
        // would leave the frame intact whenever the digit was '0' already.
        badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
        struct Case {
            std::string request;
            const char* rtn;  // nullptr: no answer
        };
        // A readable frame for this unit gets an error code: 04 for an unknown CID2 or a foreign
        // CID1, 01 for another version, 02 for a wrong checksum. Addresses just outside 1 to 20
        // and a frame without its carriage return get silence.
        const Case cases[] = {
            {Request(c.ver, 4, "4F"), "04"},       {Request(c.ver, 4, "42"), "04"},
            {Request("20", 4, "41"), "01"},        {Request(c.ver, 4, "41", "46"), "04"},
            {badSum, "02"},                        {Request(c.ver, 0, "41"), nullptr},
            {Request(c.ver, 21, "41"), nullptr},   {good.substr(0, good.size() - 1), nullptr},
        };
        for (const Case& k : cases) {
            const std::string f = model->Handle(k.request).frame;
            // Silence is tested first because Rtn would throw on the empty string.
            if (k.rtn == nullptr) {
                EXPECT_EQ(f, "") << c.table << " " << k.request;
            } else {
                EXPECT_EQ(Rtn(f), k.rtn) << c.table << " " << k.request;
                EXPECT_EQ(Info(f), "");
            }
        }
    }
}

TEST(SimUpsModels, FrameFaultsApplyToEveryModel) {
    for (const ModelCase& c : kModels) {
        auto model = Make(c);
        const std::string request = Request(c.ver, 2, model->Group(5).cid2);
        Faults silent, badSum, badLength, rtn, late;
        silent.silent = true;
        badSum.badChecksum = true;
        badLength.badLength = true;
        rtn.rtn = "16";
        late.delayMs = 30;
        late.pieceSize = 9;

        model->SetFaults(silent);
        EXPECT_EQ(model->Handle(request).frame, "") << c.table;
        model->SetFaults(badSum);
        std::string f = model->Handle(request).frame;
        EXPECT_FALSE(ChecksumOk(f.data(), static_cast<int>(f.size()))) << c.table;
        EXPECT_TRUE(LengthOk(f.data(), static_cast<int>(f.size())));
        // Each SetFaults call replaces the shared faults as a whole. The checksum holds again here
        // although the previous call spoiled it, and it is computed over the wrong LENGTH, so that
        // only the length check fails.
        model->SetFaults(badLength);
        f = model->Handle(request).frame;
        EXPECT_FALSE(LengthOk(f.data(), static_cast<int>(f.size()))) << c.table;
        EXPECT_TRUE(ChecksumOk(f.data(), static_cast<int>(f.size())));
        model->SetFaults(rtn);
        f = model->Handle(request).frame;
        EXPECT_EQ(Rtn(f), "16") << c.table;
        EXPECT_EQ(Info(f).size(), static_cast<size_t>(c.infoLengths[5]));
        // The shared RTN of 16 is deliberately still set, so the 00 from address 7 can only come
        // from that address having its own faults.
        model->SetFaults(7, late);
        Reply reply = model->Handle(Request(c.ver, 7, model->Group(5).cid2));
        EXPECT_EQ(reply.faults.delayMs, 30);
        EXPECT_EQ(reply.faults.pieceSize, 9);
        EXPECT_EQ(Rtn(reply.frame), "00") << "faults of one address replace the shared ones there";
        model->ClearFaults();
        f = model->Handle(request).frame;
        EXPECT_EQ(Rtn(f), "00");
        EXPECT_TRUE(ChecksumOk(f.data(), static_cast<int>(f.size())));
    }
}

TEST(SimUpsModels, TheUnitsTellTheirStory) {
    // Mains failure at 5, inverter fault at 7, hot battery from 18, normal elsewhere.
    const UpsReadings normal = UpsReadingsOf(1, 0), onBattery = UpsReadingsOf(5, 0),
                      bypass = UpsReadingsOf(7, 0), hot = UpsReadingsOf(20, 0);
    EXPECT_EQ(normal[kSupplyMode], 0.0f);
    EXPECT_FALSE(normal.AnyAlarm());
    // Line voltage follows from the phases: 220 V times the square root of 3 is about 381 V.
    EXPECT_NEAR(normal[kInLineAB], 381.0f, 3.0f);
    // The sign of the battery current gives its direction: positive here on mains, negative below
    // while the battery carries the load.
    EXPECT_GT(normal[kBattCur], 0.0f);
    EXPECT_EQ(onBattery[kSupplyMode], 1.0f);
    EXPECT_EQ(onBattery[kInVoltA], 0.0f);
    EXPECT_LT(onBattery[kBattCur], 0.0f);
    EXPECT_EQ(onBattery[kAlarmOnBattery], 1.0f);
    EXPECT_EQ(onBattery[kAlarmBatteryLow], 0.0f);
    EXPECT_EQ(bypass[kSupplyMode], 2.0f);
    EXPECT_EQ(bypass[kInvVoltA], 0.0f);
    // With the inverter at 0 V the output is still live, since the bypass feeds it.
    EXPECT_GT(bypass[kOutVoltA], 200.0f);
    EXPECT_EQ(bypass[kAlarmInverterFault], 1.0f);
    EXPECT_EQ(hot[kAlarmBatteryTemp], 1.0f);
    EXPECT_EQ(hot[kAlarmBatteryLow], 1.0f) << "address 20 is on battery with 20 % left";
    EXPECT_EQ(hot[kAlarmSummary], 1.0f);
    EXPECT_GT(hot[kBattTemp], 35.0f);
    // Address 17 is the last one before the hot batteries, so this pins the boundary from below.
    EXPECT_LT(UpsReadingsOf(17, 2)[kBattTemp], 35.0f);
    for (int address = 1; address <= 20; ++address) {
        // Using the address as the step too covers twenty different steps in one loop, not just
        // the starting values.
        const UpsReadings r = UpsReadingsOf(address, address);
        EXPECT_GT(r[kLoadA], 20.0f);
        EXPECT_LT(r[kLoadA], 100.0f);
        EXPECT_NEAR(r[kOutFreq], 50.0f, 0.05f);
        EXPECT_GT(r[kBattRemain], 0.0f);
    }
}

}  // namespace
}  // namespace varnex::sim
