// The simulated UPS units of upsuh11.ini, upsuh31.ini and ul33.ini, and the
// quantities they add to the shared readings: each unit answers the CID2s of
// its layout with proper frames at addresses 1 to 20, its values move from
// answer to answer while status and alarms hold, its story by address holds,
// and the frame faults spoil every model's answers as they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/Hex.h"
#include "codec/YdtFrame.h"
#include "sim/Models.h"
#include "sim/models/UL33Model.h"
#include "sim/models/UpsGroupModel.h"
#include "sim/models/UpsUH11Model.h"
#include "sim/models/UpsUH31Model.h"
#include "support/YdtText.h"

namespace varnex::sim {
namespace {

// What one unit is expected to speak and answer. The lengths count INFO characters. Each CID2 is
// looked up through GroupOf, so the list need not follow the model's group numbers.
struct ModelCase {
    const char* table;
    const char* ver;
    const char* info;  // the INFO the unit's requests carry
    // CID2 and its INFO length, as the model's header documents them.
    std::vector<std::pair<const char*, size_t>> answers;
};

// Two positions matter: the first answer of each unit serves as the sample command in the refusal
// and fault tests, and the first unit must stay upsuh11.ini because the polling test pairs it with
// a UpsUH11Model.
const ModelCase kModels[] = {
    {"upsuh11.ini", "21", "",
     {{"41", 146}, {"43", 14}, {"44", 30}, {"E1", 10}, {"E2", 6}, {"E3", 10}}},
    {"upsuh31.ini", "21", "",
     {{"41", 162}, {"43", 16}, {"44", 38}, {"E2", 104}, {"E1", 10}, {"E3", 10}, {"E4", 10}}},
    {"ul33.ini", "17", "01",
     {{"42", 90}, {"E1", 58}, {"E2", 66}, {"E3", 42}, {"E4", 48}, {"E5", 26}, {"43", 24},
      {"E6", 50}, {"44", 62}, {"47", 82}}},
};

// Ownership is released only after the cast has succeeded. When it fails, the base pointer still
// owns the model and destroys it, and the caller gets null.
std::unique_ptr<UpsGroupModel> Create(const ModelCase& c) {
    std::unique_ptr<DeviceModel> model = CreateModel(c.table);
    auto* ups = dynamic_cast<UpsGroupModel*>(model.get());
    if (ups == nullptr) return nullptr;
    model.release();
    return std::unique_ptr<UpsGroupModel>(ups);
}

std::string Request(const ModelCase& c, int address, const std::string& cid2) {
    return varnex::test::YdtRequest(c.ver, "2A", address, cid2.c_str(), c.info);
}

std::string Rtn(const std::string& frame) { return frame.substr(7, 2); }
// Needs a frame of at least 18 characters, 13 before INFO and 5 after it. On a shorter one the
// unsigned subtraction would wrap around.
std::string Info(const std::string& frame) { return frame.substr(13, frame.size() - 18); }

// Checks the envelope common to normal and error answers; RTN and INFO are left to the caller. A
// failed ASSERT ends only this helper, and the calling test runs on.
void ExpectWellFormed(const std::string& frame, const char* ver, int address) {
    ASSERT_GE(frame.size(), 18u);
    EXPECT_EQ(frame.front(), '~');
    EXPECT_EQ(frame.back(), '\r');
    EXPECT_EQ(frame.substr(1, 2), ver);
    EXPECT_EQ(frame.substr(3, 2), ByteHex(address));
    EXPECT_EQ(frame.substr(5, 2), "2A");
    EXPECT_TRUE(ChecksumOk(frame.data(), static_cast<int>(frame.size()))) << frame;
    EXPECT_TRUE(LengthOk(frame.data(), static_cast<int>(frame.size()))) << frame;
    // The last three LENGTH digits give the INFO size in characters, in hex: 146 characters are
    // sent as 092, in a frame of 164. The digit before them, at offset 9, guards the length and is
    // covered by LengthOk.
    EXPECT_EQ(std::stoi(frame.substr(10, 3), nullptr, 16), static_cast<int>(frame.size()) - 18);
}

TEST(SimUpsModels, EveryNameIsRegisteredAsAUpsGroupModel) {
    for (const ModelCase& c : kModels) EXPECT_NE(Create(c), nullptr) << c.table;
}

TEST(SimUpsModels, AnswerEachCommandWithItsDocumentedInfo) {
    for (const ModelCase& c : kModels) {
        auto model = Create(c);
        ASSERT_NE(model, nullptr);
        // Comparing the counts catches a group that was added to a model but not listed here,
        // which the loop below would not notice.
        EXPECT_EQ(static_cast<size_t>(model->GroupCount()), c.answers.size()) << c.table;
        for (const auto& [cid2, length] : c.answers) {
            const int group = model->GroupOf(cid2);
            ASSERT_GE(group, 0) << c.table << " " << cid2;
            for (int address : {1, 5, 7, 20}) {
                SCOPED_TRACE(std::string(c.table) + " " + cid2 + " at " + std::to_string(address));
                // The step has to be read before Handle, which advances it. Info with that step
                // then rebuilds the very answer the poll received.
                const int step = model->Steps(group, address);
                Reply reply = model->Handle(Request(c, address, cid2));
                ExpectWellFormed(reply.frame, c.ver, address);
                EXPECT_EQ(Rtn(reply.frame), "00");
                EXPECT_EQ(Info(reply.frame).size(), length);
                EXPECT_EQ(Info(reply.frame), model->Info(group, address, step));
                EXPECT_EQ(model->Steps(group, address), step + 1);
            }
        }
    }
}

TEST(SimUpsModels, RefuseOtherCommandsAndStaySilentOffTheirAddresses) {
    for (const ModelCase& c : kModels) {
        SCOPED_TRACE(c.table);
        auto model = Create(c);
        ASSERT_NE(model, nullptr);
        Reply unknown = model->Handle(Request(c, 3, "4F"));
        ExpectWellFormed(unknown.frame, c.ver, 3);
        EXPECT_EQ(Rtn(unknown.frame), "04");
        EXPECT_EQ(Info(unknown.frame), "");
        for (int g = 0; g < model->GroupCount(); ++g)
            EXPECT_EQ(model->Steps(g, 3), 0) << "an error answer is not a step";
        // Picks a version the unit does not speak: 17 for the two units that use 21, and 21 for
        // ul33.ini, which uses 17.
        const char* other = std::string(c.ver) == "21" ? "17" : "21";
        char frame[64] = {};
        // Request would fill in the unit's own version, so this frame is built directly. All else
        // in it is valid, which leaves the version as the only cause of the 01.
        int n = BuildYdtRequest(YdtHeader{other, "2A"}, 3, c.answers[0].first, c.info,
                                static_cast<int>(std::string(c.info).size()), frame, sizeof frame);
        EXPECT_EQ(Rtn(model->Handle(std::string(frame, static_cast<size_t>(n))).frame), "01");
        // 0 and 21 lie just outside the valid range, and 255 is the highest address two hex digits
        // can carry.
        for (int address : {0, 21, 255})
            EXPECT_EQ(model->Handle(Request(c, address, c.answers[0].first)).frame, "") << address;
    }
}

TEST(SimUpsModels, ValuesMoveFromPollToPollStatusAndAlarmsHold) {
    for (int address : {1, 5, 7, 20}) {
        const UpsReadings first = UpsReadingsOf(address, 0);
        for (unsigned step = 1; step < 10; ++step) {
            const UpsReadings before = UpsReadingsOf(address, step - 1);
            const UpsReadings now = UpsReadingsOf(address, step);
            SCOPED_TRACE("address " + std::to_string(address) + " step " + std::to_string(step));
            EXPECT_NE(now[kOutVoltA], before[kOutVoltA]);
            EXPECT_NE(now[kLoadB], before[kLoadB]);
            EXPECT_NE(now[kBattVolt], before[kBattVolt]);
            EXPECT_NE(now[kAmbientTemp], before[kAmbientTemp]);
            // Measured from step 0, not from the step before, so a value that crept away slowly
            // would fail too. The extra 1e-4 allows for float rounding.
            EXPECT_NEAR(now[kOutVoltA], first[kOutVoltA], 0.8f + 1e-4f);
            EXPECT_NEAR(now[kLoadA], first[kLoadA], 0.8f + 1e-4f);
            // Relies on the order of the quantities: from kSupplyMode to the end, each must be the
            // same at every step tried. A new quantity that moves between polls belongs before
            // kSupplyMode.
            for (int q = kSupplyMode; q < kUpsQuantityCount; ++q)
                EXPECT_EQ(now.value[q], first.value[q]) << UpsQuantityOf(q).name;
            EXPECT_EQ(now[kRatedKva], first[kRatedKva]);
        }
    }
    // Two polls of the same answer in a row differ, as a refreshed answer must.
    UpsUH11Model model;
    const ModelCase& uh11 = kModels[0];
    // Whole frames are compared, and version, address and command are the same in both, so the
    // difference has to come from the values.
    EXPECT_NE(model.Handle(Request(uh11, 2, "41")).frame, model.Handle(Request(uh11, 2, "41")).frame);
}

TEST(SimUpsModels, AddressesTellTheirStory) {
    struct Case {
        int address;
        int quantity;  // UpsQuantity or UpsAlarm
        float value;
    };
    // Several rows sit on either side of a change: the battery is low at address 20 but not at 15,
    // and hot at 18 but not at 17. The rated Ah repeats after three addresses, with 300 at address
    // 3 and 100 again at 4. Values are compared exactly, which works because these are whole
    // numbers taken at step 0.
    const Case cases[] = {
        {1, kSupplyMode, 0}, {5, kSupplyMode, 1}, {7, kSupplyMode, 2}, {10, kSupplyMode, 1},
        {1, kBattState, 0}, {8, kBattState, 1}, {5, kBattState, 2}, {16, kBattState, 1},
        {5, kInVoltA, 0}, {5, kBypFreq, 0}, {5, kAlarmMainsFailure, 1},
        {1, kAlarmMainsFailure, 0}, {5, kAlarmBypassFailure, 1}, {7, kAlarmBypassFailure, 0},
        {7, kAlarmInverterFault, 1}, {7, kInverterOn, 0}, {7, kStaticSwitchBypass, 1},
        {7, kAlarmBypassActive, 1}, {1, kBypCurA, 0},
        {15, kAlarmBatteryLow, 0}, {20, kAlarmBatteryLow, 1},
        {11, kBattTestRunning, 1}, {12, kBattTestRunning, 0}, {17, kFanRunning, 1},
        {17, kAlarmBatteryTemp, 0}, {18, kAlarmBatteryTemp, 1},
        {1, kRatedAh, 100}, {3, kRatedAh, 300}, {4, kRatedAh, 100}, {5, kRatedKva, 80},
        {2, kBattCells, 192}, {2, kInputBreaker, 1}, {9, kOverloadLimit, 105},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpsReadingsOf(c.address, 0)[c.quantity], c.value)
            << UpsQuantityOf(c.quantity).name << " at " << c.address;
    EXPECT_LT(UpsReadingsOf(5, 0)[kBattCur], 0.0f);
    EXPECT_GT(UpsReadingsOf(1, 0)[kBattCur], 0.0f);
    EXPECT_GT(UpsReadingsOf(7, 0)[kBypCurA], 0.0f) << "the load runs through the bypass";
    EXPECT_FALSE(UpsReadingsOf(1, 0).AnyAlarm());
    EXPECT_TRUE(UpsReadingsOf(5, 0).AnyAlarm());
}

// The quantities some units report in place of their parts agree with them.
TEST(SimUpsModels, TotalsAndLineValuesFollowTheirParts) {
    // The first quantity of a phase triple and of the matching line triple. The loop below adds 0
    // to 2 to each, so the three members of a triple must stay next to each other, in the same
    // order, in the quantity list.
    struct Line {
        int phase, line;
    };
    const Line lines[] = {{kInVoltA, kInLineAB}, {kBypVoltA, kBypLineAB}, {kOutVoltA, kOutLineAB}};
    // The addresses cover normal supply, battery and bypass. Step 3 besides step 0 shows that the
    // derived values follow their parts once these have moved.
    for (int address : {1, 5, 7, 8, 20}) {
        for (int step : {0, 3}) {
            SCOPED_TRACE("address " + std::to_string(address) + " step " + std::to_string(step));
            const UpsReadings r = UpsReadingsOf(address, step);
            for (const Line& l : lines) {
                for (int k = 0; k < 3; ++k) {
                    // Line k lies between phase k and the next one, and the modulo closes the
                    // ring, so k = 2 pairs the third phase with the first. Two phases at 220 V
                    // give 220 * 1.7320508, about 381.05 V; at address 5 the dead input gives 0.
                    const float mean = (r[l.phase + k] + r[l.phase + (k + 1) % 3]) / 2.0f;
                    EXPECT_NEAR(r[l.line + k], mean * 1.7320508f, 0.01f) << UpsQuantityOf(l.line + k).name;
                }
            }
            // The overall load is that of the most heavily loaded phase, not a mean or a sum.
            EXPECT_FLOAT_EQ(r[kOutLoad], std::max(r[kLoadA], std::max(r[kLoadB], r[kLoadC])));
            EXPECT_NEAR(r[kOutKwTotal], r[kOutKwA] + r[kOutKwB] + r[kOutKwC], 1e-3f);
            EXPECT_FLOAT_EQ(r[kDcBus], r[kDcBusPos] + r[kDcBusNeg]);
            EXPECT_NEAR(r[kInPf], (r[kInPfA] + r[kInPfB] + r[kInPfC]) / 3.0f, 1e-5f);
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(r[kBypCurA + k] + r[kInvCurA + k], r[kOutCurA + k])
                    << "the load runs through the inverter or the bypass";
        }
    }
}

TEST(SimUpsModels, FrameFaultsSpoilEveryModelsAnswers) {
    struct FaultCase {
        // Pairs a fault with the marks it must leave. The healthy frame is one step older than the
        // spoiled one, so a check may compare their sizes but not their values.
        const char* what;
        std::function<void(Faults&)> set;
        std::function<void(const std::string& spoiled, const std::string& healthy)> check;
    };
    const FaultCase faults[] = {
        {"silent", [](Faults& f) { f.silent = true; },
         [](const std::string& s, const std::string&) { EXPECT_EQ(s, ""); }},
        {"bad checksum", [](Faults& f) { f.badChecksum = true; },
         [](const std::string& s, const std::string& h) {
             EXPECT_FALSE(ChecksumOk(s.data(), static_cast<int>(s.size())));
             EXPECT_TRUE(LengthOk(s.data(), static_cast<int>(s.size())));
             EXPECT_EQ(s.size(), h.size());
         }},
        {"bad length", [](Faults& f) { f.badLength = true; },
         [](const std::string& s, const std::string&) {
             // The checksum is formed after the length has been spoiled, so it still matches and
             // only the length check can reject the frame.
             EXPECT_FALSE(LengthOk(s.data(), static_cast<int>(s.size())));
             EXPECT_TRUE(ChecksumOk(s.data(), static_cast<int>(s.size())));
         }},
        {"rtn", [](Faults& f) { f.rtn = "E2"; },
         [](const std::string& s, const std::string& h) {
             // Only the code changes: INFO keeps its full size, unlike a real refusal, whose INFO
             // is empty.
             EXPECT_EQ(Rtn(s), "E2");
             EXPECT_EQ(Info(s).size(), Info(h).size());
             EXPECT_TRUE(ChecksumOk(s.data(), static_cast<int>(s.size())));
         }},
    };
    for (const ModelCase& c : kModels) {
        for (const FaultCase& fc : faults) {
            SCOPED_TRACE(std::string(c.table) + " " + fc.what);
            // A new model for each fault keeps settings and step counts from carrying over into
            // the next case.
            auto model = Create(c);
            ASSERT_NE(model, nullptr);
            // Must come before SetFaults, or the reference frame would be spoiled as well.
            const std::string healthy = model->Handle(Request(c, 4, c.answers[0].first)).frame;
            Faults f;
            fc.set(f);
            model->SetFaults(f);
            Reply reply = model->Handle(Request(c, 4, c.answers[0].first));
            fc.check(reply.frame, healthy);
            model->ClearFaults();
            // Shows that clearing takes effect, which matters most after the silent fault, where
            // the answer before it was empty.
            EXPECT_NE(model->Handle(Request(c, 4, c.answers[0].first)).frame, "");
        }
    }
}

}  // namespace
}  // namespace varnex::sim
