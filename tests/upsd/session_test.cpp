// The protocol's answers, one session at a time, over units the test writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "service/upsd/Session.h"
#include "support/TempDir.h"
#include "upsd/FakeUnits.h"

using varnex::upsd::LoginBook;
using varnex::upsd::Session;
using varnex::upsd::SessionContext;
using varnex::upsd::UnitCatalog;
using varnex::upsd::User;
using varnex::upsd::Users;

namespace {

class SessionTest : public ::testing::Test {
protected:
    varnex::test::TempDir folder;
    varnex::test::FakeUnits units;
    std::unique_ptr<UnitCatalog> catalog;
    Users users{std::vector<User>{{"admin", "s3cret", true}, {"viewer", "look", false}}};
    LoginBook book;

    void SetUp() override {
        folder.Write("fake.ini", varnex::test::kFakeTable);
        folder.Write("air.ini", varnex::test::kAirTable);
        catalog = std::make_unique<UnitCatalog>(folder.path());
        units.Put(varnex::test::HealthyFakeUnit("ups1"));
        varnex::upsd::UnitReadings stale = varnex::test::HealthyFakeUnit("old");
        stale.stale = true;
        units.Put(stale);
        varnex::upsd::UnitReadings air;
        air.upsName = "crac1";
        air.table = "air.ini";
        air.stale = false;
        units.Put(air);
    }
    std::unique_ptr<Session> NewSession(int id = 1) {
        return std::make_unique<Session>(id, "127.0.0.1", SessionContext{&units, catalog.get(), &users, &book, "1.0"});
    }
    // Every line answered in turn; the answer to the last one.
    static std::string Conversation(Session& s, const std::vector<std::string>& lines) {
        std::string answer;
        for (const std::string& line : lines) answer = s.Answer(line);
        return answer;
    }
};

struct BadLine {
    std::vector<std::string> before;  // lines the session got first
    const char* line;
    const char* answer;
};

void PrintTo(const BadLine& b, std::ostream* os) { *os << '"' << b.line << '"'; }

const BadLine kBadLines[] = {
    {{}, "", "ERR UNKNOWN-COMMAND"},
    {{}, "FLY ME", "ERR UNKNOWN-COMMAND"},
    {{}, "GET VAR \"ups1 input.voltage", "ERR INVALID-ARGUMENT"},
    {{}, "GET VAR ups1 input.voltage\\", "ERR INVALID-ARGUMENT"},
    {{}, "GET", "ERR INVALID-ARGUMENT"},
    {{}, "GET VAR ups1", "ERR INVALID-ARGUMENT"},
    {{}, "GET VAR ups1 input.voltage extra", "ERR INVALID-ARGUMENT"},
    {{}, "GET COLOUR ups1", "ERR INVALID-ARGUMENT"},
    {{}, "GET VAR nosuch input.voltage", "ERR UNKNOWN-UPS"},
    {{}, "GET VAR crac1 input.voltage", "ERR UNKNOWN-UPS"},
    {{}, "GET VAR ups1 battery.charge", "ERR VAR-NOT-SUPPORTED"},
    {{}, "GET VAR ups1 varnex.serial.number", "ERR VAR-NOT-SUPPORTED"},
    {{}, "GET VAR old ups.status", "ERR DATA-STALE"},
    {{}, "LIST VAR old", "ERR DATA-STALE"},
    {{}, "LIST", "ERR INVALID-ARGUMENT"},
    {{}, "LIST UPS ups1", "ERR INVALID-ARGUMENT"},
    {{}, "LIST VAR", "ERR INVALID-ARGUMENT"},
    {{}, "LIST VAR nosuch", "ERR UNKNOWN-UPS"},
    {{}, "LIST ENUM ups1 nosuch.var", "ERR VAR-NOT-SUPPORTED"},
    {{}, "GET UPSDESC nosuch", "ERR UNKNOWN-UPS"},
    {{}, "GET NUMLOGINS crac1", "ERR UNKNOWN-UPS"},
    {{}, "SET VAR ups1 ups.delay.shutdown 20", "ERR CMD-NOT-SUPPORTED"},
    {{"USERNAME admin", "PASSWORD s3cret", "LOGIN ups1"}, "INSTCMD ups1 load.off", "ERR CMD-NOT-SUPPORTED"},
    {{}, "STARTTLS", "ERR FEATURE-NOT-CONFIGURED"},
    {{}, "VER now", "ERR INVALID-ARGUMENT"},
    {{}, "USERNAME", "ERR INVALID-ARGUMENT"},
    {{"USERNAME admin"}, "USERNAME admin", "ERR ALREADY-SET-USERNAME"},
    {{"PASSWORD x"}, "PASSWORD y", "ERR ALREADY-SET-PASSWORD"},
    {{}, "LOGIN ups1", "ERR USERNAME-REQUIRED"},
    {{"USERNAME admin"}, "LOGIN ups1", "ERR PASSWORD-REQUIRED"},
    {{"USERNAME admin", "PASSWORD wrong"}, "LOGIN ups1", "ERR ACCESS-DENIED"},
    {{"USERNAME admin", "PASSWORD s3cre"}, "LOGIN ups1", "ERR ACCESS-DENIED"},
    {{"USERNAME nobody", "PASSWORD s3cret"}, "LOGIN ups1", "ERR ACCESS-DENIED"},
    {{"USERNAME admin", "PASSWORD s3cret"}, "LOGIN nosuch", "ERR UNKNOWN-UPS"},
    {{"USERNAME admin", "PASSWORD s3cret", "LOGIN ups1"}, "LOGIN ups1", "ERR ALREADY-LOGGED-IN"},
    {{}, "PRIMARY ups1", "ERR USERNAME-REQUIRED"},
    {{"USERNAME viewer", "PASSWORD look"}, "PRIMARY ups1", "ERR ACCESS-DENIED"},
    {{"USERNAME viewer", "PASSWORD look"}, "MASTER ups1", "ERR ACCESS-DENIED"},
    {{"USERNAME admin", "PASSWORD s3cret"}, "PRIMARY crac1", "ERR UNKNOWN-UPS"},
    {{"USERNAME admin", "PASSWORD s3cret"}, "FSD ups1", "ERR ACCESS-DENIED"},
    {{"USERNAME viewer", "PASSWORD look", "LOGIN ups1"}, "FSD ups1", "ERR ACCESS-DENIED"},
    {{}, "FSD", "ERR INVALID-ARGUMENT"},
};

class BadLines : public SessionTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadLines, GetTheirErrorWord) {
    auto s = NewSession();
    Conversation(*s, GetParam().before);
    EXPECT_EQ(s->Answer(GetParam().line), std::string(GetParam().answer) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Protocol, BadLines, ::testing::ValuesIn(kBadLines));

TEST_F(SessionTest, ListsOnlyTheUpsUnitsWithTheirDescriptions) {
    auto s = NewSession();
    EXPECT_EQ(s->Answer("LIST UPS"),
              "BEGIN LIST UPS\n"
              "UPS ups1 \"Server room \\\"A\\\"\"\n"
              "UPS old \"Server room \\\"A\\\"\"\n"
              "END LIST UPS\n");
    EXPECT_EQ(s->Answer("GET UPSDESC ups1"), "UPSDESC ups1 \"Server room \\\"A\\\"\"\n");
}

TEST_F(SessionTest, ListsTheMappedScaledAndExtraVariables) {
    auto s = NewSession();
    EXPECT_EQ(s->Answer("LIST VAR ups1"),
              "BEGIN LIST VAR ups1\n"
              "VAR ups1 battery.runtime \"720\"\n"
              "VAR ups1 device.type \"ups\"\n"
              "VAR ups1 driver.name \"varnex\"\n"
              "VAR ups1 input.L1-N.voltage \"230.4\"\n"
              "VAR ups1 input.voltage \"230.4\"\n"
              "VAR ups1 ups.status \"OL\"\n"
              "VAR ups1 varnex.battery.low \"0\"\n"
              "VAR ups1 varnex.rectifier.temperature \"41.5\"\n"
              "VAR ups1 varnex.supply.mode \"0\"\n"
              "VAR ups1 varnex.table \"fake.ini\"\n"
              "END LIST VAR ups1\n");
    EXPECT_EQ(s->Answer("GET VAR ups1 input.voltage"), "VAR ups1 input.voltage \"230.4\"\n");
    EXPECT_EQ(s->Answer("get var ups1 ups.status"), "VAR ups1 ups.status \"OL\"\n");
    EXPECT_EQ(s->Answer("GET DESC ups1 varnex.rectifier.temperature"),
              "DESC ups1 varnex.rectifier.temperature \"Rectifier temperature\"\n");
    EXPECT_EQ(s->Answer("GET TYPE ups1 ups.status"), "TYPE ups1 ups.status STRING:2\n");
    EXPECT_EQ(s->Answer("GET TYPE ups1 input.voltage"), "TYPE ups1 input.voltage NUMBER\n");
}

TEST_F(SessionTest, ASignalThatFailedIsStaleAndTheRestStays) {
    varnex::upsd::UnitReadings u = varnex::test::HealthyFakeUnit("ups1");
    u.signals["cmd-1"] = {50203, ""};
    u.signals["cmd-3"] = {50203, "1"};
    units.Put(u);
    auto s = NewSession();
    // The type gives input.voltage: without a current reading it is stale, not unsupported.
    EXPECT_EQ(s->Answer("GET VAR ups1 input.voltage"), "ERR DATA-STALE\n");
    EXPECT_EQ(s->Answer("GET VAR ups1 no.such.variable"), "ERR VAR-NOT-SUPPORTED\n");
    EXPECT_EQ(s->Answer("GET VAR ups1 ups.status"), "VAR ups1 ups.status \"OL\"\n");
}

TEST_F(SessionTest, APrimaryLogsInSetsForcedShutdownAndIsCounted) {
    auto monitor = NewSession(1);
    EXPECT_EQ(Conversation(*monitor, {"USERNAME admin", "PASSWORD s3cret", "LOGIN ups1"}), "OK\n");
    EXPECT_EQ(monitor->Answer("PRIMARY ups1"), "OK PRIMARY-GRANTED\n");
    EXPECT_EQ(monitor->Answer("MASTER ups1"), "OK MASTER-GRANTED\n");
    auto other = NewSession(2);
    EXPECT_EQ(Conversation(*other, {"USERNAME viewer", "PASSWORD look", "LOGIN ups1"}), "OK\n");
    EXPECT_EQ(other->Answer("GET NUMLOGINS ups1"), "NUMLOGINS ups1 2\n");
    EXPECT_EQ(other->Answer("LIST CLIENT ups1"),
              "BEGIN LIST CLIENT ups1\nCLIENT ups1 127.0.0.1\nCLIENT ups1 127.0.0.1\nEND LIST CLIENT ups1\n");

    EXPECT_EQ(monitor->Answer("FSD ups1"), "OK FSD-SET\n");
    EXPECT_EQ(other->Answer("GET VAR ups1 ups.status"), "VAR ups1 ups.status \"FSD OL\"\n");

    EXPECT_EQ(other->Answer("LOGOUT"), "OK Goodbye\n");
    EXPECT_TRUE(other->Closing());
    other.reset();
    EXPECT_EQ(monitor->Answer("GET NUMLOGINS ups1"), "NUMLOGINS ups1 1\n");
    monitor.reset();
    EXPECT_EQ(NewSession(3)->Answer("GET NUMLOGINS ups1"), "NUMLOGINS ups1 0\n");
}

TEST_F(SessionTest, AnswersTheProtocolVersionAndHelp) {
    auto s = NewSession();
    EXPECT_EQ(s->Answer("NETVER"), "1.3\n");
    EXPECT_NE(s->Answer("HELP").find("Commands: HELP VER GET LIST"), std::string::npos);
    EXPECT_NE(s->Answer("VER").find("1.0"), std::string::npos);
    EXPECT_EQ(s->Answer("LIST CMD ups1"), "BEGIN LIST CMD ups1\nEND LIST CMD ups1\n");
    EXPECT_EQ(s->Answer("LIST RW ups1"), "BEGIN LIST RW ups1\nEND LIST RW ups1\n");
}

}  // namespace
