// The command-table path and the three section readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/CommandTable.h"
#include "platform/Profile.h"
#include "support/TempDir.h"

namespace varnex {
namespace {

// Checks the three section readers and the path builder they depend on. The fixture writes kTable
// as config/device.ini into a temporary folder, and the readers get that folder as their host.
// Each reader starts from an entry filled by Junk, so anything it fails to reset shows up, and
// Bytes and Padded compare whole 16-byte fields rather than just the text. The CommandTablePath
// tests need no file, as they look only at the text built and at the size limits.
constexpr char kIni[] = "device.ini";

// cmd-1 is complete and regular. cmd-2 gathers the awkward input: other letter case, spaces around
// the equals sign, values longer than the readers keep, text where a number belongs and a
// hexadecimal length. cmd-3 leaves out keys.
constexpr char kTable[] =
    "[cmd-1]\n"
    "SendCmd=42\n"
    "type=FLOAT\n"
    "Index=13\n"
    "Len=8\n"
    "StaBit=3\n"
    "EndBit=5\n"
    "[cmd-2]\n"
    "SENDCMD = 123456789ABC\n"
    "TYPE=ONEBYTE_LONGER\n"
    "index=text\n"
    "LEN=0x10\n"
    "[cmd-3]\n"
    "type=WORD\n"
    "Index=-2\n";

// An entry full of junk, to show that the readers reset it.
CommandEntry Junk() {
    CommandEntry entry;
    // The fill leaves no NUL in the field, so a reader that wrote only its text and a terminator
    // would leave J characters behind it.
    std::memset(entry.szSendCmd, 'J', sizeof entry.szSendCmd);
    std::memset(entry.szType, 'J', sizeof entry.szType);
    // 99 is no value that the table or a default yields, so a number left unset cannot pass for a
    // right one.
    entry.nIndex = entry.nLen = entry.nStaBit = entry.nEndBit = 99;
    return entry;
}

// The reference to an array of 16 keeps the size known and makes a field of another size fail to
// compile. Building the string with that size keeps the bytes after the first NUL.
std::string Bytes(const char (&field)[16]) { return std::string(field, sizeof field); }

// `text` and zeros after it, as the reset entry holds them.
std::string Padded(const std::string& text) { return text + std::string(16 - text.size(), '\0'); }

// GoogleTest builds a new fixture object for each test, so each one gets its own folder and table.
class CommandTableReaders : public ::testing::Test {
protected:
    void SetUp() override { m_dir.Write(std::string("config/") + kIni, kTable); }
    const char* host() const { return m_dir.path().c_str(); }

    test::TempDir m_dir;
};

// The expected texts are given as they stand after cutting; Padded adds the zeros when they are
// compared.
struct PlainCase {
    const char* section;
    const char* sendCmd;
    const char* type;
    int index;
    int len;
};

TEST_F(CommandTableReaders, PlainReader) {
    const PlainCase cases[] = {
        {"cmd-1", "42", "FLOAT", 13, 8},
        {"CMD-2", "123456789", "ONEBYTE_L", 0, 16},  // cut to 9, any letter case, text as Index
        {"cmd-3", "", "WORD", -2, 0},                // missing keys
        {"cmd-9", "", "", 0, 0},                     // missing section
    };
    for (const PlainCase& c : cases) {
        CommandEntry entry = Junk();
        // The result is 0 even for the missing section cmd-9, so a caller can't use it to learn
        // whether the section exists; only the emptied fields show that.
        EXPECT_EQ(ReadCommandEntry(host(), kIni, c.section, &entry), 0);
        EXPECT_EQ(Bytes(entry.szSendCmd), Padded(c.sendCmd)) << c.section;
        EXPECT_EQ(Bytes(entry.szType), Padded(c.type)) << c.section;
        EXPECT_EQ(entry.nIndex, c.index) << c.section;
        EXPECT_EQ(entry.nLen, c.len) << c.section;
        // cmd-1 does hold StaBit=3 and EndBit=5, yet this reader sets both fields to 0. Only the
        // bit reader delivers them.
        EXPECT_EQ(entry.nStaBit, 0) << c.section;
        EXPECT_EQ(entry.nEndBit, 0) << c.section;
    }
}

// The CR is added after the command is cut, so the twelve characters of cmd-2 become nine plus the
// CR, ten bytes in all. An absent command still yields a lone CR, so an empty first byte is no
// test for a missing command here.
TEST_F(CommandTableReaders, CommandLineReaderEndsTheCommandWithCr) {
    const struct {
        const char* section;
        const char* sendCmd;
    } cases[] = {
        {"cmd-1", "42\r"},
        {"cmd-2", "123456789\r"},
        {"cmd-3", "\r"},
        {"cmd-9", "\r"},
    };
    for (const auto& c : cases) {
        CommandEntry entry = Junk();
        EXPECT_EQ(ReadCommandLineEntry(host(), kIni, c.section, &entry), 0);
        EXPECT_EQ(Bytes(entry.szSendCmd), Padded(c.sendCmd)) << c.section;
    }
    // The CR affects the command alone; type, index and length come out as with the plain reader.
    CommandEntry entry = Junk();
    ReadCommandLineEntry(host(), kIni, "cmd-1", &entry);
    EXPECT_STREQ(entry.szType, "FLOAT");
    EXPECT_EQ(entry.nIndex, 13);
    EXPECT_EQ(entry.nLen, 8);
}

TEST_F(CommandTableReaders, BitReader) {
    CommandEntry entry = Junk();
    EXPECT_EQ(ReadBitCommandEntry(host(), kIni, "cmd-1", &entry), 0);
    EXPECT_EQ(Bytes(entry.szSendCmd), Padded("42"));
    EXPECT_EQ(Bytes(entry.szType), Padded("FLOAT"));
    EXPECT_EQ(entry.nIndex, 13);
    EXPECT_EQ(entry.nLen, 8);
    EXPECT_EQ(entry.nStaBit, 3);
    EXPECT_EQ(entry.nEndBit, 5);

    // The entry is filled with junk again, or values left from cmd-1 could hide a field that was
    // not reset.
    entry = Junk();
    ReadBitCommandEntry(host(), kIni, "cmd-2", &entry);
    // This reader keeps only two characters of the command, against nine in the plain one, while
    // the type is still cut at nine.
    EXPECT_EQ(Bytes(entry.szSendCmd), Padded("12"));
    EXPECT_EQ(Bytes(entry.szType), Padded("ONEBYTE_L"));
    EXPECT_EQ(entry.nIndex, 0);
    EXPECT_EQ(entry.nLen, 16);
    EXPECT_EQ(entry.nStaBit, 0);
    EXPECT_EQ(entry.nEndBit, 0);
}

TEST_F(CommandTableReaders, PathThatDoesNotFitReadsAsMissingFile) {
    // The folder name alone has as many characters as the platform's limit, so the joined path
    // can't fit whatever the temporary folder is called.
    const std::string longHost = m_dir.path() + "/" + std::string(platform::kMaxPath, 'd');
    CommandEntry entry = Junk();
    EXPECT_EQ(ReadCommandEntry(longHost.c_str(), kIni, "cmd-1", &entry), 0);
    EXPECT_EQ(Bytes(entry.szSendCmd), Padded(""));
    EXPECT_EQ(entry.nIndex, 0);

    entry = Junk();
    ReadCommandLineEntry(longHost.c_str(), kIni, "cmd-1", &entry);
    // The CR is added even when no path could be built.
    EXPECT_EQ(Bytes(entry.szSendCmd), Padded("\r"));

    entry = Junk();
    // Here the host fits and the file name is too long, so the limit is shown to cover the whole
    // path and not just its first part.
    ReadBitCommandEntry(host(), std::string(platform::kMaxPath, 'n').c_str(), "cmd-1", &entry);
    EXPECT_EQ(Bytes(entry.szSendCmd), Padded(""));
    EXPECT_EQ(entry.nEndBit, 0);
}

TEST_F(CommandTableReaders, NullArgumentsGiveDefaults) {
    CommandEntry entry = Junk();
    // Each reader gets a different argument as null: host, file name, then section. All of them
    // must still reset the entry.
    EXPECT_EQ(ReadCommandEntry(nullptr, kIni, "cmd-1", &entry), 0);
    EXPECT_EQ(Bytes(entry.szSendCmd), Padded(""));
    entry = Junk();
    EXPECT_EQ(ReadCommandLineEntry(host(), nullptr, "cmd-1", &entry), 0);
    EXPECT_EQ(Bytes(entry.szSendCmd), Padded("\r"));
    entry = Junk();
    EXPECT_EQ(ReadBitCommandEntry(host(), kIni, nullptr, &entry), 0);
    EXPECT_EQ(Bytes(entry.szType), Padded(""));
    // With a null entry there is nowhere to put a result; the readers must return 0 without
    // touching it.
    EXPECT_EQ(ReadCommandEntry(host(), kIni, "cmd-1", nullptr), 0);
    EXPECT_EQ(ReadCommandLineEntry(host(), kIni, "cmd-1", nullptr), 0);
    EXPECT_EQ(ReadBitCommandEntry(host(), kIni, "cmd-1", nullptr), 0);
}

TEST(CommandTablePath, JoinsHostConfigAndName) {
    char out[64];
    ASSERT_TRUE(CommandTablePath("host", "ups.ini", out, sizeof out));
    // The expected text uses the platform's own separator, so the comparison holds wherever the
    // test is built.
    const std::string sep(1, platform::kPathSeparator);
    EXPECT_EQ(std::string(out), "host" + sep + "config" + sep + "ups.ini");
}

TEST(CommandTablePath, RefusesWhatDoesNotFit) {
    // "host/config/ups.ini" is 19 characters: 20 bytes with the NUL.
    char out[32];
    EXPECT_TRUE(CommandTablePath("host", "ups.ini", out, 20));
    std::memset(out, '#', sizeof out);
    // One byte less than needed refuses the whole path instead of cutting it, since a cut path
    // could name another file. The output is left as an empty string.
    EXPECT_FALSE(CommandTablePath("host", "ups.ini", out, 19));
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], '#');  // nothing written past the emptied start

    // With "/config/ups.ini" and the NUL, a folder name of kMaxPath - 16
    // characters just fits the platform's limit; one more is refused even by a
    // larger buffer.
    const std::string dir(platform::kMaxPath - 16, 'd');
    // The buffer is twice the platform's limit, so a refusal below can only come from that limit
    // and not from the buffer size.
    std::string big(2 * platform::kMaxPath, '#');
    EXPECT_TRUE(CommandTablePath(dir.c_str(), "ups.ini", &big[0], big.size()));
    // kMaxPath - 16 characters of folder plus the 15 of "/config/ups.ini" make kMaxPath - 1, which
    // leaves one byte for the NUL.
    EXPECT_EQ(std::strlen(big.c_str()), platform::kMaxPath - 1);
    EXPECT_FALSE(CommandTablePath((dir + "d").c_str(), "ups.ini", &big[0], big.size()));
    EXPECT_EQ(big[0], '\0');
}

TEST(CommandTablePath, NullArguments) {
    char out[32] = "#";
    EXPECT_FALSE(CommandTablePath(nullptr, "ups.ini", out, sizeof out));
    EXPECT_EQ(out[0], '\0');
    // The first call emptied the buffer, so the mark is set again to show that the second call
    // empties it too.
    out[0] = '#';
    EXPECT_FALSE(CommandTablePath("host", nullptr, out, sizeof out));
    EXPECT_EQ(out[0], '\0');
    // A null or zero-sized buffer has no room even for the NUL, so these calls can report failure
    // only through the result.
    EXPECT_FALSE(CommandTablePath("host", "ups.ini", nullptr, 32));
    EXPECT_FALSE(CommandTablePath("host", "ups.ini", out, 0));
}

}  // namespace
}  // namespace varnex
