// The UL33 UPS driver against a fake port and the manual clock: its 20-byte
// requests, ten groups shared by every address, answer checks that give
// 50205, and the RTN handed back as a number.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/ReturnCodes.h"
#include "drivers/UL33.h"
#include "support/DriverRig.h"

using namespace varnex;
using varnex::test::WithChar;
using varnex::test::YdtAnswer;

namespace {

// Drives the UPS driver through table signals and checks the frame it sends, when it sends one,
// and what it keeps of the answer. GroupCommand and Table build a table whose signal ranges follow
// the ten answer groups, and Rig joins it to the fake port and clock. The first signal of a group
// asks the unit anew, while the others decode the group's stored answer and poll when there is
// none. Tests therefore fill a group through one signal and look at it through another, with
// failures or elapsed time in between.
const char* GroupCommand(int n) {
    if (n <= 11) return "42";
    if (n <= 18) return "E1";
    if (n <= 26) return "E2";
    if (n <= 31) return "E3";
    if (n <= 38) return "E4";
    if (n <= 41) return "E5";
    if (n <= 52) return "43";
    if (n <= 58) return "E6";
    if (n <= 88) return "44";
    return "47";
}

std::string Table() {
    std::string text;
    // Signal 99 has a section and a command but no group, so its missing poll is due to the group
    // and not to a missing entry. Signals 0 and 101 have no section at all.
    for (int n = 1; n <= 99; ++n) {
        // cmd-10: a field across the end of the 255 characters kept.
        const char* field = n == 10 ? "\ntype=UINT\nIndex=252\nLen=5\n" : "\ntype=WORD\nIndex=13\nLen=4\n";
        // All signals but cmd-10 read the same first four INFO characters, so a value tells which
        // answer was decoded, not which signal asked.
        text += "[cmd-" + std::to_string(n) + "]\nSendCmd=" + GroupCommand(n) + field;
    }
    return text;
}

struct Rig : varnex::test::DriverRig<CUL33> {
    Rig() : DriverRig("ul33.ini", Table(), "17", "2A") {}
};

// The address goes out as its low 8 bits in two hex digits: 20 gives 14, 261 gives 05, -2 gives
// FE. In E002, 002 counts the INFO characters and E is its check digit, 16 - 2. The last four
// digits are the negated 16-bit sum of the characters after ~: the first case sums to 02DA, hence
// FD26.
TEST(UL33, RequestBytes) {
    struct Case {
        int signal;
        int address;
        const char* request;
    };
    const Case cases[] = {
        {1, 1, "~17012A42E00201FD26\r"},   {42, 1, "~17012A43E00201FD25\r"},
        {59, 1, "~17012A44E00201FD24\r"},  {89, 1, "~17012A47E00201FD21\r"},
        {12, 1, "~17012AE1E00201FD16\r"},  {53, 1, "~17012AE6E00201FD11\r"},
        {32, 20, "~17142AE4E00201FD0F\r"}, {1, 261, "~17052A42E00201FD22\r"},
        {39, 255, "~17FF2AE5E00201FCE7\r"}, {59, 0, "~17002A44E00201FD25\r"},
        {19, 3, "~17032AE2E00201FD13\r"},  {27, -2, "~17FE2AE3E00201FCEA\r"},
    };
    Rig rig;
    for (const Case& c : cases)
        varnex::test::ExpectRequest(rig, "cmd-" + std::to_string(c.signal), c.address, c.request);
}

TEST(UL33, PollDecisions) {
    struct Step {
        int signal;
        bool polls;
    };
    // Order matters, as each step starts from the cache the earlier ones left. 40 polls because
    // group 6 is empty, then 40 and 41 use that answer, while 39 polls twice in a row as the
    // group's first signal. 88, 60 and 58 come after their groups were filled.
    const Step steps[] = {
        {40, true},  {40, false}, {41, false}, {39, true},  {39, true},   // group 6
        {98, true},  {90, false}, {89, true},                             // group 10
        {2, true},   {11, false}, {1, true},                              // group 1
        {12, true},  {19, true},  {27, true},  {32, true},  {42, true},
        {53, true},  {59, true},  {88, false}, {60, false}, {58, false},
        {99, false}, {0, false},  {101, false},
    };
    Rig rig;
    for (const Step& s : steps) varnex::test::ExpectPolls(rig, s.signal, s.polls);
    for (int g = 0; g < 10; ++g) EXPECT_FALSE(rig.driver.CacheForTesting().Empty(g, 0)) << g;
}

// Address 2 is given the 7 that address 7 answered, and the later poll at address 2 replaces it
// for address 7 too. Two requests for four reads show that a change of address alone causes no
// poll.
TEST(UL33, EveryAddressSharesTheObjectsAnswers) {
    Rig rig;
    rig.Answer("0007", "00", 7);
    ASSERT_EQ(0, rig.Read("cmd-39", 7));
    EXPECT_EQ(0, rig.Read("cmd-40", 2));
    EXPECT_EQ("7", rig.Value());
    rig.Answer("0002", "00", 2);
    ASSERT_EQ(0, rig.Read("cmd-39", 2));
    EXPECT_EQ(0, rig.Read("cmd-41", 7));
    EXPECT_EQ("2", rig.Value());
    EXPECT_EQ(2u, rig.Sent());
}

// The RTN as a number: the code each gives, and whether the answer is kept.
TEST(UL33, RtnHandedBackAsANumber) {
    struct Case {
        const char* rtn;
        int code;
    };
    // The two characters are read as a leading decimal number: 4A gives 4, while E2 has no leading
    // digit, gives 0 and is taken like 00. 1 to 6 and 16 to 18 come back unchanged; the other
    // numbers listed become 65535.
    const Case cases[] = {
        {"00", 0},     {"01", 1},      {"02", 2},      {"03", 3},    {"04", 4},
        {"05", 5},     {"06", 6},      {"16", 16},     {"17", 17},   {"18", 18},
        {"07", 65535}, {"10", 65535},  {"11", 65535},  {"19", 65535}, {"99", 65535},
        {"-1", 65535}, {" 4", 4},      {"4A", 4},      {"E2", 0},    {"A4", 0},
    };
    for (const Case& c : cases) {
        // A new rig for each code, so an empty cache afterwards shows that this very answer was
        // not stored.
        Rig rig;
        rig.port->answers.push_back(YdtAnswer("17", 1, "2A", c.rtn, "0102"));
        rig.Poison();
        EXPECT_EQ(c.code, rig.Read("cmd-1")) << "[" << c.rtn << "]";
        EXPECT_EQ(c.code != 0, rig.driver.CacheForTesting().Empty(0, 0)) << "[" << c.rtn << "]";
        EXPECT_EQ(c.code != 0, rig.Untouched()) << "[" << c.rtn << "]";
        // The INFO is hex: 0102 is 1 * 256 + 2 = 258.
        if (c.code == 0) {
            EXPECT_EQ("258", rig.Value());
        }
    }
}

using varnex::test::FailureCase;

class UL33Failures : public ::testing::TestWithParam<FailureCase> {};

// cmd-19 opens its group and so polls even when the group is filled, which lets a failure meet a
// stored answer. cmd-20 reads the same group without polling and shows what is still there.
TEST_P(UL33Failures, CodeReturnedCacheAndStampKept) {
    Rig rig;
    varnex::test::ExpectFailureKeepsCacheAndStamp(rig, "cmd-19", "cmd-20", GetParam());
}

const std::string kGood = YdtAnswer("17", 1, "2A", "00", "0102");

// Position 9 is the first length character; size - 3 is the third of the four checksum digits. A
// write limit of 19 cuts the 20-byte request by one. 260 INFO characters plus 18 of frame make
// 278, past the 268 allowed. checksum_before_rtn has both a bad sum and RTN 04 and expects the
// sum's code, which fixes the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Codes, UL33Failures,
    ::testing::Values(
        FailureCase{"silent", kNothingReceived, "", -1},
        FailureCase{"short_write", kWriteIncomplete7, kGood, 19},
        FailureCase{"length_digit", kSumBadAlt, WithChar(kGood, 9, '0'), -1},
        FailureCase{"checksum", kSumBadAlt, WithChar(kGood, kGood.size() - 3, 'X'), -1},
        FailureCase{"checksum_before_rtn", kSumBadAlt,
                    WithChar(YdtAnswer("17", 1, "2A", "04", "0102"), kGood.size() - 3, 'X'), -1},
        FailureCase{"longer_than_268", kSumBadAlt,
                    YdtAnswer("17", 1, "2A", "00", std::string(260, '1')), -1},
        FailureCase{"rtn04", 4, YdtAnswer("17", 1, "2A", "04", "0102"), -1},
        FailureCase{"rtn11", 65535, YdtAnswer("17", 1, "2A", "11", "0102"), -1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(UL33, KeepsTheFirst255CharactersOfALongAnswer) {
    Rig rig;
    // 240 characters of INFO: a frame of 258 bytes, read whole (268 allowed).
    std::string info;
    for (int i = 0; i < 240; ++i) info += static_cast<char>('A' + i % 6);
    const std::string frame = YdtAnswer("17", 1, "2A", "00", info);
    ASSERT_EQ(258u, frame.size());
    rig.port->answers.push_back(frame);
    ASSERT_EQ(0, rig.Read("cmd-2"));
    EXPECT_EQ(frame.substr(0, 255), std::string(rig.driver.CacheForTesting().Answer(0, 0), 255));
    // Clears the text cmd-2 left. Position 252 holds the last INFO character, F, and the first two
    // checksum digits follow it.
    std::memset(rig.value, 0, sizeof rig.value);
    EXPECT_EQ(0, rig.Read("cmd-10"));  // 252..254 kept, NUL past 255
    EXPECT_EQ(frame.substr(252, 3), rig.Value());
}

TEST(UL33, BusyNoPortAndFreshness) {
    Rig rig;
    int busy = 0;
    rig.Answer("0001");
    // The nested read runs while cmd-1 waits for its answer. The group of cmd-12 is empty, so it
    // would have to poll and is refused.
    rig.port->duringRead = [&] { busy = rig.Read("cmd-12"); };
    ASSERT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ(kPortBusy, busy);
    EXPECT_EQ(1u, rig.Sent());
    EXPECT_EQ(-1, rig.Read("cmd-1", 1, 4));
    // An answer exactly 60000 ms old still counts as fresh; one millisecond more does not.
    rig.clock.Advance(60000);
    EXPECT_EQ(0, rig.Read("cmd-2"));
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read("cmd-2"));
    EXPECT_EQ(-1, rig.Read("cmd-99")) << "stale refuses signals of no group too";
    // As the first signal of its group, cmd-1 may poll although the stamp is stale, and its good
    // answer ends the refusals.
    rig.Answer("0005");
    EXPECT_EQ(0, rig.Read("cmd-1"));
    EXPECT_EQ("5", rig.Value());
}

}  // namespace
