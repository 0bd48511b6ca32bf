// The port map: which numbers lead to network lines or device paths, bad
// lines refused with their file and line number, and a map that cannot be
// read failing the open instead of falling back to the local port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comm/lines/LineUrl.h"
#include "comm/lines/PortMap.h"
#include "comm/SerialPort.h"
#include "support/LogCapture.h"
#include "support/Pty.h"
#include "support/TempDir.h"

using namespace varnex;

namespace {

// Runs each row through ParseLineUrl and compares the verdict first. An accepted row must then
// match in kind, host and port. A refused row is checked only for its reason, so its kind, host
// and port columns are fillers.
TEST(LineUrl, EachFormIsReadAndAnythingElseRefused) {
    struct Case {
        const char* text;
        bool ok;
        LineUrl::Kind kind;
        const char* host;
        int port;
        // A fragment the reason must contain, not the whole message; it is left empty for accepted
        // rows, where it is not looked at.
        const char* why;
    } cases[] = {
        {"tcp://10.0.0.5:4002", true, LineUrl::kRawTcp, "10.0.0.5", 4002, ""},
        {"rfc2217://10.0.0.5:4001", true, LineUrl::kRfc2217, "10.0.0.5", 4001, ""},
        {"rfc2217://ts-room3.example:65535", true, LineUrl::kRfc2217, "ts-room3.example", 65535, ""},
        {"tcp://[::1]:4000", true, LineUrl::kRawTcp, "::1", 4000, ""},
        {"/dev/ttyUSB0", true, LineUrl::kSerialPath, "", 0, ""},
        {"", false, LineUrl::kRawTcp, "", 0, "no line"},
        {"telnet://10.0.0.5:23", false, LineUrl::kRawTcp, "", 0, "unknown kind of line \"telnet\""},
        {"10.0.0.5:4001", false, LineUrl::kRawTcp, "", 0, "is not a line"},
        {"tcp://10.0.0.5", false, LineUrl::kRawTcp, "", 0, "names no TCP port"},
        {"tcp://:4001", false, LineUrl::kRawTcp, "", 0, "names no host"},
        {"tcp://10.0.0.5:0", false, LineUrl::kRawTcp, "", 0, "1 to 65535"},
        {"tcp://10.0.0.5:65536", false, LineUrl::kRawTcp, "", 0, "1 to 65535"},
        {"tcp://10.0.0.5:40x1", false, LineUrl::kRawTcp, "", 0, "1 to 65535"},
        {"tcp://10.0.0.5:4001/", false, LineUrl::kRawTcp, "", 0, "1 to 65535"},
        {"tcp://bad host:4001", false, LineUrl::kRawTcp, "", 0, "not a host name"},
        {"tcp://[::1:4001", false, LineUrl::kRawTcp, "", 0, "closing ]"},
        {"tcp://[::1]4001", false, LineUrl::kRawTcp, "", 0, "names no TCP port"},
    };
    for (const Case& c : cases) {
        LineUrl url;
        std::string why;
        // Fatal on purpose: after a wrong verdict the checks below would compare a url or a reason
        // that means nothing for the row.
        ASSERT_EQ(c.ok, ParseLineUrl(c.text, &url, &why)) << c.text << ": " << why;
        if (c.ok) {
            EXPECT_EQ(c.kind, url.kind) << c.text;
            EXPECT_EQ(c.host, url.host) << c.text;
            EXPECT_EQ(c.port, url.port) << c.text;
            // A device path has no host or TCP port, so the row expects "" and 0 above, and the
            // whole text must come back as the path.
            if (c.kind == LineUrl::kSerialPath) {
                EXPECT_EQ(c.text, url.path);
            }
        } else {
            EXPECT_NE(std::string::npos, why.find(c.why)) << c.text << ": " << why;
        }
    }
}

TEST(PortMap, AGoodMapGivesItsEntries) {
    // The lines cover a comment, an empty line, leading blanks, a tab as separator, trailing
    // blanks before a CR LF end, an indented comment and a last line without a line end.
    const std::string text =
        "# equipment room 3\n"
        "3 rfc2217://10.0.0.5:4001\n"
        "\n"
        "  4\ttcp://10.0.0.5:4002  \r\n"
        "   # the UPS on the local adapter\n"
        "5 /dev/ttyUSB0";
    std::vector<PortMapEntry> entries;
    std::string why;
    ASSERT_TRUE(ParsePortMap(text, "ports", &entries, &why)) << why;
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(3u, entries[0].number);
    EXPECT_EQ(LineUrl::kRfc2217, entries[0].url.kind);
    EXPECT_EQ(2, entries[0].lineNumber);
    EXPECT_EQ(4u, entries[1].number);
    EXPECT_EQ(LineUrl::kRawTcp, entries[1].url.kind);
    EXPECT_EQ(4002, entries[1].url.port);
    EXPECT_EQ(5u, entries[2].number);
    EXPECT_EQ("/dev/ttyUSB0", entries[2].url.path);
    EXPECT_EQ(6, entries[2].lineNumber);
}

// Parsing must go on after a bad line: one call has to report all eight bad lines, in file order,
// one message per line of text.
TEST(PortMap, EveryBadLineIsNamedWithItsFileAndLineNumber) {
    const std::string text =
        "3 rfc2217://10.0.0.5:4001\n"  // 1 good
        "4\n"                          // 2 no URL
        "0 tcp://10.0.0.5:4002\n"      // 3 port 0
        "256 tcp://10.0.0.5:4002\n"    // 4 port too large
        "x5 /dev/ttyUSB0\n"            // 5 not a number
        "6 telnet://10.0.0.5:23\n"     // 6 unknown kind
        "7 tcp://10.0.0.5:4003 extra\n"  // 7 three words
        "3 tcp://10.0.0.5:4004\n"      // 8 3 again
        "9 tcp://10.0.0.5:99999\n";    // 9 bad TCP port
    std::vector<PortMapEntry> entries;
    std::string why;
    ASSERT_FALSE(ParsePortMap(text, "/etc/varnex/ports", &entries, &why));
    EXPECT_TRUE(entries.empty()) << "a bad map gives no entries";
    const char* expected[] = {
        "/etc/varnex/ports:2: expected a port number and a line",
        "/etc/varnex/ports:3: \"0\" is not a port number (1 to 255)",
        "/etc/varnex/ports:4: \"256\" is not a port number",
        "/etc/varnex/ports:5: \"x5\" is not a port number",
        "/etc/varnex/ports:6: \"telnet://10.0.0.5:23\": unknown kind of line",
        "/etc/varnex/ports:7: expected a port number and a line (\"3 tcp://10.0.0.5:4001\"), found 3 words",
        "/etc/varnex/ports:8: port 3 is already mapped on line 1",
        "/etc/varnex/ports:9: \"tcp://10.0.0.5:99999\": the TCP port must be 1 to 65535",
    };
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits the reasons at line feeds. The last piece ends at why.size(), which moves `at` one
    // past it and ends the loop. With "a\nb", `at` goes 0, 2, 4 and gives "a" and "b". A line feed
    // at the very end would add an empty piece and fail the count below.
    while (at <= why.size()) {
        size_t end = why.find('\n', at);
        if (end == std::string::npos) end = why.size();
        lines.push_back(why.substr(at, end - at));
        at = end + 1;
    }
    // Must stop the test on a mismatch, since the loop below indexes `expected` by the number of
    // lines found.
    ASSERT_EQ(std::size(expected), lines.size()) << why;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(0u, lines[i].find(expected[i])) << lines[i];
}

// Port 6 is a live local line (a pseudo-terminal linked as com6), so a
// map that falls back to the local port would open it.
class MapFile : public ::testing::Test {
protected:
    test::LogCaptureScope log;
    test::TempDir dir;
    test::Pty local;

    void SetUp() override {
        ASSERT_TRUE(local.ok());
        ASSERT_TRUE(local.LinkAs(dir.path(), 6));
        setenv("VARNEX_COM_DIR", dir.path().c_str(), 1);
    }
    // The environment belongs to the whole process, so a variable left set would steer the ports
    // of tests that run later in this program. This also runs after a fatal failure in a test
    // body.
    void TearDown() override {
        unsetenv("VARNEX_COM_DIR");
        unsetenv("VARNEX_PORTS");
    }
    // Opens `port` at 9600 baud with 8 data bits and hands back the result, 1 for opened and 0 for
    // refused. A null `line` leaves the choice to the number. The number is narrowed to 8 bits, so
    // 256 would arrive as 0.
    int Configure(CSerialPort& port, unsigned number = 6, const char* line = nullptr) {
        PortSettings s{};
        s.port = static_cast<uint8_t>(number);
        s.baudRate = 9600;
        s.byteSize = 8;
        return port.Configure(&s, line);
    }
};

TEST_F(MapFile, AMapThatCannotBeReadFailsTheOpenOfEveryPort) {
    setenv("VARNEX_PORTS", (dir.path() + "/missing-map").c_str(), 1);
    CSerialPort port;
    EXPECT_EQ(0, Configure(port));
    EXPECT_TRUE(log.Holds("missing-map cannot be read"));
}

TEST_F(MapFile, AMalformedMapFailsTheOpenAndNamesTheLine) {
    setenv("VARNEX_PORTS", dir.Write("ports", "3 tcp://127.0.0.1:4001\n6 tcp:/127.0.0.1\n").c_str(), 1);
    CSerialPort port;
    EXPECT_EQ(0, Configure(port));
    EXPECT_TRUE(log.Holds(dir.path() + "/ports:2: "));
}

TEST_F(MapFile, ANumberNotInTheMapOpensTheLocalPortAndAPathLineItsDevice) {
    test::Pty other;
    ASSERT_TRUE(other.ok());
    // The folder holds no com9 link, so port 9 can open only through the map.
    setenv("VARNEX_PORTS", dir.Write("ports", "9 " + other.slavePath() + "\n").c_str(), 1);
    CSerialPort local6, mapped9;
    ASSERT_EQ(1, Configure(local6, 6));
    ASSERT_EQ(1, Configure(mapped9, 9));
    // Each port sends its own text and each device side is read separately, which shows that the
    // two numbers lead to different lines.
    ASSERT_EQ(3, mapped9.Write("abc", 3));
    EXPECT_EQ("abc", other.ReadAvailable(2000, 3));
    ASSERT_EQ(3, local6.Write("xyz", 3));
    EXPECT_EQ("xyz", local.ReadAvailable(2000, 3));
}

// A port opened by its line address does not look its number up: neither a map
// that names the number elsewhere nor one that cannot be read keeps it closed.
TEST_F(MapFile, ALineAddressComesBeforeTheFile) {
    test::Pty other;
    ASSERT_TRUE(other.ok());
    for (const std::string& map : {std::string("6 tcp://127.0.0.1:1\n"), std::string("6 tcp:/127.0.0.1\n")}) {
        SCOPED_TRACE(map);
        setenv("VARNEX_PORTS", dir.Write("ports", map).c_str(), 1);
        CSerialPort byNumber;
        // Shows that the map is in force and blocks port 6 by number; without this, the open below
        // would prove nothing about the order of look-up.
        EXPECT_EQ(0, Configure(byNumber)) << "the map leads port 6 nowhere";
        CSerialPort port;
        ASSERT_EQ(1, Configure(port, 6, other.slavePath().c_str()));
        ASSERT_EQ(2, port.Write("hi", 2));
        // Port 6 also has a working local link, so a successful open is not enough: the bytes must
        // arrive at the device that the address named.
        EXPECT_EQ("hi", other.ReadAvailable(2000, 2));
    }
}

}  // namespace
