// The protocol's answers, one session at a time, over units the test writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/upsd/ProtocolWords.h"
#include "service/upsd/Session.h"
#include "support/TempDir.h"
#include "upsd/FakeUnits.h"
#include "support/Readings.h"

using varnex::upsd::LoginBook;
using varnex::upsd::LoginThrottle;
using varnex::upsd::OneLineText;
using varnex::upsd::Session;
using varnex::upsd::SessionContext;
using varnex::upsd::MappingCache;
using varnex::upsd::User;
using varnex::upsd::Users;

namespace {

// Runs protocol lines through Session objects and compares the exact text that comes back. The
// fixture owns everything the sessions share: the units, the mapping tables, the users, the login
// book, the throttle and the log. NewSession hands out addresses of these, so what one session
// does, such as a login, a forced shutdown or a failed password, shows in the answers of another,
// and a session must not be used after an object it points to is replaced. Tests change the units
// or the throttle first, then open sessions and talk through Answer or Conversation. Further tests
// check OneLineText and LoginThrottle alone, without a session.
class SessionTest : public ::testing::Test {
protected:
    varnex::test::TempDir folder;
    varnex::test::FakeUnits units;
    std::unique_ptr<MappingCache> catalog;
    // The flag decides who may become primary: admin is granted PRIMARY, while viewer can log in
    // but gets ACCESS-DENIED for it.
    Users users{std::vector<User>{{"admin", "s3cret", true}, {"viewer", "look", false}}};
    LoginBook book;
    // First and longest delay in milliseconds. Tests that wait for a delay to pass put a shorter
    // throttle here.
    LoginThrottle throttle{1000, 30000};
    // Filled through the callback that NewSession passes, in the order the messages come, by all
    // sessions of the test together.
    std::vector<std::string> logged;  // what the sessions told the log

    // Three units cover three kinds of answer: ups1 is healthy, old has the same readings but is
    // marked stale, and crac1 is fresh but of a type that is no UPS.
    void SetUp() override {
        folder.Write("fake.ini", varnex::test::kFakeTable);
        folder.Write("air.ini", varnex::test::kAirTable);
        catalog = std::make_unique<MappingCache>(folder.path(), varnex::test::IsFakeUpsType);
        units.Put(varnex::test::HealthyFakeUnit("ups1"));
        varnex::upsd::UnitReadings stale = varnex::test::HealthyFakeUnit("old");
        stale.stale = true;
        units.Put(stale);
        // Marked fresh so that its refusal can only come from its type: the protocol answers
        // UNKNOWN-UPS for it, the same word as for a name that does not exist.
        varnex::upsd::UnitReadings air;
        air.upsName = "crac1";
        air.table = "air.ini";
        air.stale = false;
        units.Put(air);
    }
    // Sessions with the same peer address count as one peer for the throttle but as separate
    // logins in the book. Tests of either pass their own ids and addresses.
    std::unique_ptr<Session> NewSession(int id = 1, const std::string& peer = "127.0.0.1") {
        // The context holds plain pointers into the fixture and a callback that captures it, so
        // the fixture must outlive the session. Sessions kept in local variables of a test body
        // meet this.
        SessionContext context{&units, catalog.get(), &users, &book, "1.0", &throttle,
                               [this](varnex::upsd::Severity, const std::string& text) { logged.push_back(text); }};
        return std::make_unique<Session>(id, peer, context);
    }
    // The messages that hold every one of `words`.
    int Logged(const std::vector<std::string>& words) const {
        // Plain substring search, in any order within a message. Callers compare with 1, which
        // also catches an event that was logged twice.
        int count = 0;
        for (const std::string& text : logged) {
            bool all = true;
            for (const std::string& w : words) all = all && text.find(w) != std::string::npos;
            count += all ? 1 : 0;
        }
        return count;
    }
    // Every line answered in turn; the answer to the last one.
    static std::string Conversation(Session& s, const std::vector<std::string>& lines) {
        // With no lines the answer stays empty and the session is untouched, which the BadLines
        // rows without earlier lines rely on. Answers before the last are dropped, so a failure in
        // an early line shows only through its effect on the last one.
        std::string answer;
        for (const std::string& line : lines) answer = s.Answer(line);
        return answer;
    }
};

// One refused request: the lines that bring a new session into the needed state, the line under
// test, and its answer without the closing line end.
struct BadLine {
    std::vector<std::string> before;  // lines the session got first
    const char* line;
    const char* answer;
};

// GoogleTest finds this through the namespace of BadLine and uses it to name the failing row.
// Without it the row would be printed as raw bytes.
void PrintTo(const BadLine& b, std::ostream* os) { *os << '"' << b.line << '"'; }

// The rows also fix which check wins. FSD without a unit is INVALID-ARGUMENT even though nobody
// gave a user name, and LOGIN with only a user name asks for the password. A wrong password and an
// unknown user get the same ACCESS-DENIED, so the answer does not tell which was wrong. FSD needs
// a granted PRIMARY first: admin with the right password but without it is refused.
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

// SessionTest is already a ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class BadLines : public SessionTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadLines, GetTheirErrorWord) {
    auto s = NewSession();
    // Each row runs in a fixture of its own, so the rows with wrong passwords do not delay the
    // logins of later rows.
    Conversation(*s, GetParam().before);
    EXPECT_EQ(s->Answer(GetParam().line), std::string(GetParam().answer) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Protocol, BadLines, ::testing::ValuesIn(kBadLines));

TEST_F(SessionTest, ListsOnlyTheUpsUnitsWithTheirDescriptions) {
    auto s = NewSession();
    // The stale unit is still listed, though its variables are refused, and crac1 is left out. The
    // description holds plain quotes around the A, and the answer puts a backslash before each so
    // that the quoted word does not end early.
    EXPECT_EQ(s->Answer("LIST UPS"),
              "BEGIN LIST UPS\n"
              "UPS ups1 \"Server room \\\"A\\\"\"\n"
              "UPS old \"Server room \\\"A\\\"\"\n"
              "END LIST UPS\n");
    EXPECT_EQ(s->Answer("GET UPSDESC ups1"), "UPSDESC ups1 \"Server room \\\"A\\\"\"\n");
}

TEST_F(SessionTest, ListsTheMappedScaledAndExtraVariables) {
    auto s = NewSession();
    // The variables come in byte order, which puts input.L1-N.voltage before input.voltage because
    // a capital L sorts before a small v. Signals without a standard name appear under varnex.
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
    // Command words are taken in any letter case, and the answer has them in capitals.
    EXPECT_EQ(s->Answer("get var ups1 ups.status"), "VAR ups1 ups.status \"OL\"\n");
    EXPECT_EQ(s->Answer("GET DESC ups1 varnex.rectifier.temperature"),
              "DESC ups1 varnex.rectifier.temperature \"Rectifier temperature\"\n");
    // The number is the length of the current text, so OL gives 2.
    EXPECT_EQ(s->Answer("GET TYPE ups1 ups.status"), "TYPE ups1 ups.status STRING:2\n");
    EXPECT_EQ(s->Answer("GET TYPE ups1 input.voltage"), "TYPE ups1 input.voltage NUMBER\n");
}

TEST_F(SessionTest, ASignalThatFailedIsStaleAndTheRestStays) {
    varnex::upsd::UnitReadings u = varnex::test::HealthyFakeUnit("ups1");
    u.signals["cmd-1"] = varnex::test::NoValue(50203);
    // One failed status signal does not take ups.status away: it still reads OL below. In the
    // forced shutdown test, where cmd-2 is missing as well, no status is left.
    u.signals["cmd-3"] = varnex::test::NoValue(50203);
    units.Put(u);
    auto s = NewSession();
    // The type gives input.voltage: without a current reading it is stale, not unsupported.
    EXPECT_EQ(s->Answer("GET VAR ups1 input.voltage"), "ERR DATA-STALE\n");
    // The counterpart to the stale answer: a name that the unit's type does not give at all is
    // unsupported, whatever the state of its signals.
    EXPECT_EQ(s->Answer("GET VAR ups1 no.such.variable"), "ERR VAR-NOT-SUPPORTED\n");
    EXPECT_EQ(s->Answer("GET VAR ups1 ups.status"), "VAR ups1 ups.status \"OL\"\n");
}

TEST_F(SessionTest, APrimaryLogsInSetsForcedShutdownAndIsCounted) {
    auto monitor = NewSession(1);
    EXPECT_EQ(Conversation(*monitor, {"USERNAME admin", "PASSWORD s3cret", "LOGIN ups1"}), "OK\n");
    // Both the newer and the older word are accepted, and the answer repeats the one that was
    // asked.
    EXPECT_EQ(monitor->Answer("PRIMARY ups1"), "OK PRIMARY-GRANTED\n");
    EXPECT_EQ(monitor->Answer("MASTER ups1"), "OK MASTER-GRANTED\n");
    auto other = NewSession(2);
    EXPECT_EQ(Conversation(*other, {"USERNAME viewer", "PASSWORD look", "LOGIN ups1"}), "OK\n");
    EXPECT_EQ(other->Answer("GET NUMLOGINS ups1"), "NUMLOGINS ups1 2\n");
    // One line per login, not per address: both sessions come from the default peer, so the same
    // line stands twice.
    EXPECT_EQ(other->Answer("LIST CLIENT ups1"),
              "BEGIN LIST CLIENT ups1\nCLIENT ups1 127.0.0.1\nCLIENT ups1 127.0.0.1\nEND LIST CLIENT ups1\n");

    EXPECT_EQ(monitor->Answer("FSD ups1"), "OK FSD-SET\n");
    // The session that reads the status is not the one that set the shutdown, so the mark is
    // shared. FSD is put in front of the unit's own flags.
    EXPECT_EQ(other->Answer("GET VAR ups1 ups.status"), "VAR ups1 ups.status \"FSD OL\"\n");

    EXPECT_EQ(other->Answer("LOGOUT"), "OK Goodbye\n");
    EXPECT_TRUE(other->Closing());
    other.reset();
    EXPECT_EQ(monitor->Answer("GET NUMLOGINS ups1"), "NUMLOGINS ups1 1\n");
    // This session ends without a LOGOUT, as when a connection drops. Its login must still be
    // given back, or the count would stay at 1.
    monitor.reset();
    // The new session asks without logging in, so it does not count itself.
    EXPECT_EQ(NewSession(3)->Answer("GET NUMLOGINS ups1"), "NUMLOGINS ups1 0\n");
}

// A forced shutdown shows in every answer that shows ups.status, for a unit
// whose status rules give flags and for one whose readings give none.
TEST_F(SessionTest, AForcedShutdownShowsInListVarAndGetAlike) {
    varnex::upsd::UnitReadings quiet = varnex::test::HealthyFakeUnit("quiet");
    // With one status signal missing and the other without a value, the unit has no flags at all,
    // while its other variables still read.
    quiet.signals.erase("cmd-2");
    quiet.signals["cmd-3"] = varnex::test::NoValue(50203);
    units.Put(quiet);
    auto monitor = NewSession(1);
    auto other = NewSession(2);
    // The unit's variables; ups1's status signals read, and give their extras too.
    const auto list = [](const std::string& ups, const std::string& status) {
        // Builds the whole expected answer. An empty status leaves the ups.status line out, and
        // the two extras that come from the status signals are expected for ups1 only.
        const std::string v = "VAR " + ups + " ";
        const bool read = ups == "ups1";
        return "BEGIN LIST VAR " + ups + "\n" + v + "battery.runtime \"720\"\n" + v + "device.type \"ups\"\n" + v +
               "driver.name \"varnex\"\n" + v + "input.L1-N.voltage \"230.4\"\n" + v + "input.voltage \"230.4\"\n" +
               (status.empty() ? "" : v + "ups.status \"" + status + "\"\n") +
               (read ? v + "varnex.battery.low \"0\"\n" : "") + v + "varnex.rectifier.temperature \"41.5\"\n" +
               (read ? v + "varnex.supply.mode \"0\"\n" : "") + v + "varnex.table \"fake.ini\"\nEND LIST VAR " + ups +
               "\n";
    };
    EXPECT_EQ(other->Answer("LIST VAR ups1"), list("ups1", "OL"));
    EXPECT_EQ(other->Answer("LIST VAR quiet"), list("quiet", ""));
    // Before the shutdown the status of this unit is known to its type but has no reading, so it
    // is stale. Afterwards the same request is answered with FSD alone.
    EXPECT_EQ(other->Answer("GET VAR quiet ups.status"), "ERR DATA-STALE\n");
    // PRIMARY is asked for each unit before its FSD, and no LOGIN is needed. Only the answer for
    // quiet is compared here; the shutdown of ups1 is proved by its list below.
    ASSERT_EQ(Conversation(*monitor, {"USERNAME admin", "PASSWORD s3cret", "PRIMARY ups1", "FSD ups1",
                                      "PRIMARY quiet", "FSD quiet"}),
              "OK FSD-SET\n");
    EXPECT_EQ(other->Answer("LIST VAR ups1"), list("ups1", "FSD OL"));
    EXPECT_EQ(other->Answer("LIST VAR quiet"), list("quiet", "FSD"));
    EXPECT_EQ(other->Answer("GET VAR quiet ups.status"), "VAR quiet ups.status \"FSD\"\n");
    EXPECT_EQ(other->Answer("GET DESC quiet ups.status"), "DESC quiet ups.status \"UPS status\"\n");
}

TEST_F(SessionTest, AnswersTheProtocolVersionAndHelp) {
    auto s = NewSession();
    EXPECT_EQ(s->Answer("NETVER"), "1.3\n");
    EXPECT_NE(s->Answer("HELP").find("Commands: HELP VER GET LIST"), std::string::npos);
    EXPECT_NE(s->Answer("VER").find("1.0"), std::string::npos);
    // A UPS that offers no commands or writable variables answers with an empty list and not with
    // an error, so a client that lists first can go on.
    EXPECT_EQ(s->Answer("LIST CMD ups1"), "BEGIN LIST CMD ups1\nEND LIST CMD ups1\n");
    EXPECT_EQ(s->Answer("LIST RW ups1"), "BEGIN LIST RW ups1\nEND LIST RW ups1\n");
}

// Bytes a device or a config may hold that the protocol's one-line answers
// cannot carry.
struct TextCase {
    const char* what;
    // A std::string and not a C string, because a case may hold a NUL in the middle.
    std::string raw;
    std::string shown;
};

void PrintTo(const TextCase& t, std::ostream* os) { *os << t.what; }

// U+FFFD in UTF-8, three bytes long. It must be defined before kTexts, whose rows use it while
// they are initialized.
const std::string kReplacement = "\xEF\xBF\xBD";

// A control byte becomes one space each, so the CR and LF that end the second case leave two.
// Bytes that form no valid UTF-8 are replaced one by one and not per sequence: the cut sequence E2
// 82 gives two marks, and the surrogate ED A0 80 gives three. The literal after 0xFF is split
// because the b would otherwise be read as another hex digit.
const TextCase kTexts[] = {
    {"plain", "Hall 1", "Hall 1"},
    {"a line end", "Hall\n1\r\n", "Hall 1  "},
    {"a NUL and a tab", std::string("a\0b\tc", 5), "a b c"},
    {"an escape and DEL", "a\x1b[2Jb\x7f", "a [2Jb "},
    {"valid UTF-8 of each length", "\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", "\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E"},
    {"a byte 0xFF", "a\xFF" "b", "a" + kReplacement + "b"},
    {"a lone continuation byte", "\x80", kReplacement},
    {"an overlong slash", "\xC0\xAF", kReplacement + kReplacement},
    {"an overlong three-byte form", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
    {"a surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
    {"past U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
    {"a sequence cut at the end", "ok\xE2\x82", "ok" + kReplacement + kReplacement},
    {"GBK bytes", "\xC4\xE3\xBA\xC3", kReplacement + kReplacement + kReplacement + kReplacement},
};

class Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Texts, BecomeOneLineOfValidUtf8) { EXPECT_EQ(OneLineText(GetParam().raw), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(Protocol, Texts, ::testing::ValuesIn(kTexts));

// A device text or a description with a line end, a NUL or a byte that is no
// UTF-8 must not split an answer: a client reads one line per variable.
TEST_F(SessionTest, ADeviceTextOrDescriptionStaysOneLineOfItsAnswer) {
    varnex::upsd::UnitReadings u = varnex::test::HealthyFakeUnit("ups1");
    // Unchanged, the text after the line end would reach the client as a separate VAR line that
    // reports a low battery.
    u.description = "Hall 1\nVAR ups1 ups.status \"OB LB\"";
    // The length 10 is given because a plain C string would end at the NUL and lose the 0xFF byte
    // behind it.
    u.signals["cmd-6"] = varnex::test::CurrentReading(std::string("SN\r\n0042\0\xFF", 10));
    units.Put(u);
    auto s = NewSession();
    // Each line of an answer ends in one line feed, so counting them shows whether a text has
    // split a line.
    auto lines = [](const std::string& answer) { return std::count(answer.begin(), answer.end(), '\n'); };
    const std::string list = s->Answer("LIST UPS");
    EXPECT_EQ(lines(list), 4) << list;  // BEGIN, two units, END
    EXPECT_NE(list.find("UPS ups1 \"Hall 1 VAR ups1 ups.status \\\"OB LB\\\"\"\n"), std::string::npos) << list;
    EXPECT_EQ(s->Answer("GET UPSDESC ups1"), "UPSDESC ups1 \"Hall 1 VAR ups1 ups.status \\\"OB LB\\\"\"\n");
    // The text signal has no variable of its own here: give it one.
    folder.Write("fake.ini", std::string(varnex::test::kFakeTable) + "UpsVar=ups.serial\n");
    // This destroys the cache that the first session was given a pointer to. That session must not
    // answer again, and the next statement replaces it.
    catalog = std::make_unique<MappingCache>(folder.path(), varnex::test::IsFakeUpsType);
    s = NewSession();
    EXPECT_EQ(s->Answer("GET VAR ups1 ups.serial"), "VAR ups1 ups.serial \"SN  0042 " + kReplacement + "\"\n");
    // The length is counted in bytes of the text as shown: nine for the serial with its spaces and
    // three for the replacement mark, which gives STRING:12.
    EXPECT_EQ(s->Answer("GET TYPE ups1 ups.serial"), "TYPE ups1 ups.serial STRING:" +
                                                          std::to_string(OneLineText("SN  0042 " + kReplacement).size()) +
                                                          "\n");
    const std::string all = s->Answer("LIST VAR ups1");
    // Two frame lines, the ten variables of a healthy unit and the added ups.serial.
    EXPECT_EQ(lines(all), 2 + 11) << all;
}

// After a failed login the peer's next credentials are refused unchecked
// for the delay, whichever session brings them; the failure is logged with
// who tried and from where.
TEST_F(SessionTest, AFailedLoginBarsThePeerForADelayAndIsLogged) {
    // Assigned in place before any session exists, so the address that sessions get stays the
    // same. The delay is short because the test really waits for it.
    throttle = LoginThrottle(300, 30000);
    auto guesser = NewSession(1, "192.0.2.7");
    EXPECT_EQ(Conversation(*guesser, {"USERNAME admin", "PASSWORD guess", "LOGIN ups1"}), "ERR ACCESS-DENIED\n");
    EXPECT_EQ(guesser->TakeHold(), std::chrono::milliseconds(300)) << "the answer is held for the delay";
    // Taking the hold clears it, so one failure holds back one answer only.
    EXPECT_EQ(guesser->TakeHold(), std::chrono::milliseconds(0));
    EXPECT_EQ(Logged({"\"admin\"", "192.0.2.7", "refused", "failure 1"}), 1) << logged.size();

    // The right password from the same peer, in another session, is not even tried yet.
    auto second = NewSession(2, "192.0.2.7");
    EXPECT_EQ(Conversation(*second, {"USERNAME admin", "PASSWORD s3cret", "LOGIN ups1"}), "ERR ACCESS-DENIED\n");
    // Only a part of the 300 ms is left by now, and how much depends on the speed of the run, so
    // the test asks just for more than zero.
    EXPECT_GT(second->TakeHold().count(), 0);
    EXPECT_EQ(logged.size(), 1u) << "a guess refused unchecked is counted, not logged each time";
    // Another peer is not held up.
    auto other = NewSession(3, "192.0.2.8");
    EXPECT_EQ(Conversation(*other, {"USERNAME admin", "PASSWORD s3cret", "LOGIN ups1"}), "OK\n");
    EXPECT_EQ(other->TakeHold().count(), 0);

    // The bar began before this wait, so sleeping for the full delay always outlasts it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The session kept its user name and password from the refused try, so repeating LOGIN is
    // enough. Sending USERNAME again would be an error.
    EXPECT_EQ(second->Answer("LOGIN ups1"), "OK\n") << "checked again once the delay is over";
    // The next failure doubles the delay and tells of the guess refused unchecked.
    auto third = NewSession(4, "192.0.2.7");
    // PRIMARY checks the credentials just as LOGIN does. The good login from this peer a moment
    // ago did not clear its earlier failure, so this one is counted as the second.
    EXPECT_EQ(Conversation(*third, {"USERNAME viewer", "PASSWORD nope", "PRIMARY ups1"}), "ERR ACCESS-DENIED\n");
    // Twice the first delay: 300 ms, then 600 ms.
    EXPECT_EQ(third->TakeHold(), std::chrono::milliseconds(600));
    EXPECT_EQ(Logged({"\"viewer\"", "192.0.2.7", "failure 2", "1 more refused unchecked"}), 1) << logged.back();
}

TEST(LoginThrottleDelays, DoubleUpToTheLongestAndAreForgottenPerPeer) {
    LoginThrottle throttle(1000, 5000);
    // The time is passed in, so the test moves through hours without waiting.
    const auto t0 = LoginThrottle::Clock::now();
    // Doubling 4000 would give 8000, which is cut to the longest delay of 5000 and stays there.
    const int expected[] = {1000, 2000, 4000, 5000, 5000};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(throttle.Failed("a", t0).delay.count(), expected[k]) << k;
    std::chrono::milliseconds left{0};
    // The bar ends exactly at the delay: at 4999 ms the peer is still refused, at 5000 ms it is
    // free.
    EXPECT_TRUE(throttle.Barred("a", t0 + std::chrono::milliseconds(4999), &left));
    EXPECT_FALSE(throttle.Barred("a", t0 + std::chrono::milliseconds(5000), &left));
    EXPECT_FALSE(throttle.Barred("b", t0, &left));
    // Long after its last failure a peer starts again from the first delay.
    EXPECT_EQ(throttle.Failed("a", t0 + std::chrono::hours(1)).delay.count(), 1000);
    // A scan of many addresses keeps the table bounded.
    for (int k = 0; k < 10000; ++k) throttle.Failed("10.0." + std::to_string(k), t0 + std::chrono::hours(2));
    // The 10000 peers all failed at the same moment, so dropping old entries alone could not keep
    // the table this small.
    EXPECT_LE(throttle.PeersKept(), 4096u);
}

TEST_F(SessionTest, PrimaryAndForcedShutdownAreLoggedWithWhoAndFromWhere) {
    auto monitor = NewSession(1, "198.51.100.4");
    Conversation(*monitor, {"USERNAME admin", "PASSWORD s3cret", "LOGIN ups1"});
    EXPECT_EQ(monitor->Answer("PRIMARY ups1"), "OK PRIMARY-GRANTED\n");
    // The message must name the user, the address and the unit together, and must come once.
    EXPECT_EQ(Logged({"\"admin\"", "198.51.100.4", "primary of ups1"}), 1);
    EXPECT_EQ(monitor->Answer("FSD ups1"), "OK FSD-SET\n");
    EXPECT_EQ(Logged({"FSD", "ups1", "\"admin\"", "198.51.100.4"}), 1);
    auto viewer = NewSession(2, "198.51.100.5");
    EXPECT_EQ(Conversation(*viewer, {"USERNAME viewer", "PASSWORD look", "PRIMARY ups1"}), "ERR ACCESS-DENIED\n");
    // The password was right here. A refusal for lack of rights is logged as well, not only a
    // failed password.
    EXPECT_EQ(Logged({"\"viewer\"", "198.51.100.5", "refused"}), 1);
    // Goes through all messages, those of granted requests too, since a password must not reach
    // the log in any of them.
    for (const std::string& text : logged) EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

// A name a client gives reaches the log as one line.
TEST_F(SessionTest, AUserNameWithControlBytesIsLoggedOnOneLine) {
    auto s = NewSession();
    // The quotes let the name carry a space and a carriage return through the parser. The login
    // then fails, and that is what brings the name into the log.
    Conversation(*s, {"USERNAME \"evil\r<3>forged line\"", "PASSWORD x", "LOGIN ups1"});
    // Stops the test here if nothing was logged, because the next check reads the first message.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].find_first_of("\r\n"), std::string::npos) << logged[0];
}

}  // namespace
