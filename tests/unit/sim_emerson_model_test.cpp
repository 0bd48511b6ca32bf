// The simulated binary-bus air-conditioner: its data answers and control
// replies on the bytes, its per-address state and faults, its request
// framing; and the shipped command table read through the driver against it.
#include <gtest/gtest.h>

#include <string>

#include "codec/EmersonFrame.h"
#include "drivers/Emerson_CM.h"
#include "sim/Models.h"
#include "sim/RequestSplitter.h"
#include "sim/models/EmersonCmModel.h"
#include "support/ManualClock.h"
#include "support/SimPort.h"
#include "support/SourceRoot.h"
#include "varnex/varnex.h"

namespace varnex::sim {
namespace {

// Exercises EmersonCmModel from two sides. The first tests hand five-byte requests straight to
// Handle and look at single bytes of the 29-byte data answers and two-byte control replies, at the
// state kept in Units() and at the request framing. The fixture tests go through the shipped table
// instead: the driver reads a cmd-N section, sends its request over a SimPort joined to the model,
// and the decoded text is compared with the model's readings. Control requests change the unit, so
// later reads of that address depend on them.
std::string Request(int address, int type, int function, int lbCount = 3) {
    unsigned char out[5];
    BuildEmersonRequest(address, static_cast<unsigned char>(type), lbCount, function, out);
    return std::string(reinterpret_cast<char*>(out), 5);
}

// Without the cast a byte such as 0xF4 would come out negative where char is signed and never
// equal the expected number.
unsigned char At(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

TEST(SimEmersonModel, DataAnswersAreTwentyNineBytesWithTheirSum) {
    EmersonCmModel model;
    for (int address : {1, 11, 20}) {
        for (int function : {EmersonCmModel::kOperating, EmersonCmModel::kAlarms}) {
            SCOPED_TRACE(std::to_string(address) + " function " + std::to_string(function));
            const std::string answer = model.Handle(Request(address, 0x05, function)).frame;
            ASSERT_EQ(29u, answer.size());
            EXPECT_TRUE(EmersonAnswerOk(reinterpret_cast<const unsigned char*>(answer.data())));
            EXPECT_EQ(EmersonAddressByte(address), At(answer, 0));
            EXPECT_EQ(0x05, At(answer, 1));
            EXPECT_EQ(function, At(answer, 2));
        }
    }
    // Address 1: set points 23 C and 50 %RH, return air 24.1 C and 41.2 %RH:
    // cooling and humidifying, humidity below its limit.
    const std::string operating = model.Handle(Request(1, 0x05, 0x20)).frame;
    EXPECT_EQ(0x64, At(operating, 3));
    // Bytes 5 and 6 hold the return temperature in tenths, one decimal digit to each half byte: 02
    // 41 reads 241, or 24.1 C. Bytes 7 and 8 do the same for humidity, 04 12 being 41.2.
    EXPECT_EQ(0x02, At(operating, 5));
    EXPECT_EQ(0x41, At(operating, 6));
    EXPECT_EQ(0x04, At(operating, 7));
    EXPECT_EQ(0x12, At(operating, 8));
    // 0x47 has bits 0, 1, 2 and 6 set, one for each of the four states named.
    EXPECT_EQ(0x47, At(operating, 4)) << "on, fan, compressor, humidifier";
    EXPECT_EQ(0x08, At(model.Handle(Request(1, 0x05, 0x21)).frame, 3)) << "low humidity";
}

// Unlike the battery monitor, which answers an unknown command with an error code, this unit stays
// silent on an unknown type or block, as it does on a wrong address or a request that lacks its
// last byte.
TEST(SimEmersonModel, RequestsItCannotTakeGetNoAnswer) {
    EmersonCmModel model;
    const std::string cases[] = {
        Request(21, 0x05, 0x20),  // no such unit
        Request(0, 0x05, 0x20),
        Request(1, 0x05, 0x22),   // no such block
        Request(1, 0x07, 0x20),   // no such type
        Request(1, 0x05, 0x20).substr(0, 4),
    };
    for (const std::string& request : cases) EXPECT_EQ("", model.Handle(request).frame);
}

TEST(SimEmersonModel, ControlRequestsAreAcknowledgedAndChangeTheUnit) {
    EmersonCmModel model;
    // Type 0x11 is a control request where 0x05 asks for data. The reply is two bytes, the second
    // being ASCII ACK, 0x06, or NAK, 0x15.
    EXPECT_EQ(std::string("\xF4\x06", 2), model.Handle(Request(5, 0x11, 0x02)).frame);
    EXPECT_FALSE(model.Units().ReadingsOf(5).on);
    // The state is kept per address, so the neighbour must still be on.
    EXPECT_TRUE(model.Units().ReadingsOf(4).on);
    std::string off = model.Handle(Request(5, 0x05, 0x20)).frame;
    EXPECT_EQ(0, At(off, 4)) << "no run states";
    EXPECT_EQ(off, EmersonCmModel::DataAnswer(5, 0x20, model.ReadingsOf(5)));
    EXPECT_EQ(std::string("\xF4\x06", 2), model.Handle(Request(5, 0x11, 0x01)).frame);
    EXPECT_TRUE(model.Units().ReadingsOf(5).on);
    EXPECT_EQ("10", model.Units().LastCommand(5));
    EXPECT_EQ(0x06, At(model.Handle(Request(11, 0x11, 0x03)).frame, 1)) << "alarm reset";
    EXPECT_EQ(0x15, At(model.Handle(Request(5, 0x11, 0x09)).frame, 1)) << "no such control: NAK";
    // Off and on at address 5 and the reset at 11 count; data requests and the control answered
    // with NAK do not. Address 5 alone therefore has two.
    EXPECT_EQ(3, model.ControlsTaken());
    EXPECT_EQ(2, model.Units().CommandsTaken(5));
}

TEST(SimEmersonModel, NakAndSpoiledSumsOnDemand) {
    EmersonCmModel model;
    Faults nak;
    // The code is given as hex text and becomes the second byte of the control reply, 0x15.
    nak.rtn = "15";
    model.SetFaults(7, nak);
    EXPECT_EQ(0x15, At(model.Handle(Request(7, 0x11, 0x02)).frame, 1));
    EXPECT_TRUE(model.Units().ReadingsOf(7).on) << "a refused request changes nothing";
    EXPECT_EQ(0x06, At(model.Handle(Request(8, 0x11, 0x02)).frame, 1)) << "other addresses answer";
    Faults bad;
    bad.badChecksum = true;
    model.SetFaults(bad);
    const std::string answer = model.Handle(Request(2, 0x05, 0x20)).frame;
    // The length stays right, so only the sum can make the answer fail.
    ASSERT_EQ(29u, answer.size());
    EXPECT_FALSE(EmersonAnswerOk(reinterpret_cast<const unsigned char*>(answer.data())));
}

TEST(SimEmersonModel, FramingFindsRequestsByTheirSum) {
    EmersonCmModel model;
    RequestSplitter splitter(model.Framing());
    // The requests have no start mark, so the splitter must try positions until the sum fits: here
    // the first request begins at the third byte.
    const std::string line = "\x01\x02" + Request(1, 0x05, 0x20) + Request(20, 0x11, 0x02, 0);
    const auto requests = splitter.Feed(line.data(), line.size());
    ASSERT_EQ(2u, requests.size()) << "stray bytes do not shift the requests";
    EXPECT_EQ(Request(1, 0x05, 0x20), requests[0]);
    EXPECT_EQ(Request(20, 0x11, 0x02, 0), requests[1]);
    // The model from CreateModel is a temporary that lives to the end of this statement, long
    // enough for the cast to look at it.
    EXPECT_NE(nullptr, dynamic_cast<EmersonCmModel*>(CreateModel("emerson_cm.ini").get()));
}

class EmersonShippedTable : public ::testing::Test {
protected:
    // Declared first, so it is built before the model, driver and port and destroyed after them.
    test::ManualClock clock{5000};
    EmersonCmModel model;
    CEmerson_CM driver{InitArgs{}};
    test::SimPort* port = new test::SimPort(model);
    std::string hostDir = varnex::test::SourceRoot();

    // The port number must be the one Args passes, or the driver would not find this port.
    void SetUp() override { driver.AddPort(2, port); }

    DriverArgs Args(int address, int n, char* value) {
        // Kept in a member because the pointer from c_str() is used after Args returns; the next
        // call to Args replaces the text.
        m_signal = "cmd-" + std::to_string(n);
        return DriverArgs{hostDir.c_str(), "emerson_cm.ini", 2, address, m_signal.c_str(), value, {}};
    }
    int Read(int address, int n, std::string* text) {
        // Zeroed, so a read that writes nothing gives an empty text and not stray bytes.
        char value[VARNEX_VALUE_MAX + 1] = {};
        int rc = driver.Read(Args(address, n, value));
        *text = value;
        return rc;
    }
    // The value stays empty: the section alone chooses which control is sent.
    int Set(int address, int n) {
        char value[VARNEX_VALUE_MAX + 1] = {};
        return driver.Set(Args(address, n, value));
    }

private:
    std::string m_signal;
};

// Writes the lowest bit first, the reverse of usual binary notation: 0x47 with eight bits gives
// "11100010".
std::string Bits(int byte, int count) {
    std::string digits;
    for (int bit = 0; bit < count; ++bit) digits += ((byte >> bit) & 1) ? '1' : '0';
    return digits;
}

// The read signals of the shipped table and what each must show.
const int kReadSignals[] = {4,  5,  6,  8,  9,  10, 11, 12, 13, 14, 16, 17, 18,
                            19, 20, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 33};

std::string Expected(int n, const EmersonReadings& r) {
    switch (n) {
        case 4: return std::to_string(r.temperatureSetPoint);
        case 5: return std::to_string(r.humiditySetPoint);
        case 6: return Bits(r.runStates, 1);
        case 22: return std::to_string(r.returnTemperature);
        case 23: return std::to_string(r.returnHumidity);
        case 33: return Bits(r.runStates, 8);
        // The second alarm byte is spread over sections with a gap: cmd-27 and 28 are bits 0 and
        // 1, and since 29 is left out, cmd-30 to 32 go on with bits 2 to 4.
        case 27: case 28: return Bits(r.alarms2 >> (n - 27), 1);
        case 30: case 31: case 32: return Bits(r.alarms2 >> (n - 28), 1);
        default: break;
    }
    // Bit 0 of the run states is cmd-6, so cmd-8 to 14 take bits 1 to 7.
    if (n >= 8 && n <= 14) return Bits(r.runStates >> (n - 7), 1);
    if (n >= 16 && n <= 20) return Bits(r.alarms1 >> (n - 16), 1);
    // Continues the first alarm byte after cmd-16 to 20, which are bits 0 to 4: cmd-24 is bit 5
    // and cmd-26 bit 7.
    if (n >= 24 && n <= 26) return Bits(r.alarms1 >> (n - 19), 1);
    // No reading looks like this, so a signal added to the list without a rule here fails the
    // comparison.
    return "?";
}

TEST_F(EmersonShippedTable, EveryReadSignalShowsTheUnitsValue) {
    for (int address : {1, 4, 6, 7, 8, 13, 17, 20}) {
        const EmersonReadings readings = model.ReadingsOf(address);
        for (int n : kReadSignals) {
            std::string text;
            ASSERT_EQ(0, Read(address, n, &text)) << "cmd-" << n << " at " << address;
            EXPECT_EQ(Expected(n, readings), text) << "cmd-" << n << " at " << address;
        }
    }
    // The story the values tell.
    std::string text;
    // From here the expected texts are fixed, so a mistake shared by the model's readings and
    // Expected would still show.
    ASSERT_EQ(0, Read(13, 28, &text));
    EXPECT_EQ("1", text) << "water under the floor";
    ASSERT_EQ(0, Read(6, 30, &text));
    EXPECT_EQ("1", text) << "filter clogged";
    ASSERT_EQ(0, Read(4, 11, &text));
    EXPECT_EQ("1", text) << "heater on in the cold room";
    ASSERT_EQ(0, Read(1, 22, &text));
    EXPECT_EQ("241", text) << "24.1 C";
    ASSERT_EQ(0, Read(1, 4, &text));
    EXPECT_EQ("23", text);
}

TEST_F(EmersonShippedTable, ControlCommandsSwitchTheUnit) {
    std::string text;
    ASSERT_EQ(0, Read(3, 6, &text));
    EXPECT_EQ("1", text);
    EXPECT_EQ(0, Set(3, 41));
    EXPECT_FALSE(model.Units().ReadingsOf(3).on);
    // The same section was read before the control, so this must show the new state and not the
    // earlier answer.
    ASSERT_EQ(0, Read(3, 6, &text));
    EXPECT_EQ("0", text);
    // Switching off clears the whole run state byte, not just its on bit.
    ASSERT_EQ(0, Read(3, 33, &text));
    EXPECT_EQ("00000000", text);
    EXPECT_EQ(0, Set(3, 40));
    ASSERT_EQ(0, Read(3, 6, &text));
    EXPECT_EQ("1", text);
    EXPECT_EQ(0, Set(3, 42));
    // Each of the three Set calls must have reached the unit and been accepted, cmd-42 too, whose
    // effect is not read back here.
    EXPECT_EQ(3, model.ControlsTaken());
}

}  // namespace
}  // namespace varnex::sim
