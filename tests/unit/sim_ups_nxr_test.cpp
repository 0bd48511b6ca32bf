// The simulated upsnxr.ini UPS and its shipped command table: the unit answers
// every CID2 of the table at every address with proper frames, its values move
// a little from answer to answer, and every section of the table names a field
// of its own group's answer that decodes to the value the unit reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "codec/CommandTable.h"
#include "codec/FieldView.h"
#include "codec/Hex.h"
#include "codec/ValueDecoder.h"
#include "codec/YdtFrame.h"
#include "drivers/UpsNxr.h"
#include "platform/Profile.h"
#include "sim/models/UpsNxrModel.h"
#include "support/DriverGroups.h"
#include "support/SourceRoot.h"
#include "support/YdtText.h"

namespace varnex::sim {
namespace {

// The number of the last section; the table is checked to have none after it.
constexpr int kSignals = 183;
const char* const kCid2s[] = {"41", "E1", "44", "43", "E2", "E3", "E7"};
// The driver's groups: first and last signal, and the poll signal.
using Group = test::GroupSpan;
// The spans come from the driver's own profile, so a change to its groups is tested against the
// table without a second list to keep up to date.
const std::vector<Group> kGroups = test::GroupSpansOf(CUpsNxr::Profile());

std::string TablePath() { return varnex::test::SourceRoot() + "config/upsnxr.ini"; }
std::string Section(int n) { return "cmd-" + std::to_string(n); }

CommandEntry Entry(int n) {
    CommandEntry entry;
    ReadCommandEntry(varnex::test::SourceRoot().c_str(), "upsnxr.ini", Section(n).c_str(), &entry);
    return entry;
}

// The default "\x01" tells a missing key from one that is there but empty: an empty Unit comes
// back as "", a missing one as "\x01".
std::string Key(int n, const char* key) {
    char buffer[128] = {};
    platform::ProfileString(Section(n).c_str(), key, "\x01", buffer, sizeof buffer,
                            TablePath().c_str());
    return buffer;
}

// Version "10" and CID1 "2A" are fixed here; the wrong-version case has to build its request by
// hand.
std::string Request(int address, const std::string& cid2, const std::string& info) {
    return varnex::test::YdtRequest("10", "2A", address, cid2.c_str(), info);
}
// RequestInfoOf supplies the INFO that this CID2 needs, since the unit refuses a command with the
// wrong one. Each answer moves the unit at that address one step on.
std::string Ask(UpsNxrModel& model, int address, const std::string& cid2) {
    return model.Handle(Request(address, cid2, UpsNxrModel::RequestInfoOf(cid2))).frame;
}

std::string Decode(const CommandEntry& entry, const std::string& answer) {
    char out[96] = {};
    DecodeValue(entry.szType, FieldView(answer.data(), static_cast<int>(answer.size()), entry.nIndex),
                out, 81, entry.nLen, 0, 0);
    return out;
}

TEST(SimUpsNxrModel, AnswersEveryCommandAtEveryAddress) {
    UpsNxrModel model;
    for (int address = 1; address <= 20; ++address) {
        for (const char* cid2 : kCid2s) {
            SCOPED_TRACE(std::string(cid2) + " at " + std::to_string(address));
            const std::string frame = Ask(model, address, cid2);
            // 18 is the length of a frame without INFO: 13 characters before it, then four of
            // checksum and the carriage return.
            ASSERT_GE(frame.size(), 18u);
            EXPECT_LE(frame.size(), 218u) << "the driver reads at most 218 bytes";
            EXPECT_EQ(frame.substr(0, 7), "~10" + ByteHex(address) + "2A");
            EXPECT_EQ(frame.substr(7, 2), "00");
            const int n = static_cast<int>(frame.size());
            EXPECT_TRUE(ChecksumOk(frame.data(), n));
            EXPECT_TRUE(LengthOk(frame.data(), n));
            // The length field starts at 9 with its own check digit, and the three hex digits
            // after it count the INFO characters, so they have to equal the frame's length less
            // 18.
            EXPECT_EQ(std::stoi(frame.substr(10, 3), nullptr, 16), n - 18);
            // Steps has already counted this answer, so the values in it are those of one step
            // less: the first answer at an address leaves Steps at 1 and shows step 0.
            EXPECT_EQ(frame.substr(13, n - 18),
                      UpsNxrModel::InfoOf(cid2, address, model.Steps(address) - 1));
        }
    }
    // One answer for each of the seven commands: the answers given at the other addresses do not
    // count here.
    EXPECT_EQ(7, model.Steps(1));
}

TEST(SimUpsNxrModel, RefusesWhatItCannotTake) {
    UpsNxrModel model;
    struct Case {
        const char* what;
        std::string request;
        std::string answerRtn;  // "" for silence
    } cases[] = {
        {"address 0", Request(0, "41", "00"), ""},
        {"address 21", Request(21, "41", "00"), ""},
        {"unknown CID2", Request(1, "42", "00"), "04"},
        {"41 without its INFO", Request(1, "41", ""), "06"},
        {"E7 with the INFO of 41", Request(1, "E7", "00"), "06"},
        {"43 with an INFO", Request(1, "43", "00"), "06"},
        {"wrong version", [] {
             // The builder is called directly because Request has no way to give another version
             // than "10". The 2 is the length of the INFO "00".
             char f[64] = {};
             int n = BuildYdtRequest(YdtHeader{"20", "2A"}, 1, "41", "00", 2, f, sizeof f);
             return std::string(f, static_cast<size_t>(n));
         }(), "01"},
    };
    for (const Case& c : cases) {
        const std::string frame = model.Handle(c.request).frame;
        if (c.answerRtn.empty()) {
            // An address where no unit lives gets silence; the other refusals are answered with a
            // code, as no one else would report them.
            EXPECT_TRUE(frame.empty()) << c.what;
        } else {
            ASSERT_GE(frame.size(), 18u) << c.what;
            EXPECT_EQ(c.answerRtn, frame.substr(7, 2)) << c.what;
            EXPECT_EQ(18u, frame.size()) << "error answers carry no INFO: " << c.what;
        }
    }
    EXPECT_EQ(0, model.Steps(1)) << "refused requests are no answers";
}

TEST(SimUpsNxrModel, ValuesMoveALittleFromAnswerToAnswer) {
    std::set<std::string> analog;
    for (int step = 0; step < 10; ++step) {
        const auto fields = UpsNxrModel::FieldsOf("41", 3, step);
        const auto first = UpsNxrModel::FieldsOf("41", 3, 0);
        analog.insert(UpsNxrModel::InfoOf("41", 3, step));
        // Each field may move by 1 percent of its first value plus 0.05, so 220 may move by 2.25,
        // while a field that starts at 0 still has 0.05 to move in.
        for (size_t k = 0; k < fields.size(); ++k)
            EXPECT_NEAR(fields[k].value, first[k].value, 0.01 * std::fabs(first[k].value) + 0.05)
                << fields[k].name << " step " << step;
    }
    // The set keeps only different texts, so ten steps have to give at least three distinct
    // answers.
    EXPECT_GE(analog.size(), 3u) << "the analog answer changes from poll to poll";
    EXPECT_LT(UpsNxrModel::FieldsOf("E3", 3, 0)[2].value, UpsNxrModel::FieldsOf("E3", 3, 9)[2].value)
        << "running hours grow";
}

TEST(SimUpsNxrModel, FrameFaultsApply) {
    UpsNxrModel model;
    Faults faults;
    faults.badChecksum = true;
    model.SetFaults(4, faults);
    std::string frame = Ask(model, 4, "44");
    EXPECT_FALSE(ChecksumOk(frame.data(), static_cast<int>(frame.size())));
    // The faults are reset first; otherwise the bad checksum would still be set, and the checksum
    // test below would fail.
    faults = Faults{};
    faults.rtn = "10";
    model.SetFaults(4, faults);
    frame = Ask(model, 4, "44");
    EXPECT_EQ("10", frame.substr(7, 2));
    // A return code put in by a fault is part of a proper frame: the checksum is made over the
    // changed code.
    EXPECT_TRUE(ChecksumOk(frame.data(), static_cast<int>(frame.size())));
    frame = Ask(model, 5, "44");
    EXPECT_EQ("00", frame.substr(7, 2)) << "faults for address 4 only";
}

// What the unit at an address shows, through the table.
TEST(SimUpsNxrModel, AddressesTellTheirStory) {
    struct Case {
        int address;
        int signal;
        const char* value;
    } cases[] = {
        {1, 128, "0"},  {6, 128, "2"},  {7, 128, "1"},    // supply mode
        {1, 69, "0"},   {6, 69, "1"},   {12, 69, "1"},    // battery discharging
        {7, 61, "1"},   {14, 61, "1"},  {1, 61, "0"},     // inverter fault on bypass
        {18, 74, "0"},  {19, 74, "1"},  {20, 74, "1"},    // ambient over temperature
        {5, 172, "9"},  {5, 96, "1"},   {5, 97, "1"},     // module 3 down: fan, link
        {5, 93, "0"},   {4, 96, "0"},
        {4, 40, "1"},   {1, 40, "0"},   {6, 40, "2"},     // battery state
        {3, 144, "60.000000"},                            // rated capacity
        {2, 164, "202612002222"},   {2, 165, "0312"},
    };
    // One model serves all the cases, and each question moves its unit on, so address 5 is at a
    // later step each time. The values listed have to be ones that do not change with the step.
    UpsNxrModel model;
    for (const Case& c : cases) {
        // The case names only a signal; its section supplies the command to send and the place,
        // length and type to decode.
        const CommandEntry entry = Entry(c.signal);
        EXPECT_EQ(c.value, Decode(entry, Ask(model, c.address, entry.szSendCmd)))
            << Section(c.signal) << " at " << c.address;
    }
}

TEST(SimUpsNxrTable, EverySectionNamesAFieldOfItsGroupsAnswer) {
    for (const Group& g : kGroups) {
        // The group's command is taken from its first section, and each other section is then held
        // to it.
        const std::string cid2 = Entry(g.first).szSendCmd;
        ASSERT_EQ(g.first, UpsNxrModel::FirstSignalOf(cid2)) << cid2;
        for (int address : {1, 6, 7, 20}) {
            const std::vector<NxrField> fields = UpsNxrModel::FieldsOf(cid2, address, 0);
            // The unit has to have one field for each signal of the span, which is what lets a
            // signal be matched to its field by n - g.first.
            ASSERT_EQ(static_cast<size_t>(g.last - g.first + 1), fields.size()) << cid2;
            const std::string answer = BuildYdtAnswer(
                "10", address, "2A", "00", UpsNxrModel::InfoOf(cid2, address, 0));
            // INFO starts at character 13, and the fields start after the prefix that some answers
            // may carry. The index then grows by each field's length, so the sections have to
            // follow each other without gap or overlap: after a field of length 4 at 15, the next
            // has to be at 19.
            int index = 13 + static_cast<int>(UpsNxrModel::PrefixOf(cid2).size());
            for (int n = g.first; n <= g.last; ++n) {
                SCOPED_TRACE(Section(n) + " at " + std::to_string(address));
                const NxrField& field = fields[static_cast<size_t>(n - g.first)];
                const CommandEntry entry = Entry(n);
                EXPECT_EQ(cid2, entry.szSendCmd);
                EXPECT_EQ(field.Type(), std::string(entry.szType));
                EXPECT_EQ(index, entry.nIndex);
                EXPECT_EQ(field.Length(), entry.nLen);
                // The last five characters are the checksum and the carriage return, and a field
                // may not reach into them. In a frame of 218 characters it has to end by 213.
                EXPECT_LE(entry.nIndex + entry.nLen, static_cast<int>(answer.size()) - 5);
                EXPECT_EQ(field.name, Key(n, "Name"));
                EXPECT_EQ(field.unit, Key(n, "Unit"));
                index += field.Length();

                const std::string text = Decode(entry, answer);
                if (field.kind == NxrField::kText) {
                    EXPECT_EQ(field.text, text);
                } else {
                    char* end = nullptr;
                    const double value = std::strtod(text.c_str(), &end);
                    // The whole text has to be a number: the first part refuses an empty text, the
                    // second anything left after the digits.
                    ASSERT_TRUE(end != text.c_str() && *end == '\0') << text;
                    // The value passed through the frame and a printed decimal, so it may differ
                    // by a millionth of itself plus a millionth; 60 may be off by 0.000061.
                    EXPECT_NEAR(field.value, value, 1e-6 * std::fabs(field.value) + 1e-6) << text;
                    EXPECT_LT(text.size(), 80u);
                }
            }
        }
    }
    EXPECT_EQ("\x01", Key(kSignals + 1, "Name")) << "no section past the last signal";
}

// Read in order, cycle after cycle, every signal finds its own group's
// answer held: the group's first read polls while it is empty, and every
// section of a group carries the group's CID2.
TEST(SimUpsNxrTable, ReadingInOrderAlwaysFindsTheRightAnswer) {
    // The arrays and loops below count on seven groups, so another number has to stop the test
    // before kGroups is indexed.
    ASSERT_EQ(7u, kGroups.size());
    // The slots hold the CID2 that was polled, which stands for the answer the driver would have.
    std::string held[7];
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int gi = 0; gi < 7; ++gi) {
            const Group& g = kGroups[gi];
            for (int n = g.first; n <= g.last; ++n) {
                const std::string cid2 = Entry(n).szSendCmd;
                // In the first cycle the empty slot makes the group's first read poll; in the
                // second the slot is full and only the group's poll signal refreshes it.
                if (held[gi].empty() || n == g.poll) held[gi] = cid2;
                EXPECT_EQ(held[gi], cid2) << Section(n) << " in cycle " << cycle + 1;
            }
        }
    }
}

}  // namespace
}  // namespace varnex::sim
