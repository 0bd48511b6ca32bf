// Building YD/T 1363.3 requests and checking answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "codec/Hex.h"
#include "codec/YdtFrame.h"
#include "support/YdtText.h"

namespace varnex {
namespace {

// Builds requests with BuildYdtRequest and puts answers through RtnRefused, CheckYdtAnswer and
// RtnVerdict. Requests and answers share one layout: '~', two characters each for VER, address,
// CID1 and CID2 or RTN, four for LENGTH, then INFO, four for CHKSUM and CR. Because of that a
// built request can also go through the answer check. The order test changes single characters of
// good frames, so the expected code rests on which check comes first.
const YdtHeader kHeader{"10", "2A"};

// A refused request has length 0 and comes back as an empty string. cap must not exceed the 80
// bytes of out.
std::string Build(const YdtHeader& header, int address, const char* cid2, const char* info,
                  int infoLength, int cap = 64) {
    char out[80];
    std::memset(out, 'x', sizeof out);
    int n = BuildYdtRequest(header, address, cid2, info, infoLength, out, cap);
    return std::string(out, static_cast<size_t>(n));
}

struct RequestCase {
    int address;
    const char* cid2;
    const char* info;
    std::string frame;
};

TEST(BuildYdtRequest, KnownFrames) {
    const RequestCase cases[] = {
        {1, "43", "", "~10012A430000FDA4\r"},
        {1, "41", "00", "~10012A41E00200FD2F\r"},
        {1, "E7", "0100", "~10012AE7C0040100FCB7\r"},
    };
    for (const auto& c : cases) {
        int infoLength = static_cast<int>(std::strlen(c.info));
        std::string frame = Build(kHeader, c.address, c.cid2, c.info, infoLength);
        EXPECT_EQ(frame, c.frame);
        // 1 for '~', 8 for the four two-character fields, 4 for LENGTH, 4 for CHKSUM and 1 for CR
        // make 18.
        EXPECT_EQ(static_cast<int>(frame.size()), 18 + infoLength);
    }
}

TEST(BuildYdtRequest, AddressIsItsLowByteHighDigitFirst) {
    // 0x1A5 loses everything above its low eight bits and becomes A5; -1 has all of them set and
    // becomes FF.
    const std::pair<int, std::string> cases[] = {
        {0, "00"}, {1, "01"}, {0x1F, "1F"}, {0xA5, "A5"}, {0x1A5, "A5"}, {255, "FF"}, {-1, "FF"},
    };
    for (const auto& c : cases) {
        std::string frame = Build(kHeader, c.first, "43", "", 0);
        ASSERT_EQ(frame.size(), 18u) << c.first;
        EXPECT_EQ(frame.substr(3, 2), c.second) << c.first;
        EXPECT_TRUE(ChecksumOk(frame.data(), 18)) << frame;
    }
}

TEST(BuildYdtRequest, FitsExactlyOrNotAtAll) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    // The frame needs 20 characters. With room for 19 not even the '~' is written, so no partial
    // frame is left behind.
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "41", "00", 2, out, 19), 0);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "41", "00", 2, out, 20), 20);
    EXPECT_EQ(std::string(out, 20), "~10012A41E00200FD2F\r");
    EXPECT_EQ(out[20], 'x');   // no terminator without room for it
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "41", "00", 2, out, 21), 20);
    EXPECT_STREQ(out, "~10012A41E00200FD2F\r");
}

TEST(BuildYdtRequest, RefusesBadArguments) {
    char out[64];
    const YdtHeader noVer{nullptr, "2A"};
    const YdtHeader shortVer{"1", "2A"};
    const YdtHeader noCid1{"10", nullptr};
    const YdtHeader emptyCid1{"10", ""};
    EXPECT_EQ(BuildYdtRequest(noVer, 1, "43", "", 0, out, 64), 0);
    EXPECT_EQ(BuildYdtRequest(shortVer, 1, "43", "", 0, out, 64), 0);
    EXPECT_EQ(BuildYdtRequest(noCid1, 1, "43", "", 0, out, 64), 0);
    EXPECT_EQ(BuildYdtRequest(emptyCid1, 1, "43", "", 0, out, 64), 0);
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, nullptr, "", 0, out, 64), 0);
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "4", "", 0, out, 64), 0);
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "43", nullptr, 2, out, 64), 0);
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "43", "01", 4, out, 64), 0);   // INFO shorter than said
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "43", "", -1, out, 64), 0);
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "43", "", 0, nullptr, 64), 0);
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "43", "", 0, out, -5), 0);
    // LENGTH has three hexadecimal digits for the size of INFO, so 4095 is the most it can say.
    // The output has 5000 bytes, which leaves this limit as the reason for the refusal; 4095 + 18
    // = 4113.
    std::string info(4096, '0');
    std::string big(5000, 'x');
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "43", info.c_str(), 4096, &big[0], 5000), 0);
    EXPECT_EQ(BuildYdtRequest(kHeader, 1, "43", info.c_str(), 4095, &big[0], 5000), 4113);
    EXPECT_TRUE(LengthOk(big.data(), 4113));
}

TEST(BuildYdtRequest, RequestsPassTheAnswerChecks) {
    const YdtCheckCodes codes{1, 2, 3};
    // A null list refuses nothing; needed here because positions 7 and 8 hold the CID2 of a
    // request, not an RTN.
    const RtnRule none{nullptr};
    for (int infoLength = 0; infoLength <= 40; infoLength += 2) {
        std::string info(static_cast<size_t>(infoLength), 'A');
        std::string frame = Build(kHeader, 7, "42", info.c_str(), infoLength);
        ASSERT_EQ(static_cast<int>(frame.size()), 18 + infoLength);
        EXPECT_EQ(CheckYdtAnswer(frame.data(), static_cast<int>(frame.size()), codes, none), 0)
            << frame;
    }
}

// The null pointer marks the end of the list, so it has to stay last.
const char* const kRefused[] = {"02", "04", "E1", nullptr};
const RtnRule kRule{kRefused};
const YdtCheckCodes kCodes{60205, 60204, 60206};

TEST(RtnRefused, ComparesPositionsSevenAndEight) {
    struct RtnCase {
        std::string rtn;
        bool refused;
    };
    const RtnCase cases[] = {
        {"00", false}, {"02", true}, {"04", true}, {"E1", true},
        {"e1", false},   // exact comparison
        {"20", false}, {"03", false},
    };
    for (const auto& c : cases) {
        std::string answer = test::YdtAnswer("20", 1, "46", c.rtn, "");
        EXPECT_EQ(RtnRefused(kRule, answer.data(), static_cast<int>(answer.size())), c.refused)
            << c.rtn;
    }
}

TEST(RtnRefused, ShortAnswersAndEmptyListsRefuseNothing) {
    const std::string answer = "~20014602";
    // RTN ends at position 8, so nine characters are the least that can be judged.
    EXPECT_TRUE(RtnRefused(kRule, answer.data(), 9));
    EXPECT_FALSE(RtnRefused(kRule, answer.data(), 8));
    EXPECT_FALSE(RtnRefused(kRule, nullptr, 9));
    const char* const empty[] = {nullptr};
    EXPECT_FALSE(RtnRefused(RtnRule{empty}, answer.data(), 9));
    EXPECT_FALSE(RtnRefused(RtnRule{nullptr}, answer.data(), 9));
    const char* const blank[] = {"", nullptr};
    const std::string nuls("~2001460\0\0", 10);
    EXPECT_FALSE(RtnRefused(RtnRule{blank}, nuls.data(), 10));
}

TEST(CheckYdtAnswer, ChecksInOrderLengthChecksumRtn) {
    std::string good = test::YdtAnswer("20", 1, "46", "00", "0102");
    std::string refused = test::YdtAnswer("20", 1, "46", "04", "0102");
    std::string badLength = good;
    // LENGTH of four INFO characters is C004; D004 adds up to 17, not a multiple of 16. The
    // changed character also counts in the checksum, so getting the length code shows which check
    // runs first.
    badLength[9] = 'D';
    std::string badChecksum = good;
    // The character before CR is the last CHKSUM digit; flipping its lowest bit is sure to change
    // it.
    badChecksum[badChecksum.size() - 2] ^= 1;
    std::string refusedBadChecksum = refused;
    refusedBadChecksum[refusedBadChecksum.size() - 2] ^= 1;
    std::string lowerChecksum = good;
    for (size_t i = lowerChecksum.size() - 5; i < lowerChecksum.size() - 1; ++i) {
        if (lowerChecksum[i] >= 'A' && lowerChecksum[i] <= 'F') lowerChecksum[i] += 'a' - 'A';
    }
    // Without a letter in CHKSUM the lower-case row would test the same frame as the good one.
    ASSERT_NE(lowerChecksum, good) << "the CHKSUM should hold letters";
    std::string badBoth = badLength;
    badBoth[badBoth.size() - 2] ^= 1;

    struct CheckCase {
        const char* what;
        std::string answer;
        int code;
    };
    // Twelve characters lack the last LENGTH digit and fail that check. Thirteen hold all of
    // LENGTH, so the frame gets as far as the checksum and fails there.
    const CheckCase cases[] = {
        {"good", good, 0},
        {"lower-case CHKSUM", lowerChecksum, 0},
        {"refused", refused, kCodes.rtn},
        {"LENGTH wrong", badLength, kCodes.length},
        {"CHKSUM wrong", badChecksum, kCodes.checksum},
        {"LENGTH and CHKSUM wrong", badBoth, kCodes.length},
        {"refused with CHKSUM wrong", refusedBadChecksum, kCodes.checksum},
        {"too short for LENGTH", good.substr(0, 12), kCodes.length},
        {"cut after LENGTH", good.substr(0, 13), kCodes.checksum},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckYdtAnswer(c.answer.data(), static_cast<int>(c.answer.size()), kCodes, kRule),
                  c.code)
            << c.what << ": " << c.answer;
    }
    EXPECT_EQ(CheckYdtAnswer(nullptr, 20, kCodes, kRule), kCodes.length);
}

TEST(RtnVerdict, NumericFormReadsTheRtnAsAtoiDoes) {
    const int listed[] = {1, 4, 16, 0};
    // A listed number is returned as it is, and a number that is neither listed nor zero becomes
    // 65535, as 07 does.
    const RtnRule asNumber{nullptr, true, listed, true, 65535};
    // A listed number gives the caller's code, 9 here, and an unlisted one gives 0.
    const RtnRule asCode{nullptr, true, listed, false, 0};
    struct Case {
        const char* rtn;
        // The text is read as a decimal number up to the first character that does not fit: "16"
        // is 16, "4A" is 4 and "A4" is 0, which passes.
        int number, asNumber, asCode;
    } cases[] = {
        {"00", 0, 0, 0},      {"04", 4, 4, 9},      {"16", 16, 16, 9},   {"07", 7, 65535, 0},
        {"A4", 0, 0, 0},      {"4A", 4, 4, 9},      {" 4", 4, 4, 9},     {"+1", 1, 1, 9},
        {"-1", -1, 65535, 0}, {"10", 10, 65535, 0},
    };
    for (const Case& c : cases) {
        std::string answer = test::YdtAnswer("20", 1, "46", c.rtn, "");
        int n = static_cast<int>(answer.size());
        EXPECT_EQ(c.number, RtnNumber(answer.data(), n)) << c.rtn;
        EXPECT_EQ(c.asNumber, RtnVerdict(asNumber, 9, answer.data(), n)) << c.rtn;
        EXPECT_EQ(c.asCode, RtnVerdict(asCode, 9, answer.data(), n)) << c.rtn;
    }
    EXPECT_EQ(0, RtnVerdict(asNumber, 9, "~2001460", 8));  // too short to hold RTN
    EXPECT_EQ(0, RtnVerdict(asNumber, 9, nullptr, 20));
    // The text form still gives its one code.
    const char* const refused[] = {"04", nullptr};
    EXPECT_EQ(9, RtnVerdict(RtnRule{refused}, 9, "~20014604", 9));
    EXPECT_EQ(0, RtnVerdict(RtnRule{refused}, 9, "~20014614", 9));
}

TEST(RtnVerdict, AcceptedListRefusesEveryOtherText) {
    const char* const onlyZero[] = {"00", nullptr};
    const char* const refused[] = {"01", nullptr};
    RtnRule rule{refused};
    // With an accepted list, a text that is not on it is refused: E2 gives 9 although the refused
    // list holds just 01.
    rule.accepted = onlyZero;
    struct Case {
        const char* rtn;
        int code;
    } cases[] = {{"00", 0}, {"01", 9}, {"E2", 9}, {"0A", 9}, {"07", 9}, {"0 ", 9}, {"  ", 9}};
    for (const Case& c : cases) {
        std::string answer = test::YdtAnswer("21", 1, "2A", c.rtn, "");
        EXPECT_EQ(c.code, RtnVerdict(rule, 9, answer.data(), static_cast<int>(answer.size())))
            << "[" << c.rtn << "]";
    }
    // An answer with no RTN cannot match the accepted list, so it is refused; the numeric rule in
    // the test above gives 0 for the same input.
    EXPECT_EQ(9, RtnVerdict(rule, 9, "~2101460", 8)) << "too short to hold RTN";
    EXPECT_EQ(9, RtnVerdict(rule, 9, nullptr, 20));
}

}  // namespace
}  // namespace varnex
