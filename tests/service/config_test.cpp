// The collector's config file: what a good file gives, and a table of bad
// files with the place and the message of each mistake.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "service/ConfigReader.h"
#include "service/ListenAddress.h"
#include "service/Plan.h"
#include "service/upsd/Listener.h"
#include "service/upsd/UpsdOutput.h"

using namespace varnex::service;

namespace {

// The tests that read this text assert its exact values, so a change here must be carried into
// them. Keys are left out on purpose to show the defaults: ups-room1 gives no bits, slow_every or
// max_age, and mqtt gives no port, prefix or client id. The listen address with brackets is quoted
// because YAML would otherwise take the opening [ for a list.
const char* const kGood = R"(site: lab
collector: host-a
lines:
  - name: ups-room1
    port: 3
    table: upsnxr.ini
    baud: 2400
    parity: even
    stop: 2
    addresses: 1-2
    every: 5s
    signals:
      include: [input.voltage, "alarm.*", "battery.charge"]
      exclude: ["input.voltage[phase=L3]"]
  - name: air
    port: /dev/ttyUSB0
    table: daikin.ini
    addresses: 1,3,7
    every: 500ms
    slow_every: 2m
    max_age: 4s
    sets: true
  - name: slow
    port: 5
    table: upsnxr.ini
    addresses: 1
    every: 15m
mqtt:
  host: broker.example
  password: secret
  username: varnex
  publish: change
  discovery: true
metrics:
  listen: "[::1]:9100"
  request_timeout: 20s
upsd:
  listen: 127.0.0.1:3493
)";

// The name given here is the same one First and the table of bad files pass to FormatError.
// VARNEX_SOURCE_DIR has to come from the build, and the cases depend on the device tables of that
// source tree, such as the address range of upsnxr.ini.
bool Parse(const std::string& text, ServiceConfig* config, std::vector<ConfigError>* errors) {
    return ParseConfig(text, "serve.yaml", VARNEX_SOURCE_DIR, config, errors);
}

// Meant for the text after a failed check. The empty case has to be handled first, because front()
// on an empty vector is undefined and a check can fail with no error reported, for instance when a
// file is taken that should be refused.
std::string First(const std::vector<ConfigError>& errors) {
    return errors.empty() ? "(none)" : FormatError("serve.yaml", errors.front());
}

}  // namespace

TEST(ServeConfig, AGoodFileGivesItsLinesAndOutputs) {
    ServiceConfig c;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(Parse(kGood, &c, &errors)) << First(errors);
    EXPECT_EQ(c.site, "lab");
    EXPECT_EQ(c.collector, "host-a");
    // An ASSERT leaves the test at once, so the indexing below is not reached with fewer than
    // three lines.
    ASSERT_EQ(c.lines.size(), 3u);
    const LineConfig& ups = c.lines[0];
    EXPECT_EQ(ups.portNumber, 3);
    EXPECT_EQ(DescribeLine(ups.settings), "2400 8E2") << "baud, bits (as they default), parity and stop";
    // A range takes in both its ends, so 1-2 is the two units 1 and 2.
    EXPECT_EQ(ups.addresses, (std::vector<int>{1, 2}));
    EXPECT_EQ(ups.everyMs, 5000);
    // 3 x 5000 ms = 15000 ms.
    EXPECT_EQ(ups.maxAgeMs, 15000) << "max-age defaults to three poll periods";
    EXPECT_EQ(ups.slowEveryMs, 600000) << "slow groups every 10 minutes by default";
    // The allowance is what max-age leaves beyond one poll period: 15000 - 5000 = 10000 ms. Added
    // to the slow period of 600000 ms, it gives 610000 ms.
    EXPECT_EQ(ups.SlowMaxAgeMs(), 610000) << "their period with the fast readings' allowance";
    EXPECT_FALSE(ups.sets);
    EXPECT_EQ(ups.signalsInclude, (std::vector<std::string>{"input.voltage", "alarm.*", "battery.charge"}));
    EXPECT_EQ(ups.signalsExclude, (std::vector<std::string>{"input.voltage[phase=L3]"}));
    const LineConfig& air = c.lines[1];
    EXPECT_EQ(air.devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(air.addresses, (std::vector<int>{1, 3, 7}));
    EXPECT_EQ(air.everyMs, 500);
    // A max_age in the file wins over the default, which would have been 3 x 500 = 1500 ms.
    EXPECT_EQ(air.maxAgeMs, 4000);
    EXPECT_EQ(air.slowEveryMs, 120000);
    // The default of 10 minutes (600000 ms) would be less than this line's own period of 15
    // minutes, so the slow period is raised to 15 x 60000 = 900000 ms.
    EXPECT_EQ(c.lines[2].slowEveryMs, 900000) << "never shorter than the poll period";
    // When both periods are equal the two ages meet: max-age is 3 x 900000 = 2700000 ms, and the
    // slow period plus the allowance of 1800000 ms comes to the same.
    EXPECT_EQ(c.lines[2].SlowMaxAgeMs(), c.lines[2].maxAgeMs);
    EXPECT_TRUE(air.sets);
    EXPECT_TRUE(c.mqtt.enabled);
    EXPECT_EQ(c.mqtt.port, 1883);
    EXPECT_EQ(c.mqtt.prefix, "varnex");
    // The file names no client id, so this one is made up with the site and the collector in it.
    // Two collectors of one site thus get different ids; a broker drops the older of two
    // connections that share an id.
    EXPECT_EQ(c.mqtt.clientId, "varnex-lab-host-a");
    EXPECT_TRUE(c.mqtt.onChangeOnly);
    EXPECT_TRUE(c.mqtt.discovery);
    // The metrics section is split while parsing, and the brackets are gone from the host. The
    // upsd section below keeps its address as one text.
    EXPECT_EQ(c.metrics.host, "::1");
    EXPECT_EQ(c.metrics.port, 9100);
    EXPECT_EQ(c.metrics.requestTimeoutMs, 20000);
    EXPECT_TRUE(c.upsd.enabled);
    EXPECT_EQ(c.upsd.listen, "127.0.0.1:3493");
}

// Reads the real packaging/serve.yaml, so an edit of that file that no longer parses, or that
// turns on a line, the broker or the listener, fails here. A file with no "lines" key is refused
// (see the table of bad files), so the installed one must keep the key even though it lists
// nothing.
TEST(ServeConfig, TheInstalledConfigPollsNothingAndChecks) {
    std::ifstream file(std::string(VARNEX_SOURCE_DIR) + "/packaging/serve.yaml");
    // Without this stop a file that cannot be opened would be read as empty text, and the test
    // would fail over its content instead of its absence.
    ASSERT_TRUE(file.good());
    // The extra parentheses around the first iterator are needed: without them C++ reads this line
    // as the declaration of a function named text.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ServiceConfig c;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(Parse(text, &c, &errors)) << First(errors);
    EXPECT_TRUE(c.lines.empty());
    EXPECT_FALSE(c.mqtt.enabled);
    EXPECT_FALSE(c.upsd.enabled);
}

TEST(ServeConfig, ADevicePathLineOpensByItsPathAndANumberedOneByItsNumber) {
    ServiceConfig c;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(Parse(kGood, &c, &errors)) << First(errors);
    // An empty Spec() tells the caller to open the line by portNumber; a path or a URL comes back
    // from Spec() as text. The two ways exclude each other, which is why the line by path must
    // have the number 0.
    EXPECT_EQ(c.lines[0].Spec(), "");
    EXPECT_EQ(c.lines[0].portNumber, 3);
    EXPECT_EQ(c.lines[1].Spec(), c.lines[1].devicePath);
    EXPECT_FALSE(c.lines[1].devicePath.empty());
    EXPECT_EQ(c.lines[1].portNumber, 0) << "a line by path has no COM number";
}

// A minimal line, to which each case adds or changes one thing.
struct BadCase {
    // Names the case in each failure text, since all cases run in one test and share its line
    // numbers.
    const char* what;
    std::string text;
    const char* where;    // "LINE:COLUMN"
    // Matched as a substring, so a case may quote just the telling part and leave the rest of the
    // wording free.
    const char* message;  // part of the message
};

std::string Line(const std::string& extra, const std::string& table = "upsnxr.ini", const std::string& port = "3") {
    return "  - name: ups\n    port: " + port + "\n    table: " + table + "\n    addresses: 1\n" + extra;
}

// Ends inside the open "lines" list, so what follows has to be a list entry, from Line() or
// written out. Cases that need another key before the list, such as collector or host, spell out
// their own top.
const std::string kTop = "site: lab\nlines:\n";

TEST(ServeConfig, BadFilesAreRefusedWithThePlaceAndTheMistake) {
    const std::vector<BadCase> cases = {
        {"not YAML", "site: [lab\n", "2:1", "not valid YAML"},
        {"unknown top key", kTop + Line("") + "colector: x\n", "7:1", "unknown key \"colector\" in the file"},
        {"unknown line key", kTop + Line("    speed: 9600\n"), "7:5", "unknown key \"speed\" in a line"},
        {"key given twice", kTop + Line("    every: 1s\n    every: 2s\n"), "8:5", "key \"every\" is given twice"},
        {"no site", "lines:\n" + Line(""), "1:1", "no \"site\""},
        {"no lines", "site: lab\n", "1:1", "no \"lines\""},
        {"lines not a list", "site: lab\nlines: 3\n", "2:8", "lines must be a list"},
        {"line without port", "site: lab\nlines:\n  - name: ups\n    table: upsnxr.ini\n    addresses: 1\n", "3:5",
         "the line has no \"port\""},
        {"bad name", kTop + "  - name: ups room\n    port: 3\n    table: upsnxr.ini\n    addresses: 1\n", "3:11",
         "name \"ups room\" holds ' '; a name is letters, digits, '_' and '-'"},
        // Names in topics only in what every broker carries unchanged.
        {"site with a dot", "site: dc1.lab\nlines:\n" + Line(""), "1:7",
         "site \"dc1.lab\" holds '.', which some brokers carry as '/'"},
        {"collector with a wildcard", "site: lab\ncollector: a+b\nlines:\n" + Line(""), "2:12",
         "collector \"a+b\" holds '+', a wildcard in topic filters"},
        {"collector with a hash", "site: lab\ncollector: \"a#\"\nlines:\n" + Line(""), "2:12",
         "collector \"a#\" holds '#', a wildcard"},
        {"line name with a slash", kTop + "  - name: ups/1\n    port: 3\n    table: upsnxr.ini\n    addresses: 1\n", "3:11",
         "name \"ups/1\" holds '/', which would split it into two topic levels"},
        {"line name with a dot", kTop + "  - name: ups.1\n    port: 3\n    table: upsnxr.ini\n    addresses: 1\n", "3:11",
         "name \"ups.1\" holds '.'"},
        {"site beginning with a dollar", "site: $SYS\nlines:\n" + Line(""), "1:7",
         "site \"$SYS\" holds '$' (topics beginning with it are the broker's own)"},
        {"prefix with a dot", kTop + Line("") + "mqtt:\n  host: b\n  prefix: var.nex/a\n", "9:11",
         "(a level holds '.', which some brokers carry as '/'"},
        {"prefix with an empty level", kTop + Line("") + "mqtt:\n  host: b\n  prefix: a//b\n", "9:11",
         "prefix \"a//b\" must be topic levels split by '/'"},
        {"signals not a map", kTop + Line("    signals: [input.voltage]\n"), "7:14", "signals must be a map of keys"},
        {"signals include not a list", kTop + Line("    signals:\n      include: input.voltage\n"), "8:16",
         "signals include must be a list"},
        {"signals entry unknown", kTop + Line("    signals:\n      exclude: [input.voltage, input.votlage]\n"), "8:32",
         "signals exclude: \"input.votlage\" is no reading or signal of upsnxr.ini"},
        // Addresses as the command's --address reads them: a unit once each.
        {"address given twice", kTop + "  - name: ups\n    port: 3\n    table: upsnxr.ini\n    addresses: 1-3,2\n", "6:16",
         "address 2 is given twice"},
        {"address given twice in a list", kTop + "  - name: ups\n    port: 3\n    table: upsnxr.ini\n    addresses: [4, 4]\n",
         "6:16", "address 4 is given twice"},
        {"addresses split by a blank", kTop + "  - name: ups\n    port: 3\n    table: upsnxr.ini\n    addresses: 1 2\n", "6:16",
         "addresses are written 1, 1-4 or 1,3,7; \"1 2\" is none of these"},
        {"port out of range", kTop + Line("", "upsnxr.ini", "256"), "4:11", "port must be a COM port number from 1 to 255"},
        {"port a word", kTop + Line("", "upsnxr.ini", "com3"), "4:11", "or a device path"},
        {"network line without its TCP port", kTop + Line("", "upsnxr.ini", "tcp://10.0.0.5"), "4:11",
         "port \"tcp://10.0.0.5\" names no TCP port"},
        {"network line of an unknown kind", kTop + Line("", "upsnxr.ini", "ssh://10.0.0.5:22"), "4:11",
         "unknown kind of line \"ssh\" (tcp or rfc2217)"},
        {"network line's TCP port out of range", kTop + Line("", "upsnxr.ini", "rfc2217://[::1]:70000"), "4:11",
         "the TCP port must be 1 to 65535"},
        {"duplicate network line",
         kTop + Line("", "upsnxr.ini", "tcp://10.0.0.5:4001") +
             "  - name: other\n    port: tcp://10.0.0.5:4001\n    table: daikin.ini\n    addresses: 1\n",
         "8:11", "port tcp://10.0.0.5:4001 is polled by line \"ups\" already"},
        {"unknown type", kTop + Line("", "upsnxx.ini"), "5:12", "\"upsnxx.ini\" is not one of the 23 device types"},
        {"type in the wrong case", kTop + Line("", "UPSNXR.ini"), "5:12", "names are case-sensitive: upsnxr.ini"},
        {"address outside the type's range",
         kTop + "  - name: ups\n    port: 3\n    table: upsnxr.ini\n    addresses: 1-21\n", "6:16",
         "address 21 is outside the range of upsnxr.ini (1 to 20)"},
        {"address list garbled", kTop + "  - name: ups\n    port: 3\n    table: upsnxr.ini\n    addresses: 1;2\n", "6:16",
         "\"1;2\" is none of these"},
        {"address twice", kTop + "  - name: ups\n    port: 3\n    table: upsnxr.ini\n    addresses: 1-3,2\n", "6:16",
         "address 2 is given twice"},
        {"wrong type for baud", kTop + Line("    baud: fast\n"), "7:11", "baud must be a whole number, not \"fast\""},
        {"baud a list", kTop + Line("    baud: [9600]\n"), "7:11", "baud must be a single value"},
        {"bits out of range", kTop + Line("    bits: 9\n"), "7:11", "bits 9 is out of range (5 to 8)"},
        {"parity unknown", kTop + Line("    parity: sometimes\n"), "7:13", "parity must be none, odd, even, mark or space"},
        {"stop bits", kTop + Line("    stop: 3\n"), "7:11", "stop must be 1, 1.5 or 2"},
        {"period garbled", kTop + Line("    every: soon\n"), "7:12", "every must be a duration"},
        {"period too short", kTop + Line("    every: 10ms\n"), "7:12", "shorter than 50ms"},
        {"max-age below the period", kTop + Line("    every: 5s\n    max_age: 2s\n"), "8:14",
         "max_age must be at least the poll period"},
        {"slow period below the period", kTop + Line("    every: 5s\n    slow_every: 2s\n"), "8:17",
         "slow_every must be at least the poll period"},
        {"slow period garbled", kTop + Line("    slow_every: rarely\n"), "7:17", "slow_every must be a duration"},
        {"sets on a type without set", kTop + Line("    sets: true\n"), "7:11", "upsnxr.ini has no set command"},
        {"sets not a bool", kTop + Line("    sets: maybe\n", "daikin.ini"), "7:11", "sets must be true or false"},
        {"duplicate port", kTop + Line("") + "  - name: other\n    port: 3\n    table: daikin.ini\n    addresses: 1\n",
         "8:11", "port 3 is polled by line \"ups\" already"},
        {"duplicate device path",
         kTop + Line("", "upsnxr.ini", "/dev/ttyUSB0") +
             "  - name: other\n    port: /dev/ttyUSB0\n    table: daikin.ini\n    addresses: 1\n",
         "8:11", "port /dev/ttyUSB0 is polled by line \"ups\" already"},
        {"duplicate line name", kTop + Line("") + "  - name: ups\n    port: 4\n    table: daikin.ini\n    addresses: 1\n",
         "7:11", "line name \"ups\" is used twice (first at line 3)"},
        {"mqtt without host", kTop + Line("") + "mqtt:\n  port: 1883\n", "8:3", "mqtt has no \"host\""},
        {"mqtt unknown key", kTop + Line("") + "mqtt:\n  host: b\n  retain: true\n", "9:3", "unknown key \"retain\" in mqtt"},
        {"password without user", kTop + Line("") + "mqtt:\n  host: b\n  password: x\n", "9:13", "a password needs a username"},
        {"password twice", kTop + Line("") + "mqtt:\n  host: b\n  username: u\n  password: x\n  password_file: /p\n", "11:18",
         "give password or password_file, not both"},
        {"password file missing", kTop + Line("") + "mqtt:\n  host: b\n  username: u\n  password_file: /nonexistent/pw\n",
         "10:18", "cannot read the password file /nonexistent/pw"},
        {"tls file unreadable", kTop + Line("") + "mqtt:\n  host: b\n  tls:\n    cert_file: /nonexistent/c\n", "10:16",
         "cert_file /nonexistent/c cannot be read"},
        {"tls without ca", kTop + Line("") + "mqtt:\n  host: b\n  tls:\n    key_file: /dev/null\n", "10:5",
         "mqtt tls needs ca_file"},
        {"publish mode", kTop + Line("") + "mqtt:\n  host: b\n  publish: sometimes\n", "9:12", "publish must be every"},
        {"prefix with wildcard", kTop + Line("") + "mqtt:\n  host: b\n  prefix: a/#\n", "9:11",
         "prefix \"a/#\" must be topic levels split by '/', each letters, digits, '_' and '-' (a level holds '#'"},
        {"qos", kTop + Line("") + "mqtt:\n  host: b\n  qos: 3\n", "9:8", "qos 3 is out of range (0 to 2)"},
        {"listen garbled", kTop + Line("") + "metrics:\n  listen: 9465\n", "8:11", "is a port without its host"},
        {"listen port out of range", kTop + Line("") + "metrics:\n  listen: 127.0.0.1:65536\n", "8:11",
         "the port is not a number from 0 to 65535"},
        {"request timeout too short", kTop + Line("") + "metrics:\n  request_timeout: 50ms\n", "8:20",
         "request_timeout 50ms is shorter than 100ms"},
        {"upsd not a map", kTop + Line("") + "upsd: [a]\n", "7:7", "upsd must be a map of keys"},
        {"upsd unknown key", kTop + Line("") + "upsd:\n  port: 3493\n", "8:3", "unknown key \"port\" in upsd"},
        {"upsd listen garbled", kTop + Line("") + "upsd:\n  listen: \"::1:3493\"\n", "8:11",
         "put an IPv6 address in [ ]"},
        {"upsd listen port out of range", kTop + Line("") + "upsd:\n  listen: 127.0.0.1:70000\n", "8:11",
         "the port is not a number from 0 to 65535"},
        {"upsd users not a list", kTop + Line("") + "upsd:\n  users: monuser\n", "8:10", "users must be a list"},
        {"upsd user unknown key", kTop + Line("") + "upsd:\n  users:\n    - name: m\n      password: p\n      role: primary\n",
         "11:7", "unknown key \"role\" in an upsd user"},
        {"upsd user without name", kTop + Line("") + "upsd:\n  users:\n    - password: p\n", "9:7",
         "the upsd user has no \"name\""},
        {"upsd user without password", kTop + Line("") + "upsd:\n  users:\n    - name: m\n", "9:7",
         "has no \"password\" or \"password_file\""},
        {"upsd user with both passwords",
         kTop + Line("") + "upsd:\n  users:\n    - name: m\n      password: p\n      password_file: /p\n", "11:22",
         "give password or password_file, not both"},
        {"upsd password file missing", kTop + Line("") + "upsd:\n  users:\n    - name: m\n      password_file: /nonexistent/pw\n",
         "10:22", "cannot read the password file /nonexistent/pw"},
        {"upsd user name of two words", kTop + Line("") + "upsd:\n  users:\n    - name: mon user\n      password: p\n", "9:13",
         "must be one word"},
        {"upsd primary not a bool", kTop + Line("") + "upsd:\n  users:\n    - name: m\n      password: p\n      primary: sure\n",
         "11:16", "primary must be true or false"},
        {"upsd user twice",
         kTop + Line("") + "upsd:\n  users:\n    - name: m\n      password: p\n    - name: m\n      password: q\n", "11:13",
         "user \"m\" is given twice"},
        {"upsd idle timeout too short", kTop + Line("") + "upsd:\n  idle_timeout: 10ms\n", "8:17", "shorter than 1000ms"},
        {"upsd max clients", kTop + Line("") + "upsd:\n  max_clients: 0\n", "8:16", "max_clients 0 is out of range"},
        {"host without tables", "site: lab\nhost: /nonexistent\nlines:\n" + Line(""), "2:7",
         "host /nonexistent has no readable config/ folder"},
    };
    for (const BadCase& c : cases) {
        // Both are new for each case, so an error or a line from an earlier case cannot make a
        // later one pass or fail.
        ServiceConfig config;
        std::vector<ConfigError> errors;
        EXPECT_FALSE(Parse(c.text, &config, &errors)) << c.what;
        // EXPECT lets the remaining cases run on after a failure, but this ASSERT ends the test,
        // and the cases after it are not tried.
        ASSERT_FALSE(errors.empty()) << c.what;
        bool found = false;
        // One matching error is enough, and others may stand beside it, because a single mistake
        // can bring further ones with it. The exact number and order of errors is checked in a
        // test of its own below.
        for (const ConfigError& e : errors) {
            const std::string text = FormatError("serve.yaml", e);
            // The place must stand at the very start and be closed by ": ". Without that end, a
            // wanted 7:1 would also accept an error at 7:11.
            found = found || (text.find(std::string("serve.yaml:") + c.where + ": ") == 0 &&
                              text.find(c.message) != std::string::npos);
        }
        std::string all;
        for (const ConfigError& e : errors) all += "\n  " + FormatError("serve.yaml", e);
        // Shows every error that did come, one to a line, so that a changed wording or a shifted
        // column can be read from the failure itself.
        EXPECT_TRUE(found) << c.what << ": wanted " << c.where << " \"" << c.message << "\", got" << all;
        // Holds even where the polled line itself is sound and the mistake sits in another
        // section, as in the mqtt and upsd cases. A caller therefore cannot start polling from a
        // file that was refused.
        EXPECT_TRUE(config.lines.empty()) << c.what << ": a refused file gives no lines";
    }
}

TEST(ServeConfig, EveryMistakeOfAFileIsReportedInOrder) {
    ServiceConfig config;
    std::vector<ConfigError> errors;
    const std::string text = kTop + "  - name: a\n    port: 0\n    table: nope.ini\n    addresses: x\n";
    ASSERT_FALSE(Parse(text, &config, &errors));
    ASSERT_EQ(errors.size(), 3u) << First(errors);
    EXPECT_EQ(errors[0].line, 4);
    EXPECT_EQ(errors[1].line, 5);
    EXPECT_EQ(errors[2].line, 6);
}

TEST(ServeConfig, Durations) {
    struct DurationCase {
        const char* text;
        int ms;  // -1: refused
    };
    // A number without a unit counts as seconds, and a fraction is allowed, so 1.5s is 1500 ms.
    // Refused are a unit without a number, an unknown unit, a negative value and an empty text.
    for (const DurationCase& c : std::vector<DurationCase>{{"5s", 5000}, {"5", 5000}, {"250ms", 250}, {"1.5s", 1500},
                                                           {"2m", 120000}, {"1h", 3600000}, {"s", -1}, {"5 parsecs", -1},
                                                           {"-1s", -1}, {"", -1}}) {
        int ms = 0;
        // A refusal is turned into -1, so both outcomes fit one comparison. The value in ms is
        // looked at only after ParseDuration has said yes.
        EXPECT_EQ(ParseDuration(c.text, &ms) ? ms : -1, c.ms) << c.text;
    }
}

namespace {

// A file of its own under the system's temporary folder, removed at the end.
class ScratchFile {
public:
    // mkstemp creates the file readable and writable by its owner alone. The password test relies
    // on this: it expects no warning until it widens the mode itself.
    explicit ScratchFile(const std::string& text) {
        // Has to be a writable array, not a pointer to a literal, because mkstemp writes the
        // chosen name over the six X.
        char pattern[] = "/tmp/varnex-config-test-XXXXXX";
        const int fd = mkstemp(pattern);
        // Taken after mkstemp, when the pattern holds the real name.
        m_path = pattern;
        if (fd >= 0) {
            if (write(fd, text.data(), text.size()) < 0) m_path.clear();
            close(fd);
        }
    }
    // The file lives as long as this object, so a test must keep it in a variable until its last
    // Parse of a text that names the path.
    ~ScratchFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

TEST(ServeConfig, TheUpsdSectionGivesTheListenerItsUsersAndBounds) {
    // The second line is there to show that it does not become part of the password.
    const ScratchFile secret("from-a-file\nsecond line\n");
    const std::string text = kTop + Line("") +
                             "upsd:\n  listen: \"[::1]:3500\"\n  users:\n"
                             "    - name: monuser\n      password_file: " + secret.path() + "\n      primary: true\n"
                             "    - name: viewer\n      password: plain-pw\n"
                             "  max_line_length: 1024\n  idle_timeout: 2m\n  max_clients: 8\n  max_pending_output: 65536\n";
    ServiceConfig c;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(Parse(text, &c, &errors)) << First(errors);
    EXPECT_TRUE(c.upsd.enabled);
    EXPECT_EQ(c.upsd.listen, "[::1]:3500");
    ASSERT_EQ(c.upsd.users.size(), 2u);
    EXPECT_EQ(c.upsd.users[0].name, "monuser");
    EXPECT_EQ(c.upsd.users[0].password, "from-a-file") << "the file's first line";
    EXPECT_TRUE(c.upsd.users[0].primary);
    EXPECT_EQ(c.upsd.users[1].password, "plain-pw");
    EXPECT_FALSE(c.upsd.users[1].primary) << "a user is no primary unless it says so";
    EXPECT_EQ(c.upsd.maxLineLength, 1024);
    // 2 x 60000 ms.
    EXPECT_EQ(c.upsd.idleTimeoutMs, 120000);
    EXPECT_EQ(c.upsd.maxClients, 8);
    EXPECT_EQ(c.upsd.maxPendingOutput, 65536);

    // The section alone listens on loopback at the protocol's port; no section, no listener.
    for (const std::string& bare : {std::string("upsd:\n"), std::string("upsd: {}\n")}) {
        ServiceConfig d;
        ASSERT_TRUE(Parse(kTop + Line("") + bare, &d, &errors)) << bare << First(errors);
        EXPECT_TRUE(d.upsd.enabled) << bare;
        EXPECT_EQ(d.upsd.listen, "127.0.0.1:3493") << bare;
        EXPECT_TRUE(d.upsd.users.empty()) << bare;
        // Without idle_timeout, the listener's own default: well above a polling client's minute.
        EXPECT_EQ(ListenerOptionsOf(d).idleTimeoutMs, varnex::upsd::ListenerOptions{}.idleTimeoutMs) << bare;
    }
    ServiceConfig none;
    ASSERT_TRUE(Parse(kTop + Line(""), &none, &errors)) << First(errors);
    EXPECT_FALSE(none.upsd.enabled);
}

TEST(ServeConfig, ANetworkLineOpensByItsUrl) {
    // The three entries cover both kinds of URL and, with 255, the highest COM number that is
    // taken. The table of bad files has 256 as the first one refused.
    const std::string text = kTop + Line("", "upsnxr.ini", "rfc2217://10.0.0.5:4001") +
                             "  - name: air\n    port: tcp://[fe80::1]:4002\n    table: daikin.ini\n    addresses: 1\n" +
                             "  - name: battery\n    port: 255\n    table: batteryadu.ini\n    addresses: 1\n";
    ServiceConfig c;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(Parse(text, &c, &errors)) << First(errors);
    ASSERT_EQ(c.lines.size(), 3u);
    EXPECT_EQ(c.lines[0].url, "rfc2217://10.0.0.5:4001");
    // The brackets stay in the URL, unlike in the metrics host, because without them the port
    // could not be told from the address.
    EXPECT_EQ(c.lines[1].url, "tcp://[fe80::1]:4002");
    EXPECT_TRUE(c.lines[0].devicePath.empty());
    EXPECT_TRUE(c.lines[2].url.empty());
    EXPECT_EQ(c.lines[0].Spec(), "rfc2217://10.0.0.5:4001");
    EXPECT_EQ(c.lines[1].Spec(), "tcp://[fe80::1]:4002");
    EXPECT_EQ(c.lines[0].portNumber, 0);
    // A numbered line has neither path nor URL, so Spec() is empty and the number decides.
    EXPECT_EQ(c.lines[2].Spec(), "");
}

TEST(ServeConfig, TwoSpellingsOfOneServerPortAreOneLine) {
    // Raw and RFC 2217 reach the same port of the same server, whatever the host's letter case.
    const std::string text = kTop + Line("", "upsnxr.ini", "rfc2217://Server.example:4001") +
                             "  - name: air\n    port: tcp://server.EXAMPLE:4001\n    table: daikin.ini\n    addresses: 1\n";
    ServiceConfig c;
    std::vector<ConfigError> errors;
    // The two URLs differ as text, in scheme and in letter case, so a plain comparison of strings
    // would take them for two lines. Two lines on one server port would then be polled at once.
    EXPECT_FALSE(Parse(text, &c, &errors));
    EXPECT_NE(First(errors).find("is polled by line"), std::string::npos) << First(errors);
}

TEST(ServeConfig, ThePlanShowsTheListenerAndItsUpsNamesButNoPassword) {
    // This password and the inline one below both end in "secret-pw", so the single search at the
    // end of the test catches either of them in the plan.
    const ScratchFile secret("file-secret-pw\n");
    const std::string config = kTop +
                               "  - name: ups\n    port: tcp://10.0.0.5:4001\n    table: upsnxr.ini\n    addresses: 1-2\n"
                               "  - name: air\n    port: 4\n    table: daikin.ini\n    addresses: 1\n"
                               "  - name: text\n    port: 5\n    table: scantak_3c.ini\n    addresses: 1\n"
                               "  - name: bin\n    port: 6\n    table: sk6000.ini\n    addresses: 1\n"
                               "upsd:\n  users:\n    - name: monuser\n      password_file: " + secret.path() +
                               "\n      primary: true\n    - name: viewer\n      password: inline-secret-pw\n";
    ServiceConfig c;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(Parse(config, &c, &errors)) << First(errors);
    std::ostringstream out;
    PrintPlan(c, out);
    const std::string plan = out.str();
    EXPECT_NE(plan.find("line ups: port tcp://10.0.0.5:4001, upsnxr.ini"), std::string::npos) << plan;
    // Says where each password comes from without showing it: the path for monuser, "in the file"
    // for viewer. Viewer has no primary key and so is listed as secondary.
    EXPECT_NE(plan.find("upsd: UPS network protocol on 127.0.0.1:3493, users monuser (primary, password from " +
                        secret.path() + "), viewer (secondary, password in the file)"),
              std::string::npos) << plan;
    // A name is the line's name and the unit's address, even when the line has a single unit, as
    // text-1 shows. Addresses 1-2 of ups and address 1 of text make three; the daikin.ini line is
    // left out of the count.
    EXPECT_NE(plan.find("3 UPS names: ups-1, ups-2, text-1\n"), std::string::npos) << "the air-conditioner is no UPS\n" << plan;
    // A device type that gives no ups.status is not dropped silently: the plan names the table and
    // the reason.
    EXPECT_NE(plan.find("the units of sk6000.ini are not listed: sk6000.ini gives no ups.status"), std::string::npos)
        << plan;
    EXPECT_EQ(plan.find("secret-pw"), std::string::npos) << plan;
}

TEST(ServeConfig, ThePlanShowsTheSnmpContextsAndTheDefaultUps) {
    const std::string lines = kTop +
                              "  - name: ups\n    port: 3\n    table: upsnxr.ini\n    addresses: 1-2\n"
                              "  - name: air\n    port: 4\n    table: daikin.ini\n    addresses: 1\n";
    // Each section is appended to the same two lines, so the differences in the plan come from the
    // snmp section alone. The first case adds none and must show it as off; the second has just
    // the key and shows the defaults, with the first UPS unit as the default context; the third
    // sets both the master's address and the default unit. The air line adds no context in either
    // of them, hence 2 and not 3.
    struct Case {
        std::string section;
        std::string shown;
    } cases[] = {
        {"", "snmp: off\n"},
        {"snmp:\n", "snmp: AgentX subagent of the master at /var/agentx/master, ping every 5 s; 2 UPS contexts: ups-1, "
                    "ups-2; default context: ups-1\n"},
        {"snmp:\n  agentx: tcp:127.0.0.1:705\n  default_ups: ups-2\n",
         "snmp: AgentX subagent of the master at tcp:127.0.0.1:705, ping every 5 s; 2 UPS contexts: ups-1, ups-2; "
         "default context: ups-2\n"},
    };
    for (const Case& c : cases) {
        ServiceConfig config;
        std::vector<ConfigError> errors;
        ASSERT_TRUE(Parse(lines + c.section, &config, &errors)) << First(errors);
        std::ostringstream out;
        PrintPlan(config, out);
        EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
    }
}

// The broker's password file and a UPS user's are read by one rule; a file
// every user may read is taken, with a warning that says what to do.
TEST(ServeConfig, PasswordFilesAreReadAlikeAndOneOthersMayReadIsWarnedOf) {
    // The blank inside "pass word" must survive, while the blanks, the tab and the carriage return
    // at the end of the line must go. A file written with Windows line ends thus gives the same
    // password.
    const ScratchFile secret("pass word \t \r\nsecond line\n");
    // Both sections name the same file, so the two passwords can be compared directly, and a file
    // that is open to others brings two warnings, one for each section.
    const std::string text = kTop + Line("") + "mqtt:\n  host: b\n  username: u\n  password_file: " + secret.path() +
                             "\nupsd:\n  users:\n    - name: mon\n      password_file: " + secret.path() + "\n";
    ServiceConfig c;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(Parse(text, &c, &errors)) << First(errors);
    EXPECT_EQ(c.mqtt.password, "pass word") << "the first line without its end and its trailing blanks";
    ASSERT_EQ(c.upsd.users.size(), 1u);
    EXPECT_EQ(c.upsd.users[0].password, c.mqtt.password);
    // The text after << is evaluated only when the check fails, that is, when there is a warning,
    // so front() is not called on an empty vector.
    EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();

    // All three modes let others read the file. 0604 gives the group nothing, which shows that the
    // bit for others decides; 0640 further down is the opposite case and brings no warning. A
    // failure prints the mode in decimal, so 0644 appears as 420.
    for (mode_t mode : {0644, 0666, 0604}) {
        ASSERT_EQ(chmod(secret.path().c_str(), mode), 0);
        ServiceConfig open;
        // A file that is open to others is still accepted: the warning goes to the config's
        // warnings and not to errors, and the parse succeeds.
        ASSERT_TRUE(Parse(text, &open, &errors)) << First(errors);
        ASSERT_EQ(open.warnings.size(), 2u) << "mode " << mode;
        for (const std::string& w : open.warnings) {
            EXPECT_NE(w.find(secret.path()), std::string::npos) << w;
            EXPECT_NE(w.find("may be read by every user"), std::string::npos) << w;
            EXPECT_NE(w.find("LoadCredential="), std::string::npos) << w;
            EXPECT_EQ(w.find("pass word"), std::string::npos) << "a warning never holds the password";
        }
    }
    ASSERT_EQ(chmod(secret.path().c_str(), 0640), 0);
    ASSERT_TRUE(Parse(text, &c, &errors)) << First(errors);
    EXPECT_TRUE(c.warnings.empty()) << "the file's group may read it: no warning";

    // A file whose first line holds nothing but blanks is a mistake in both sections.
    const ScratchFile blank("  \r\nsecond line\n");
    const std::string empty = kTop + Line("") + "mqtt:\n  host: b\n  username: u\n  password_file: " + blank.path() +
                              "\nupsd:\n  users:\n    - name: mon\n      password_file: " + blank.path() + "\n";
    EXPECT_FALSE(Parse(empty, &c, &errors));
    // One error for each section. The count relies on the errors being empty until now, which they
    // are, since each earlier parse in this test succeeded.
    ASSERT_EQ(errors.size(), 2u) << First(errors);
    for (const ConfigError& e : errors) EXPECT_NE(e.message.find("holds no password"), std::string::npos) << e.message;
}

// The metrics endpoint and the UPS-protocol listener read their listen
// address alike: what either section took before still means the same there,
// and a host alone takes the section's own port.
TEST(ServeConfig, BothListenSectionsReadOneAddressGrammar) {
    struct Case {
        const char* text;
        // Written without brackets, as the parsed address holds it. The null also marks a refused
        // case, so it must not be compared with a string before that has been ruled out.
        const char* host;  // nullptr: refused
        int port;          // 0 with a host: the section's own port
        // Part of the reason for a refusal; left empty, and not looked at, where the address is
        // taken.
        const char* problem;
    };
    // Among the ports, a leading zero or plus sign is accepted, 65535 is the last one taken, and a
    // number of twenty digits has to be refused instead of wrapping round to a small one. An IPv6
    // address without brackets is refused because its last group could as well be the port. A text
    // of digits alone counts as a port that lacks its host.
    const std::vector<Case> cases = {
        {"127.0.0.1:9465", "127.0.0.1", 9465, ""},
        {"0.0.0.0:3493", "0.0.0.0", 3493, ""},
        {"localhost:8080", "localhost", 8080, ""},
        {"[::1]:9100", "::1", 9100, ""},
        {"[fe80::1%lo]:9100", "fe80::1%lo", 9100, ""},
        {"127.0.0.1:09465", "127.0.0.1", 9465, ""},
        {"127.0.0.1:+9465", "127.0.0.1", 9465, ""},
        {"127.0.0.1", "127.0.0.1", 0, ""},
        {"[::1]", "::1", 0, ""},
        {"127.0.0.1:65535", "127.0.0.1", 65535, ""},
        {"9465", nullptr, 0, "a port without its host"},
        {":9465", nullptr, 0, "names no host"},
        {"", nullptr, 0, "names no host"},
        {"::1:9465", nullptr, 0, "put an IPv6 address in [ ]"},
        {"[::1", nullptr, 0, "an IPv6 address goes in [ ]"},
        {"[]:9465", nullptr, 0, "an IPv6 address goes in [ ]"},
        {"[::1]9465", nullptr, 0, "a \":port\" must follow the ]"},
        {"127.0.0.1:", nullptr, 0, "no port after"},
        {"[::1]:", nullptr, 0, "no port after"},
        {"127.0.0.1:65536", nullptr, 0, "0 to 65535"},
        {"127.0.0.1:99999999999999999999", nullptr, 0, "0 to 65535"},
        {"127.0.0.1:http", nullptr, 0, "0 to 65535"},
        {"127.0.0.1:-1", nullptr, 0, "0 to 65535"},
        {"127.0.0.1:+", nullptr, 0, "0 to 65535"},
    };
    for (const Case& c : cases) {
        for (const int own : {MetricsConfig{}.port, varnex::upsd::kDefaultPort}) {
            ListenAddress address;
            std::string why;
            const bool ok = ParseListenAddress(c.text, own, &address, &why);
            ASSERT_EQ(ok, c.host != nullptr) << c.text << ": " << why;
            if (!ok) {
                EXPECT_NE(why.find(c.problem), std::string::npos) << c.text << ": " << why;
                // The reason repeats the text in quotes, so a user can see which value was read,
                // even an empty one.
                EXPECT_NE(why.find(std::string("\"") + c.text + "\""), std::string::npos) << "names the text: " << why;
                // Leaves this pass of the inner loop only. Refused texts still go through the two
                // config sections below, which must refuse them too.
                continue;
            }
            EXPECT_EQ(address.host, c.host) << c.text;
            EXPECT_EQ(address.port, c.port == 0 ? own : c.port) << c.text;
        }
        // The config takes it, or refuses it, in either section alike.
        const std::string quoted = std::string("\"") + c.text + "\"";
        ServiceConfig metrics, upsd;
        std::vector<ConfigError> errors;
        EXPECT_EQ(Parse(kTop + Line("") + "metrics:\n  listen: " + quoted + "\n", &metrics, &errors), c.host != nullptr)
            << c.text << First(errors);
        EXPECT_EQ(Parse(kTop + Line("") + "upsd:\n  listen: " + quoted + "\n", &upsd, &errors), c.host != nullptr)
            << c.text << First(errors);
        // Must come before the comparisons below, which would otherwise compare a string with a
        // null pointer.
        if (c.host == nullptr) continue;
        EXPECT_EQ(metrics.metrics.host, c.host) << c.text;
        EXPECT_EQ(metrics.metrics.port, c.port == 0 ? 9465 : c.port) << c.text;
        // A host alone therefore stays without a port here, and 09465 keeps its zero. The metrics
        // section, by contrast, already holds the port as a number.
        EXPECT_EQ(upsd.upsd.listen, c.text) << "the listener reads it as written";
    }
    // Port 0: the system picks one (the tests' way to a free port).
    ServiceConfig any;
    std::vector<ConfigError> errors;
    ASSERT_TRUE(Parse(kTop + Line("") + "metrics:\n  listen: 127.0.0.1:0\n", &any, &errors)) << First(errors);
    EXPECT_EQ(any.metrics.port, 0);
    // The way back from the parsed form: a host with colons gets its brackets again, so the shown
    // text can be put into a config as it is.
    EXPECT_EQ(ShowListenAddress({"::1", 9465}), "[::1]:9465");
    EXPECT_EQ(ShowListenAddress({"127.0.0.1", 0}), "127.0.0.1:0");
}
