// The simulated STX/ETX air-conditioner: its answers and set replies on the
// bytes, its per-address state and faults; and the shipped command table read
// through the driver against it, signal by signal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "codec/SdaFrame.h"
#include "drivers/Sda_ii.h"
#include "sim/Models.h"
#include "sim/RequestSplitter.h"
#include "sim/models/SdaIiModel.h"
#include "support/ManualClock.h"
#include "support/SimPort.h"
#include "support/SourceRoot.h"
#include "varnex/varnex.h"

namespace varnex::sim {
namespace {

// sendCmd is the request letter written as two hex digits, the way the command table writes it:
// "4C" is 'L', which asks for the status, and "52" is 'R', which asks for one reading. Only R
// needs a funid, so the L requests leave it at 0. The string takes its length from the builder and
// not from a terminator, so it holds exactly the bytes of the request.
std::string ReadRequest(const char* sendCmd, int address, int funid = 0) {
    char out[16] = {};
    int n = BuildSdaReadRequest(SdaReadCommand(sendCmd), address, funid, out, sizeof out);
    return std::string(out, static_cast<size_t>(n));
}

// The letter is 'F' to switch the unit off and 'O' to switch it on.
std::string SetRequest(char letter, int address) {
    char out[8] = {};
    int n = BuildSdaSetRequest(letter, address, out, sizeof out);
    return std::string(out, static_cast<size_t>(n));
}

TEST(SimSdaModel, AnswersHaveTheirLengthsAndSumChecks) {
    SdaIiModel model;
    // 1 and 20 are the ends of the address range, 5 lies between them; 0 and 21 get no answer, as
    // the next test shows.
    for (int address : {1, 5, 20}) {
        SCOPED_TRACE(address);
        const std::string status = model.Handle(ReadRequest("4C", address)).frame;
        ASSERT_EQ(25u, status.size());
        EXPECT_EQ('\x02', status.front());
        EXPECT_EQ('\x03', status.back());
        EXPECT_TRUE(SdaSumOk(status.data(), 25));
        // StatusAnswer gives the very bytes that Handle sends, so the later tests can use it as
        // the expected answer. It also means that reading the status does not change it.
        EXPECT_EQ(status, model.StatusAnswer(address));
        for (int funid = 1; funid <= 6; ++funid) {
            const std::string reading = model.Handle(ReadRequest("52", address, funid)).frame;
            ASSERT_EQ(13u, reading.size()) << funid;
            EXPECT_TRUE(SdaSumOk(reading.data(), 13));
        }
    }
    EXPECT_NE(model.StatusAnswer(1), model.StatusAnswer(2));
    // The values are the shared air-conditioner units' own.
    const AirReadings unit = model.Units().ReadingsOf(5);
    // The model has two views of a unit: Units() holds the air-conditioner's own readings with
    // fractions, ReadingsOf the whole numbers and bit bytes that go on the line. The temperature
    // is rounded and not cut, so 23.6 has to show as 24.
    const SdaReadings shown = model.ReadingsOf(5);
    EXPECT_EQ(static_cast<int>(std::lround(unit.returnTemp)), shown.returnTemperature);
    EXPECT_EQ(unit.StateBits() & 0x03, shown.runStates & 0x03);
    // Only the right side is masked, so the upper four bits of alarms1 have to be 0 for this unit;
    // the run states above are compared in their low two bits alone.
    EXPECT_EQ(unit.ClimateAlarmBits() & 0x0F, shown.alarms1);
}

TEST(SimSdaModel, RequestsItCannotTakeGetNoAnswer) {
    SdaIiModel model;
    const std::string cases[] = {
        ReadRequest("4C", 21),           // no such unit
        ReadRequest("4C", 0),
        ReadRequest("52", 1, 7),         // no such function
        std::string("\x02Q01\x03"),      // no such letter
        std::string("\x02L0G\x03"),      // address digits
        std::string("\x02L01"),          // no ETX
        std::string("\x02R01\x03"),      // R without its function
    };
    // An empty frame stands for silence: the model sends no error answer to a request it cannot
    // take.
    for (const std::string& request : cases) EXPECT_EQ("", model.Handle(request).frame) << request;
}

TEST(SimSdaModel, SetsSwitchTheUnitAndAreAcknowledged) {
    SdaIiModel model;
    const std::string reply = model.Handle(SetRequest('F', 4)).frame;
    // The literal is split after \x02 because F, 0 and 4 are hex digits and would otherwise be
    // read as part of the escape. The reply is STX, the letter, the two-digit address, the byte 06
    // and ETX.
    EXPECT_EQ(std::string("\x02" "F04\x06\x03"), reply);
    EXPECT_FALSE(model.Units().ReadingsOf(4).on);
    EXPECT_TRUE(model.Units().ReadingsOf(3).on) << "each address has its own state";
    EXPECT_EQ(model.StatusAnswer(4), model.Handle(ReadRequest("4C", 4)).frame);
    const SdaReadings off = model.ReadingsOf(4);
    EXPECT_EQ(0, off.runStates);
    EXPECT_EQ(0, off.fanSpeed);
    // With the unit off the air passes unchanged, so the supply temperature has to equal the
    // return temperature.
    EXPECT_EQ(off.returnTemperature, off.supplyTemperature);
    EXPECT_EQ(std::string("\x02" "O04\x06\x03"), model.Handle(SetRequest('O', 4)).frame);
    EXPECT_TRUE(model.Units().ReadingsOf(4).on);
    // F and O make two; the status read between them is not counted as a command.
    EXPECT_EQ(2, model.Units().CommandsTaken(4));
    EXPECT_EQ("10", model.Units().LastCommand(4));
    EXPECT_EQ("", model.Handle(SetRequest('F', 21)).frame);
}

TEST(SimSdaModel, FaultsSpoilTheSumCheckOrSilenceOneAddress) {
    SdaIiModel model;
    Faults bad;
    bad.badChecksum = true;
    model.SetFaults(3, bad);
    // Both kinds of answer are tried, since the fault has to spoil the 25-byte status as well as
    // the 13-byte reading.
    for (const std::string& request : {ReadRequest("4C", 3), ReadRequest("52", 3, 1)}) {
        const std::string frame = model.Handle(request).frame;
        // A fault that silenced the unit would leave no sum to check, so the frame must exist
        // before its sum is expected to be wrong.
        ASSERT_FALSE(frame.empty());
        EXPECT_FALSE(SdaSumOk(frame.data(), static_cast<int>(frame.size())));
    }
    EXPECT_EQ(model.StatusAnswer(2), model.Handle(ReadRequest("4C", 2)).frame);
    Faults silent;
    silent.silent = true;
    // Without an address the fault reaches address 2 as well, which the fault set for address 3
    // had left alone.
    model.SetFaults(silent);
    EXPECT_EQ("", model.Handle(ReadRequest("4C", 2)).frame);
    model.ClearFaults();
    EXPECT_FALSE(model.Handle(ReadRequest("4C", 2)).frame.empty());
}

TEST(SimSdaModel, FramingCutsRequestsAtStxAndEtx) {
    SdaIiModel model;
    RequestSplitter splitter(model.Framing());
    // The line holds noise, a whole L request, an L request broken off after its letter, and a
    // whole R request. "zz" is dropped because no STX came before it, and the broken request is
    // dropped when the next STX arrives, so two requests are left.
    const std::string line = "zz" + ReadRequest("4C", 1) + "\x02L" + ReadRequest("52", 2, 3);
    const auto requests = splitter.Feed(line.data(), line.size());
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(ReadRequest("4C", 1), requests[0]);
    EXPECT_EQ(ReadRequest("52", 2, 3), requests[1]) << "a new STX starts over";
}

TEST(SimSdaModel, ServedUnderItsTableName) {
    EXPECT_NE(nullptr, dynamic_cast<SdaIiModel*>(CreateModel("sda_ii.ini").get()));
    // The lookup minds upper and lower case, and an unknown name gives a null pointer.
    EXPECT_EQ(nullptr, CreateModel("SDA_II.ini"));
}

// The shipped table through the driver, against the unit.
class SdaShippedTable : public ::testing::Test {
protected:
    test::ManualClock clock{5000};
    SdaIiModel model;
    CSda_ii driver{InitArgs{}};
    // The port is built on model, so model has to stay declared above it. The fixture keeps the
    // pointer after handing it to the driver in order to count the requests that went over the
    // line.
    test::SimPort* port = new test::SimPort(model);
    std::string hostDir = varnex::test::SourceRoot();

    // Port number 2 is the one that Read and Set put in their arguments.
    void SetUp() override { driver.AddPort(2, port); }

    // The text is copied out whatever the return code is; value starts zeroed, so a read that
    // writes nothing leaves an empty string.
    int Read(int address, int n, std::string* text) {
        char value[VARNEX_VALUE_MAX + 1] = {};
        const std::string signal = "cmd-" + std::to_string(n);
        DriverArgs args{hostDir.c_str(), "sda_ii.ini", 2, address, signal.c_str(), value, {}};
        int rc = driver.Read(args);
        *text = value;
        return rc;
    }
    int Set(int address, int n) {
        char value[VARNEX_VALUE_MAX + 1] = {};
        const std::string signal = "cmd-" + std::to_string(n);
        DriverArgs args{hostDir.c_str(), "sda_ii.ini", 2, address, signal.c_str(), value, {}};
        return driver.Set(args);
    }
};

// The lowest bit comes first: Bits(0x05, 8) gives "10100000".
std::string Bits(int byte, int count) {
    std::string digits;
    for (int bit = 0; bit < count; ++bit) digits += ((byte >> bit) & 1) ? '1' : '0';
    return digits;
}

// What each signal of the shipped table must show.
std::string Expected(int n, const SdaReadings& r) {
    if (n == 1) return std::to_string(r.returnTemperature);
    if (n == 2) return std::to_string(r.returnHumidity);
    const int bytes[] = {r.runStates, r.alarms1, r.alarms2, r.alarms3};
    // Signals 3 to 34 are the 32 single bits of the four bytes, eight to a byte. Signal 25 gives
    // 22, and 22 / 8 = 2 with remainder 6, so it is bit 6 of alarms2.
    if (n >= 3 && n <= 34) return Bits(bytes[(n - 3) / 8] >> ((n - 3) % 8), 1);
    if (n == 35) return Bits(r.runStates, 8);
    if (n == 36) return Bits(r.alarms1, 8);
    // Signals 37 to 42 are the R functions 1 to 6; signal 41 is function 5, the fan speed.
    if (n >= 37 && n <= 42) return std::to_string(r.Function(n - 36));
    return "?";
}

TEST_F(SdaShippedTable, EverySignalReadsTheUnitsValue) {
    for (int address : {1, 4, 6, 8, 13, 17, 20}) {
        const SdaReadings readings = model.ReadingsOf(address);
        // The signals are read in rising order, as a host does in a cycle; the request count below
        // holds only if the later signals of a group use the answer already held.
        for (int n = 1; n <= 42; ++n) {
            std::string text;
            ASSERT_EQ(0, Read(address, n, &text)) << "cmd-" << n << " at " << address;
            EXPECT_EQ(Expected(n, readings), text) << "cmd-" << n << " at " << address;
        }
    }
    // A cycle costs one L request and the six R requests.
    EXPECT_EQ(7u * 7u, port->Requests().size());
    // The story the values tell.
    std::string text;
    // Signal 1 is read to begin a new cycle at this address, and its text is overwritten by the
    // next read. The same pair of reads is made for 6 and 4.
    ASSERT_EQ(0, Read(13, 1, &text));
    ASSERT_EQ(0, Read(13, 25, &text));
    EXPECT_EQ("1", text) << "water under the floor at 13";
    ASSERT_EQ(0, Read(6, 1, &text));
    ASSERT_EQ(0, Read(6, 24, &text));
    EXPECT_EQ("1", text) << "filter clogged at 6";
    ASSERT_EQ(0, Read(4, 1, &text));
    ASSERT_EQ(0, Read(4, 7, &text));
    EXPECT_EQ("1", text) << "heater on in the cold room at 4";
}

TEST_F(SdaShippedTable, SwitchingOffShowsInTheNextCycle) {
    std::string text;
    ASSERT_EQ(0, Read(6, 1, &text));
    ASSERT_EQ(0, Read(6, 3, &text));
    EXPECT_EQ("1", text) << "running";
    EXPECT_EQ(0, Set(6, 50));
    EXPECT_FALSE(model.Units().ReadingsOf(6).on);
    // Reading signal 1 again makes the driver ask for a new status; without it signal 3 could
    // still come from the answer held since before the set.
    ASSERT_EQ(0, Read(6, 1, &text));
    ASSERT_EQ(0, Read(6, 3, &text));
    EXPECT_EQ("0", text);
    ASSERT_EQ(0, Read(6, 41, &text));
    EXPECT_EQ("0", text) << "fan speed";
    // Signal 49 switches on and 50 switches off, so the unit has to be running again in the cycle
    // that follows.
    EXPECT_EQ(0, Set(6, 49));
    EXPECT_TRUE(model.Units().ReadingsOf(6).on);
    ASSERT_EQ(0, Read(6, 1, &text));
    ASSERT_EQ(0, Read(6, 3, &text));
    EXPECT_EQ("1", text);
}

}  // namespace
}  // namespace varnex::sim
