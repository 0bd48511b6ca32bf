// The "upslink.ini" type: every read from the built-in sample answers, the
// port open but never used.
#include <gtest/gtest.h>

#include <string>

#include "drivers/UpsLink.h"
#include "support/TextDriverRig.h"

using namespace varnex;
using Rig = varnex::test::TextDriverRig<CUpsLink>;

namespace {

// Each sample is held as hex digits, two for each character, and Index and Len count digits.
// "0220" is stored as 30323230: UINT from 2 gives "3232", and WORD reads 0x3032 = 12338. BIT lists
// bits from the lowest up: "R" is 0x52, so bits 0 to 3 come out as "0100". Endbit is the first bit
// left out, except that equal start and end give that one bit.
TEST(UpsLink, SignalsDecodeFromTheSampleAnswers) {
    struct Case {
        const char* signal;
        const char* keys;
        std::string value;
    } cases[] = {
        {"cmd-1", "type=CHAR\nIndex=0\nLen=4", "OK"},
        {"cmd-1", "type=UINT\nIndex=0\nLen=4", "4f4b"},
        {"cmd-2", "type=CHAR\nIndex=0\nLen=8", "0022"},
        {"cmd-3", "type=CHAR\nIndex=0\nLen=8", "0022"},
        {"cmd-4", "type=CHAR\nIndex=0\nLen=2", "R"},
        {"cmd-4", "type=BYTE\nIndex=0\nLen=2", "82"},
        {"cmd-5", "type=CHAR\nIndex=0\nLen=8", "0220"},
        {"cmd-5", "type=UINT\nIndex=2\nLen=4", "3232"},
        {"cmd-5", "type=WORD\nIndex=0\nLen=4", "12338"},
        {"cmd-4", "type=BIT\nIndex=0\nLen=2\nStaBit=1\nEndbit=1", "1"},     // 0x52: bit 1 on
        {"cmd-4", "type=BIT\nIndex=0\nLen=2\nStaBit=0\nEndbit=4", "0100"},  // bits 0..3
        {"cmd-4", "type=BIT\nIndex=0\nLen=2\nStaBit=4\nEndBit=4", "1"},
        {"cmd-6", "type=UINT\nIndex=0\nLen=4", ""},                         // slots 6 to 26 are empty
        {"cmd-9", "type=CHAR\nIndex=0\nLen=4", ""},                         // slot 8
        {"cmd-51", "type=UINT\nIndex=0\nLen=4", ""},                        // slot 24
        {"cmd-53", "type=UINT\nIndex=0\nLen=4", ""},
        {"cmd-1", "type=NOPE\nIndex=0\nLen=4", ""},                         // unknown type: untouched
    };
    for (const Case& c : cases) {
        // The profile holds only the section under test, so the same signal can appear with
        // several types.
        Rig rig("upslink.ini", std::string("[") + c.signal + "]\n" + c.keys + "\n");
        EXPECT_EQ(c.value, rig.ReadText(c.signal)) << c.signal << " " << c.keys;
        // The second read also shows that decoding did not use up or change the sample.
        EXPECT_EQ(c.value, rig.ReadText(c.signal, 17)) << "the same at any address, every time";
        EXPECT_EQ(0u, rig.Writes());
        EXPECT_EQ(0, rig.port->reads) << "the port is never used";
    }
}

// Signals 1 to 7 have a slot each, and the pairs after them mark the edges of shared slots: 8 to
// 14, 15 to 22, 23 to 30 and 44 to 51. "cmd-31" and "cmd-43" both lie twenty above their slot. 0
// means no slot, which also covers a name in the wrong letter case.
TEST(UpsLink, SlotsOfTheSignals) {
    struct Case {
        const char* signal;
        int slot;
    } cases[] = {{"cmd-1", 1},   {"cmd-7", 7},   {"cmd-8", 8},   {"cmd-14", 8},  {"cmd-15", 9},
                 {"cmd-22", 9},  {"cmd-23", 10}, {"cmd-30", 10}, {"cmd-31", 11}, {"cmd-43", 23},
                 {"cmd-44", 24}, {"cmd-51", 24}, {"cmd-52", 25}, {"cmd-53", 26}, {"cmd-54", 0},
                 {"cmd-0", 0},   {"Cmd-1", 0},   {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(c.slot, CUpsLink::SlotOfSignal(c.signal)) << c.signal;
}

// An unopened port gives -1 although the samples need no port. A missing slot is not an error: the
// code is 0 and only the unchanged buffer shows it.
TEST(UpsLink, NoPortOrNoSlot) {
    Rig rig("upslink.ini", "[cmd-1]\ntype=UINT\nIndex=0\nLen=4\n[cmd-54]\ntype=UINT\nIndex=0\nLen=4\n");
    EXPECT_EQ(-1, rig.Read("cmd-1", 1, 4));
    EXPECT_EQ('#', rig.value[0]);
    EXPECT_EQ(0, rig.Read("cmd-54"));
    EXPECT_EQ('#', rig.value[0]) << "a signal of no slot leaves the value alone";
}

// Lengths, starts and bit ranges far beyond the short samples, one of them starting below 0, must
// leave the bytes after the first 80 of the value buffer alone.
TEST(UpsLink, FieldsPastTheSlotStayInsideTheBuffers) {
    Rig rig("upslink.ini",
            "[cmd-1]\ntype=UINT\nIndex=0\nLen=500\n"
            "[cmd-2]\ntype=UINT\nIndex=78\nLen=10\n"
            "[cmd-3]\ntype=CHAR\nIndex=-6\nLen=10\n"
            "[cmd-4]\ntype=BIT\nIndex=79\nLen=2\nStaBit=0\nEndbit=200\n");
    for (const char* signal : {"cmd-1", "cmd-2", "cmd-3", "cmd-4"}) {
        rig.Poison();
        EXPECT_EQ(0, rig.Read(signal)) << signal;
        EXPECT_EQ(0, rig.TouchedPast80()) << signal;
    }
    rig.Zero();
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ("4f4b", rig.Value());
    // The sample is the same after a read of 500 digits, so decoding did not write into the slot.
    EXPECT_STREQ("4f4b", rig.driver.SlotForTesting(1));
    // The field starts after the four digits stored for "cmd-2" and comes out empty.
    EXPECT_EQ("", rig.ReadText("cmd-2"));
}

}  // namespace
