// The simulated battery monitor: its answers are proper frames, a request it
// cannot take gets the unit's error answer or silence, and every fault does
// exactly what it says to the bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/Hex.h"
#include "codec/YdtFrame.h"
#include "sim/Delivery.h"
#include "sim/RequestSplitter.h"
#include "sim/models/BatteryAduModel.h"
#include "support/YdtText.h"

namespace varnex::sim {
namespace {

using varnex::test::WithRightChecksum;

// Drives BatteryAduModel with YDT request text and checks the answers character by character, then
// how Faults change the bytes. A request goes through Handle, whose Reply carries the frame, an
// optional echo and the faults in force; PlanDelivery turns these into timed pieces, and
// JoinPieces puts the bytes together again for comparison. Faults set on a model stay until they
// are replaced or cleared, so every test that sets them builds its own model. The last test feeds
// RequestSplitter a raw byte stream under the model's framing.
std::string Request(int address, const char* cid2, const char* ver = "20", const char* cid1 = "46") {
    return varnex::test::YdtRequest(ver, cid1, address, cid2, "01");
}

// RTN sits where a request has its CID2, at characters 7 and 8, behind "~", VER, ADR and CID1.
std::string Rtn(const std::string& frame) { return frame.substr(7, 2); }
// INFO lies between 13 characters of header and 5 of CHKSUM and CR, so the frame needs at least
// 18; with exactly 18 the result is empty.
std::string Info(const std::string& frame) { return frame.substr(13, frame.size() - 18); }
bool ChecksumGood(const std::string& f) { return ChecksumOk(f.data(), static_cast<int>(f.size())); }
bool LengthGood(const std::string& f) { return LengthOk(f.data(), static_cast<int>(f.size())); }

// Checks shared by every answer: framing, LENGTH matching the INFO, CHKSUM.
void ExpectWellFormed(const std::string& frame, int address) {
    // Guards the substr calls and the subtraction below, which need a full header and trailer.
    ASSERT_GE(frame.size(), 18u);
    EXPECT_EQ(frame.front(), '~');
    EXPECT_EQ(frame.back(), '\r');
    EXPECT_EQ(frame.substr(1, 2), "20");
    EXPECT_EQ(frame.substr(3, 2), ByteHex(address));
    EXPECT_EQ(frame.substr(5, 2), "46");
    EXPECT_TRUE(ChecksumGood(frame)) << frame;
    EXPECT_TRUE(LengthGood(frame)) << frame;
    // The last three digits of LENGTH count the INFO characters in hex: the 438 of an analog
    // answer read 1B6, in a frame of 456.
    EXPECT_EQ(std::stoi(frame.substr(10, 3), nullptr, 16), static_cast<int>(frame.size()) - 18);
}

TEST(SimBatteryModel, AnswersEachCommandWithItsInfo) {
    struct Case {
        const char* cid2;
        std::string (*info)(int);
        // The expected text comes from the model's own functions, so this fixed number is what
        // catches a field added to or lost from both sides at once.
        size_t infoLength;
    };
    const Case cases[] = {{"42", BatteryAduModel::AnalogInfo, 438},
                          {"44", BatteryAduModel::AlarmInfo, 66},
                          {"47", BatteryAduModel::ParameterInfo, 50}};
    BatteryAduModel model;
    for (const Case& c : cases) {
        // 1 and 20 are the ends of the range that answers; 0 and 21 get silence in a test below.
        for (int address : {1, 7, 20}) {
            SCOPED_TRACE(std::string(c.cid2) + " address " + std::to_string(address));
            Reply reply = model.Handle(Request(address, c.cid2));
            ExpectWellFormed(reply.frame, address);
            EXPECT_EQ(Rtn(reply.frame), "00");
            EXPECT_EQ(Info(reply.frame), c.info(address));
            EXPECT_EQ(Info(reply.frame).size(), c.infoLength);
            EXPECT_FALSE(reply.faults.Any());
        }
    }
    // The values differ by address.
    EXPECT_NE(BatteryAduModel::AnalogInfo(1), BatteryAduModel::AnalogInfo(2));
    EXPECT_NE(BatteryAduModel::ParameterInfo(1), BatteryAduModel::ParameterInfo(2));
}

// The bytes of the IEEE single go out lowest first: 1.0f is 3F800000 and is sent as 0000803F.
TEST(SimBatteryModel, FloatFieldsAreLittleEndianSingles) {
    EXPECT_EQ(FloatHex(1.0f), "0000803F");
    EXPECT_EQ(FloatHex(10.0f), "00002041");
    EXPECT_EQ(FloatHex(-2.0f), "000000C0");
}

TEST(SimBatteryModel, RefusesBadRequestsWithTheUnitsRtn) {
    const std::string good = Request(5, "42");
    struct Case {
        const char* what;
        std::string request;
        const char* rtn;
    };
    std::string badSum = good;
    // Changes the last CHKSUM digit, just before the CR, to one that surely differs, whatever
    // digit the request ended with.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    std::string badLengthDigit = good;
    // Two characters of INFO need the digit E here, so F is wrong; WithRightChecksum then repairs
    // CHKSUM, or the request would be refused with 02 instead of 03.
    badLengthDigit[9] = 'F';
    std::string longerLenid = good;
    // INFO itself stays "01", two characters, so the count is the one thing that disagrees.
    longerLenid.replace(9, 4, "D003");  // a right LENGTH checksum for 3 characters of INFO
    const Case cases[] = {
        {"wrong CHKSUM", badSum, "02"},
        {"wrong LENGTH checksum digit", WithRightChecksum(badLengthDigit), "03"},
        {"another VER", Request(5, "42", "21"), "01"},
        {"another CID1", Request(5, "42", "20", "2A"), "04"},
        {"unknown CID2", Request(5, "4F"), "04"},
        {"LENID not the INFO length", WithRightChecksum(longerLenid), "05"},
    };
    BatteryAduModel model;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply = model.Handle(c.request);
        // Even a refusal of another VER or CID1 carries the unit's own 20 and 46, which this check
        // demands.
        ExpectWellFormed(reply.frame, 5);
        EXPECT_EQ(Rtn(reply.frame), c.rtn);
        EXPECT_EQ(Info(reply.frame), "");
    }
}

TEST(SimBatteryModel, StaysSilentForOtherAddressesAndNonFrames) {
    std::string badAdr = Request(1, "42");
    // Not a hex digit, so no address can be read; CHKSUM is made right again to leave ADR as the
    // only cause of silence.
    badAdr[3] = 'G';
    const std::vector<std::string> requests = {
        Request(0, "42"), Request(21, "42"), Request(255, "44"), WithRightChecksum(badAdr),
        "", "~20014642E00201FD35",  // no CR
        "20014642E00201FD35\r",     // no "~"
        "~2001\r",
    };
    BatteryAduModel model;
    for (const std::string& request : requests) EXPECT_EQ(model.Handle(request).frame, "") << request;
}

TEST(SimBatteryModel, FrameFaultsSpoilOnlyWhatTheyName) {
    BatteryAduModel model;
    // The reference for the cases below, which ask the same address for the same block; the
    // lambdas hold it by reference.
    const std::string healthy = model.Handle(Request(3, "42")).frame;
    struct Case {
        const char* what;
        Faults faults;
        std::function<void(const std::string&)> check;
    };
    Faults silent, badSum, badLength, rtn;
    silent.silent = true;
    badSum.badChecksum = true;
    badLength.badLength = true;
    rtn.rtn = "07";
    const Case cases[] = {
        {"silent", silent, [](const std::string& f) { EXPECT_EQ(f, ""); }},
        {"bad checksum", badSum,
         [&](const std::string& f) {
             EXPECT_FALSE(ChecksumGood(f));
             EXPECT_TRUE(LengthGood(f));
             // Everything but the last CHKSUM digit and the CR must match the healthy frame, so
             // the fault may touch that one digit only.
             EXPECT_EQ(f.substr(0, f.size() - 2), healthy.substr(0, healthy.size() - 2));
         }},
        {"bad length", badLength,
         [&](const std::string& f) {
             EXPECT_FALSE(LengthGood(f));
             EXPECT_TRUE(ChecksumGood(f));  // the CHKSUM covers the spoiled digit
             EXPECT_NE(f[9], healthy[9]);
             // Starts behind the spoiled digit at 9 and stops before CHKSUM, so it compares the
             // three count digits and the whole INFO.
             EXPECT_EQ(f.substr(10, f.size() - 15), healthy.substr(10, healthy.size() - 15));
         }},
        {"rtn", rtn,
         [&](const std::string& f) {
             EXPECT_EQ(Rtn(f), "07");
             EXPECT_TRUE(ChecksumGood(f));
             // The fault replaces the return code alone: the data still follows it, unlike a real
             // refusal, which has an empty INFO.
             EXPECT_EQ(Info(f), Info(healthy));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.SetFaults(c.faults);
        c.check(model.Handle(Request(3, "42")).frame);
    }
    model.ClearFaults();
    EXPECT_EQ(model.Handle(Request(3, "42")).frame, healthy);
}

TEST(SimBatteryModel, DeliveryFaultsShapeTheBytes) {
    const std::string frame = BatteryAduModel().Handle(Request(2, "47")).frame;
    // 50 characters of INFO and 18 around them; the cuts and piece counts below are worked out
    // from this size.
    ASSERT_EQ(frame.size(), 68u);
    struct Case {
        const char* what;
        Faults faults;
        std::string bytes;
        std::vector<int> waits;  // of each piece
    };
    Faults none, delay, truncate, cut0, garbage, trailing, pieces, all;
    delay.delayMs = 250;
    truncate.truncate = 10;
    // Zero is a real cut that leaves nothing to send, not the same as leaving truncate unset,
    // which sends the whole frame.
    cut0.truncate = 0;
    // The hex escape ends at "x", which is no hex digit, so this is three bytes.
    garbage.garbage = "\x01xy";
    trailing.trailing = "zz\r";
    // 68 bytes in pieces of 30 make 30, 30 and 8; the gap comes before each piece but the first,
    // giving waits of 0, 15 and 15.
    pieces.pieceSize = 30;
    pieces.pieceGapMs = 15;
    // Shows the order of the faults: the frame is cut to 40 first, then garbage and trailing bytes
    // go around it. The 43 bytes split into 20, 20 and 3, the delay applies to the first piece and
    // the gap to the other two.
    all.delayMs = 5;
    all.truncate = 40;
    all.garbage = "gg";
    all.trailing = "t";
    all.pieceSize = 20;
    all.pieceGapMs = 7;
    const Case cases[] = {
        {"none", none, frame, {0}},
        {"delay", delay, frame, {250}},
        {"truncate", truncate, frame.substr(0, 10), {0}},
        {"truncate to nothing", cut0, "", {}},
        {"garbage", garbage, "\x01xy" + frame, {0}},
        {"trailing", trailing, frame + "zz\r", {0}},
        {"pieces", pieces, frame, {0, 15, 15}},
        {"everything", all, "gg" + frame.substr(0, 40) + "t", {5, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Piece> plan = PlanDelivery(frame, c.faults);
        EXPECT_EQ(JoinPieces(plan), c.bytes);
        std::vector<int> waits;
        for (const Piece& p : plan) waits.push_back(p.waitMs);
        EXPECT_EQ(waits, c.waits);
        // Only the last piece may be short. Writing i + 1 < size keeps the unsigned arithmetic
        // right for an empty plan.
        for (size_t i = 0; c.faults.pieceSize > 0 && i + 1 < plan.size(); ++i)
            EXPECT_EQ(plan[i].bytes.size(), static_cast<size_t>(c.faults.pieceSize));
    }
    // No answer stays no answer, whatever the delivery faults.
    EXPECT_TRUE(PlanDelivery("", all).empty());
}

TEST(SimBatteryModel, AnEchoingLineSendsTheRequestBackFirst) {
    BatteryAduModel model;
    const std::string request = Request(3, "42");
    Faults echo;
    echo.echo = true;
    echo.delayMs = 30;
    model.SetFaults(echo);
    Reply reply = model.Handle(request);
    EXPECT_EQ(reply.echo, request);
    std::vector<Piece> plan = PlanDelivery(reply.echo, reply.frame, reply.faults);
    // Without a piece size the echo and the frame make one piece each, and the delay belongs to
    // the second.
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_TRUE(plan[0].echo);
    EXPECT_EQ(plan[0].waitMs, 0) << "the echo does not wait for the device";
    EXPECT_EQ(JoinPieces(plan), request + reply.frame);
    EXPECT_EQ(plan[1].waitMs, 30);

    // A silent device on an echoing line: the echo alone.
    echo.silent = true;
    model.SetFaults(echo);
    reply = model.Handle(request);
    EXPECT_EQ(JoinPieces(PlanDelivery(reply.echo, reply.frame, reply.faults)), request);
    model.ClearFaults();
    EXPECT_EQ(model.Handle(request).echo, "");
}

TEST(SimBatteryModel, FaultsForOneAddressLeaveTheOthersAlone) {
    BatteryAduModel model;
    Faults silent;
    silent.silent = true;
    Faults late;
    late.delayMs = 40;
    model.SetFaults(late);
    // Faults of one address take the place of the general ones there: 4 falls silent while 5 still
    // gets the 40 ms delay.
    model.SetFaults(4, silent);
    EXPECT_EQ(model.Handle(Request(4, "42")).frame, "");
    Reply other = model.Handle(Request(5, "42"));
    EXPECT_NE(other.frame, "");
    EXPECT_EQ(other.faults.delayMs, 40);
    // Clears the faults of single addresses as well as the general ones.
    model.ClearFaults();
    EXPECT_NE(model.Handle(Request(4, "42")).frame, "");
}

TEST(SimRequestSplitter, CutsYdtRequestsOutOfAByteStream) {
    BatteryAduModel model;
    RequestSplitter splitter(model.Framing());
    const std::string a = Request(1, "42"), b = Request(2, "44");
    // Noise before a frame is dropped, a frame may arrive in parts, a "~"
    // inside an unfinished frame starts it anew.
    EXPECT_TRUE(splitter.Feed("\x00zz", 3).empty());
    EXPECT_TRUE(splitter.Feed(a.data(), 7).empty());
    // Finishes the first request, then adds noise and a broken start; the "~" that opens the
    // second request must discard "~2001".
    std::string rest = a.substr(7) + "junk~2001" + b;
    std::vector<std::string> got = splitter.Feed(rest.data(), rest.size());
    EXPECT_EQ(got, (std::vector<std::string>{a, b}));
    EXPECT_EQ(splitter.Pending(), "");

    // An endless frame is dropped once it passes the limit.
    std::string endless = "~" + std::string(2000, '0');
    EXPECT_TRUE(splitter.Feed(endless.data(), endless.size()).empty());
    EXPECT_LE(splitter.Pending().size(), 1024u);
    got = splitter.Feed(a.data(), a.size());
    // Dropping the endless frame must leave the splitter able to take the next request whole.
    EXPECT_EQ(got, std::vector<std::string>{a});
}

}  // namespace
}  // namespace varnex::sim
