// The shipped tables of the text-line UPS types against their simulated
// units: every section names a field of the answer to its own SendCmd and
// decodes to what the unit reports under that section's Name; and a host
// that reads the sections in file order always decodes from the answer they
// describe.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "codec/CommandTable.h"
#include "comm/SignalGroups.h"
#include "drivers/SK6000.h"
#include "drivers/SanTak.h"
#include "drivers/SanTak_QiXiangJu.h"
#include "drivers/SanTak_ShiWei.h"
#include "drivers/UpsDelta.h"
#include "drivers/UpsKeHua.h"
#include "drivers/UpsMonitorLan.h"
#include "drivers/TextLineReader.h"
#include "sim/models/CommandLineUpsModel.h"
#include "sim/models/DeltaUpsModel.h"
#include "sim/models/SK6000Model.h"
#include "sim/models/StatusLineUpsModel.h"
#include "sim/models/TextUps.h"
#include "support/ShippedTable.h"

namespace varnex::sim {
namespace {

using test::SectionKey;
using test::ShippedTableText;
using test::SignalSections;
using test::SourceRoot;

// What the unit shows under each Name, as its lines print it.
std::string Expected(const std::string& name, const TextUpsStatus& s, int address) {
    // The order is that of s.bits: the name at place b belongs to bit b, so moving a name changes
    // which bit a section is checked against.
    const char* bitNames[8] = {"Utility failed", "Battery low",      "Bypass active",   "UPS failed",
                               "Standby UPS",    "Test in progress", "Shutdown active", "Beeper on"};
    for (int b = 0; b < 8; ++b)
        if (name == bitNames[b]) return s.bits[b] ? "1" : "0";
    // The last two numbers given to Fixed are the width and the decimals of the field, so the
    // printed form is compared and not only the number. The identity line is cut by position: 39
    // characters, with the maker at 1 to 15, the model at 17 to 26, the firmware version at 28 to
    // 37 and the carriage return at 38.
    const std::map<std::string, std::string> values = {
        {"Input voltage", Fixed(s.inputVoltage, 5, 1)},
        {"Input fault voltage", Fixed(s.faultVoltage, 5, 1)},
        {"Output voltage", Fixed(s.outputVoltage, 5, 1)},
        {"Load", Fixed(s.load, 3, 0)},
        {"Output frequency", Fixed(s.frequency, 4, 1)},
        {"Battery voltage per cell", Fixed(s.cellVoltage, 4, 2)},
        {"Temperature", Fixed(s.temperature, 4, 1)},
        {"Rated voltage", Fixed(s.ratedVoltage, 5, 1)},
        {"Rated current", Fixed(s.ratedCurrent, 3, 0)},
        {"Rated battery voltage", Fixed(s.ratedBattery, 5, 1)},
        {"Rated frequency", Fixed(s.ratedFrequency, 4, 1)},
        {"Battery voltage", Fixed(s.batteryVoltage, 5, 1)},
        {"Battery charge", Fixed(s.charge, 3, 0)},
        {"Backup time left", Fixed(s.minutesLeft, 4, 0)},
        {"Battery cells", Fixed(s.cells, 2, 0)},
        {"Output current", Fixed(s.outputCurrent, 4, 1)},
        {"Active power", Fixed(s.power, 4, 0)},
        {"Maker", TextUpsIdentityLine(address).substr(1, 15)},
        {"Model", TextUpsIdentityLine(address).substr(17, 10)},
        {"Firmware version", TextUpsIdentityLine(address).substr(28, 10)},
    };
    // An unknown name returns a text that no field decodes to, so a misspelt Name in a table fails
    // the comparison and shows itself in the message.
    auto found = values.find(name);
    return found != values.end() ? found->second : "(no such name: " + name + ")";
}

// One row for each shipped table: the driver's profile, which supplies the groups and the decoder,
// and the two functions that stand in for the driver's asking and table reading. The reader has a
// default, so a row names one only if its driver reads sections another way, as the kehua.ini row
// does.
struct TextTable {
    const char* name;
    const TextDriverProfile& profile;
    // This is how many answers the driver holds at a time; ReadingInOrderAlwaysFindsTheRightAnswer
    // keeps one slot for each.
    int answerGroups;
    // If this is false the address plays no part in the request, and the expected values are those
    // of unit 1.
    bool addressed;
    // What a fresh simulated unit gives the driver for a section at an address.
    std::string (*answer)(const CommandEntry& entry, int address);
    // How the driver reads a section.
    int (*reader)(const char* hostDir, const char* iniName, const char* section, CommandEntry* entry) =
        ReadCommandLineEntry;
};

// A new model is made for each request, so its answer is that of poll 0. The expected values are
// taken from TextUpsStatusOf(unit, 0) for that reason; a model kept between calls would have moved
// on.
std::string Asked(const TextRequest& request, bool addressed) {
    CommandLineUpsModel model(addressed);
    return model.Handle(std::string(request.bytes, static_cast<size_t>(request.length))).frame;
}
std::string CommandLineAnswer(const CommandEntry& entry, int) { return Asked(CommandLineRequest(entry), false); }
// The address goes into the request here, and the model is made to expect one; an addressed model
// does not answer a request without it.
std::string AddressedAnswer(const CommandEntry& entry, int address) {
    return Asked(CSanTak_ShiWei::BuildRequest(entry, address), true);
}
std::string ThreeCharacterAnswer(const CommandEntry& entry, int) {
    return Asked(CUpsKeHua::BuildRequest(entry), false);
}
// Nothing is asked: the unit sends its line by itself, so the entry has no influence on the
// answer.
std::string BroadcastAnswer(const CommandEntry&, int) { return StatusLineUpsModel().Unprompted().frame; }

const TextTable kTables[] = {
    {"scantak_3c.ini", CSanTak::Profile(), 2, false, CommandLineAnswer},
    {"santak_shiwei.ini", CSanTak_ShiWei::Profile(), 2, true, AddressedAnswer},
    {"upsmonitorlan.ini", CUpsMonitorLan::Profile(), 2, false, CommandLineAnswer},
    {"santak_q4.ini", CSanTak_QiXiangJu::Profile(), 3, false, BroadcastAnswer},
    {"kehua.ini", CUpsKeHua::Profile(), 5, false, ThreeCharacterAnswer, ReadCommandEntry},
};

// The section goes through the row's own reader, so the tests see the same entry that the driver
// would work with.
CommandEntry EntryOf(const TextTable& t, const std::string& section) {
    CommandEntry entry;
    t.reader(SourceRoot().c_str(), t.name, section.c_str(), &entry);
    return entry;
}

TEST(SimTextUpsTables, EverySectionDecodesTheUnitsValue) {
    for (const TextTable& t : kTables) {
        const std::string text = ShippedTableText(t.name);
        const auto sections = SignalSections(text);
        ASSERT_FALSE(sections.empty()) << t.name;
        for (int address : {1, 5, 7, 20}) {
            for (const std::string& section : sections) {
                SCOPED_TRACE(std::string(t.name) + " " + section + " address " + std::to_string(address));
                ASSERT_FALSE(SectionKey(text, section, "Name").empty());
                // Name has to be the first key, on the line directly below the section's heading.
                ASSERT_EQ(1, text.find("[" + section + "]\nName=") != std::string::npos);
                const CommandEntry entry = EntryOf(t, section);
                const std::string answer = t.answer(entry, address);
                ASSERT_FALSE(answer.empty());
                // The unit gives this line to a command it does not know, so a wrong SendCmd stops
                // here and is not decoded as if it were data.
                ASSERT_NE("(NAK\r", answer) << entry.szSendCmd;
                ASSERT_GE(entry.nIndex, 1);
                // Together with the check above, this keeps the field clear of the opening
                // character at 0 and of the carriage return at the end. In the 39-character
                // identity line the field at 28 with length 10 ends at 38, which is just allowed.
                ASSERT_LE(entry.nIndex + entry.nLen, static_cast<int>(answer.size()) - 1) << "inside the line";
                // std::string::copy writes no terminator, so the buffer is zeroed first.
                char answerBuffer[256] = {};
                answer.copy(answerBuffer, sizeof answerBuffer);
                char value[96] = {};
                int group = 0;
                ASSERT_EQ(0, t.profile.decode(entry, group, answerBuffer, sizeof answerBuffer, value));
                const int unit = t.addressed ? address : 1;  // an unaddressed line holds one unit
                EXPECT_EQ(Expected(SectionKey(text, section, "Name"), TextUpsStatusOf(unit, 0), unit), value);
            }
        }
    }
}

TEST(SimTextUpsTables, ReadingInOrderAlwaysFindsTheRightAnswer) {
    for (const TextTable& t : kTables) {
        const auto sections = SignalSections(ShippedTableText(t.name));
        // Each slot holds the command that fetched the answer, not the answer itself. That is
        // enough to tell whether a section would decode from the answer to its own SendCmd.
        std::vector<std::string> held(static_cast<size_t>(t.answerGroups));
        // The first cycle starts with empty slots; the second starts with all the used slots
        // filled, so a poll then has to come from the signal's number and not from an empty slot.
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (const std::string& section : sections) {
                const std::string command = EntryOf(t, section).szSendCmd;
                int number = SignalNumber(section.c_str());
                // Two steps: the signal's number gives its row in the profile's groups, and the
                // row gives the slot its answer is kept in.
                int group = AnswerGroupOfRow(t.profile, GroupOfSignal(t.profile.groups, t.profile.groupCount, number));
                // The group is used as an index below, so a signal that belongs to none has to
                // stop the test here.
                ASSERT_GE(group, 0) << t.name << " " << section;
                bool poll = TextNeedsPoll(t.profile, t.answerGroups, number,
                                          [&](int g) { return held[static_cast<size_t>(g)].empty(); });
                if (poll) held[static_cast<size_t>(group)] = command;
                // If two sections of a slot had different commands and the second did not poll,
                // the slot would still hold the first command and this would fail.
                EXPECT_EQ(command, held[static_cast<size_t>(group)]) << t.name << " " << section << " cycle " << cycle;
            }
        }
    }
}

// The ";"-separated UPS: each section names field Index of its command's
// answer, under the unit's own name and unit for it; every group's sections
// share one command.
TEST(SimTextUpsTables, DeltaSectionsNameTheUnitsFields) {
    const std::string text = ShippedTableText("delta.ini");
    const auto sections = SignalSections(text);
    ASSERT_FALSE(sections.empty());
    const TextDriverProfile& profile = CUpsDelta::Profile();
    std::map<int, std::string> commandOfGroup;
    for (const std::string& section : sections) {
        SCOPED_TRACE(section);
        CommandEntry entry;
        TextRequest request;
        CUpsDelta::ReadEntry(SourceRoot().c_str(), "delta.ini", section.c_str(), &entry, &request);
        // The command is what follows the first seven bytes of the request, so both the start and
        // the length are moved by 7.
        const std::string command(request.bytes + 7, static_cast<size_t>(request.length - 7));
        int group = AnswerGroupOfRow(profile, GroupOfSignal(profile.groups, profile.groupCount,
                                                            SignalNumber(section.c_str())));
        ASSERT_GE(group, 0);
        // The first section met in a group sets the command that the others are compared with.
        if (commandOfGroup.count(group) == 0) commandOfGroup[group] = command;
        EXPECT_EQ(commandOfGroup[group], command) << "one command per group";

        // A new unit for each section keeps its answer at poll 0, the same poll that Fields is
        // asked for below.
        DeltaUpsModel model;
        const std::string answer = model.Handle(std::string(request.bytes, static_cast<size_t>(request.length))).frame;
        ASSERT_LE(answer.size(), 82u) << "the driver reads 82 bytes";
        const auto fields = DeltaUpsModel::Fields(command, 0);
        ASSERT_GE(entry.nIndex, 2);
        // The size is made an int before 1 is taken off, so an empty list gives -1 and fails the
        // check; in size_t it would wrap round to a huge number.
        ASSERT_LE(entry.nIndex - 2, static_cast<int>(fields.size()) - 1);
        // Index counts from 2 for the first field, so Index 5 is fields[3].
        const DeltaField& field = fields[static_cast<size_t>(entry.nIndex - 2)];
        EXPECT_EQ(field.name, SectionKey(text, section, "Name"));
        EXPECT_EQ(field.unit, SectionKey(text, section, "Unit"));
        char stored[256] = {};
        answer.copy(stored, sizeof stored);
        char value[96] = {};
        ASSERT_EQ(0, profile.decode(entry, group, stored, sizeof stored, value));
        EXPECT_EQ(field.value, value);
    }
    // Counting the groups met shows that the table's sections reach all five of them.
    EXPECT_EQ(5u, commandOfGroup.size());
}

TEST(SimTextUpsTables, Sk6000SectionReadsTheUnitsValue) {
    const std::string text = ShippedTableText("sk6000.ini");
    const auto sections = SignalSections(text);
    ASSERT_EQ(1u, sections.size()) << "cmd-1 is the driver's only signal";
    CommandEntry entry;
    ReadCommandLineEntry(SourceRoot().c_str(), "sk6000.ini", "cmd-1", &entry);
    const TextRequest request = CSK6000::BuildRequest(entry);
    ASSERT_EQ(2, request.length);
    SK6000Model model;
    const std::string answer = model.Handle(std::string(request.bytes, 2)).frame;
    ASSERT_EQ(4u, answer.size());
    // The unit's four bytes have to leave the top bit clear.
    for (char c : answer) EXPECT_EQ(0, static_cast<unsigned char>(c) & 0x80) << "7-bit bytes";
    char stored[256] = {};
    answer.copy(stored, sizeof stored);
    // The driver's own check has to accept the answer, with 0 meaning good, before its decoder is
    // tried on it.
    EXPECT_EQ(0, CSK6000::CheckAnswer(stored, 4));
    char value[96] = {};
    CSK6000::DecodeValue(entry, 0, stored, sizeof stored, value);
    // The first byte of the request selects the value, so the expected number is looked up by that
    // byte, at poll 0.
    EXPECT_EQ(std::to_string(SK6000Model::ValueOf(static_cast<unsigned char>(request.bytes[0]), 0)), value);
    EXPECT_EQ("Output voltage", SectionKey(text, "cmd-1", "Name"));
    // The Name in the table and the byte in the request have to mean the same quantity; the value
    // above would agree even if both were read for another one.
    EXPECT_EQ(request.bytes[0], SK6000Model::kOutputVoltage);
}

}  // namespace
}  // namespace varnex::sim
