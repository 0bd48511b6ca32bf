// The profile reader against the look-ups of the awkward file (the same table
// the Windows calls are held to) and against bad files and arguments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <iterator>
#include <string>

#include "platform/Profile.h"
#include "support/TempDir.h"
#include "windows/awkward_cases.h"

namespace varnex {
namespace {

using platform::ProfileInt;
using platform::ProfileString;

std::string Printable(const char* text) {
    if (text == nullptr) return "(null)";
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\t') out += "\\t";
        else if (*p == '\r') out += "\\r";
        else out += *p;
    }
    return out;
}

std::string AwkwardIniPath() {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of("/\\") + 1) + "../windows/" AWKWARD_INI_NAME;
}

TEST(ProfileAwkwardFile, KeepsItsMixedLineEnds) {
    std::ifstream in(AwkwardIniPath(), std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << AwkwardIniPath();
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("[CrLf]\r\na=crlf value\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("[Cr]\rc=cr value\rd=cr two\r[Last]\n"), std::string::npos);
}

TEST(ProfileAwkwardFile, TextsAsTheWindowsCallGivesThem) {
    const std::string path = AwkwardIniPath();
    constexpr size_t kGuard = 8;
    for (const AwkwardStringCase& c : kAwkwardStringCases) {
        std::string buffer(c.bufferSize + kGuard, '#');
        unsigned got = ProfileString(c.section, c.key, c.defaultValue, &buffer[0], c.bufferSize, path.c_str());
        const std::string where = "[" + Printable(c.section) + "] \"" + Printable(c.key) + "\" default \"" +
                                  Printable(c.defaultValue) + "\" size " + std::to_string(c.bufferSize);
        EXPECT_STREQ(buffer.c_str(), c.expected) << where;
        EXPECT_EQ(got, std::strlen(c.expected)) << where;
        EXPECT_EQ(buffer.substr(c.bufferSize), std::string(kGuard, '#')) << "written past the buffer: " << where;
    }
}

TEST(ProfileAwkwardFile, IntegersAsTheWindowsCallGivesThem) {
    const std::string path = AwkwardIniPath();
    for (const AwkwardIntCase& c : kAwkwardIntCases) {
        EXPECT_EQ(ProfileInt(c.section, c.key, c.defaultValue, path.c_str()), c.expected)
            << "[" << c.section << "] " << c.key;
    }
}

class ProfileReader : public ::testing::Test {
protected:
    std::string Read(const char* section, const char* key, const char* path, unsigned size = 64) {
        std::string buffer(size + 1, '#');
        unsigned got = ProfileString(section, key, "def", &buffer[0], size, path);
        buffer.resize(std::strlen(buffer.c_str()));
        EXPECT_EQ(got, buffer.size());
        return buffer;
    }

    test::TempDir m_dir;
};

TEST_F(ProfileReader, NoReadableFileGivesTheDefault) {
    m_dir.Write("table.ini", "[S]\nk=v\n");
    const std::string paths[] = {m_dir.path() + "/none.ini", m_dir.path() + "/no/such/folder.ini", m_dir.path()};
    for (const std::string& path : paths) {
        EXPECT_EQ(Read("S", "k", path.c_str()), "def") << path;
        EXPECT_EQ(ProfileInt("S", "k", -4, path.c_str()), -4) << path;
    }
    EXPECT_EQ(Read("S", "k", nullptr), "def");
    EXPECT_EQ(ProfileInt("S", "k", 9, nullptr), 9);
}

TEST_F(ProfileReader, NullSectionKeyOrDefault) {
    const std::string path = m_dir.Write("table.ini", "[S]\nk=v\n");
    EXPECT_EQ(Read(nullptr, "k", path.c_str()), "def");
    EXPECT_EQ(Read("S", nullptr, path.c_str()), "def");
    EXPECT_EQ(ProfileInt(nullptr, "k", 3, path.c_str()), 3);

    char buffer[8] = "#######";
    EXPECT_EQ(ProfileString("S", "missing", nullptr, buffer, sizeof buffer, path.c_str()), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ProfileReader, NoBufferMeansNothingWritten) {
    const std::string path = m_dir.Write("table.ini", "[S]\nk=value\n");
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(ProfileString("S", "k", "def", buffer, 0, path.c_str()), 0u);
    EXPECT_EQ(std::string(buffer, 4), "####");
    EXPECT_EQ(ProfileString("S", "k", "def", nullptr, 16, path.c_str()), 0u);
}

TEST_F(ProfileReader, ReadsTheFileAnewOnEveryCall) {
    const std::string path = m_dir.Write("table.ini", "[S]\nk=old\n");
    EXPECT_EQ(Read("S", "k", path.c_str()), "old");
    m_dir.Write("table.ini", "[S]\nk=new\n");
    EXPECT_EQ(Read("S", "k", path.c_str()), "new");
}

TEST_F(ProfileReader, LongLinesAreCutSafely) {
    const std::string longValue(200000, 'v');
    const std::string longName(100000, 'n');
    const std::string path =
        m_dir.Write("table.ini", "[S]\n" + longName + "=x\nk=" + longValue + "\n[" + longName + "]\nk=far\n");
    EXPECT_EQ(Read("S", "k", path.c_str(), 16), std::string(15, 'v'));
    EXPECT_EQ(Read("S", longName.c_str(), path.c_str()), "x");
    EXPECT_EQ(Read(longName.c_str(), "k", path.c_str()), "far");
}

// Only the first MiB of a file is read: a key behind it is not found.
TEST_F(ProfileReader, ReadsOnlyTheFirstMebibyte) {
    const std::string filler = "pad=" + std::string(1 << 20, 'a') + "\n";
    const std::string path = m_dir.Write("table.ini", "[S]\nfirst=1\n" + filler + "last=2\n");
    EXPECT_EQ(Read("S", "first", path.c_str()), "1");
    EXPECT_EQ(Read("S", "last", path.c_str()), "def");
}

TEST_F(ProfileReader, ByteOrderMarkAndEndOfFileMark) {
    const std::string path = m_dir.Write("table.ini", "\xEF\xBB\xBF[S]\nk=\x1a v \x1a\n");
    EXPECT_EQ(Read("S", "k", path.c_str()), "v");
}

// A table that is a FIFO (or any other file that is not a regular one) is a
// missing table: the read must not wait for a writer that never comes.
TEST_F(ProfileReader, AFifoIsAMissingTableAndNeverBlocks) {
    const std::string path = m_dir.path() + "/fifo.ini";
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    std::promise<std::string> text;
    std::future<std::string> done = text.get_future();
    std::thread reader([&] {
        std::string value = Read("S", "k", path.c_str());
        int number = ProfileInt("S", "k", -4, path.c_str());
        text.set_value(value + " " + std::to_string(number));
    });
    bool finished = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Free a blocked reader so that the test can end: with a writer present
    // its opens return.
    int writer = finished ? -1 : ::open(path.c_str(), O_WRONLY);
    reader.join();
    if (writer >= 0) ::close(writer);
    EXPECT_TRUE(finished) << "the read waited for a writer of the FIFO";
    if (finished) {
        EXPECT_EQ(done.get(), "def -4");
    }
}

}  // namespace
}  // namespace varnex
