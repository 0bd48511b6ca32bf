// The profile reader against the look-ups of the awkward file (the same table
// the Windows calls are held to) and against bad files and arguments.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "support/SourceRoot.h"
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
    return varnex::test::SourceRoot() + "tests/windows/" AWKWARD_INI_NAME;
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

// What the process's descriptors lead to, one line each, in order.
std::string OpenDescriptors() {
    std::vector<std::string> targets;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return "";
    while (dirent* entry = ::readdir(dir)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).find(".ini") != std::string::npos)
            targets.emplace_back(target, static_cast<size_t>(n));
    }
    ::closedir(dir);
    std::sort(targets.begin(), targets.end());
    std::string text;
    for (const std::string& t : targets) text += t + "\n";
    return text;
}

void SetModified(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// Every edit shows on the next read, once the file's sections are kept
// between reads too (the second read of each case).
TEST_F(ProfileReader, AnEditTakesEffectOnTheNextRead) {
    struct Case {
        const char* what;
        void (*edit)(const test::TempDir& dir, const std::string& path);
        const char* expected;
    };
    const Case cases[] = {
        {"same size at once", [](const test::TempDir& dir, const std::string&) { dir.Write("table.ini", "[S]\nk=new\n"); },
         "new"},
        {"grown", [](const test::TempDir& dir, const std::string&) { dir.Write("table.ini", "[S]\nk=longer\n"); },
         "longer"},
        {"same size, replaced by a rename",
         [](const test::TempDir& dir, const std::string& path) {
             const std::string fresh = dir.Write("fresh.ini", "[S]\nk=new\n");
             ASSERT_EQ(0, std::rename(fresh.c_str(), path.c_str()));
         },
         "new"},
        {"same size in place, the old time put back",
         [](const test::TempDir& dir, const std::string& path) {
             dir.Write("table.ini", "[S]\nk=new\n");
             SetModified(path, 1000000000);
         },
         "new"},
        {"removed", [](const test::TempDir&, const std::string& path) { ASSERT_EQ(0, std::remove(path.c_str())); },
         "def"},
    };
    for (const Case& c : cases) {
        const std::string path = m_dir.Write("table.ini", "[S]\nk=old\n");
        SetModified(path, 1000000000);
        EXPECT_EQ(Read("S", "k", path.c_str()), "old") << c.what;
        EXPECT_EQ(Read("S", "k", path.c_str()), "old") << c.what;  // the kept sections used again
        c.edit(m_dir, path);
        EXPECT_EQ(Read("S", "k", path.c_str()), c.expected) << c.what;
    }
}

// Seconds since the file at `path` last changed (its later time), as the
// system's wall clock counts them.
double SecondsUnchanged(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec& last = info.st_ctim.tv_sec > info.st_mtim.tv_sec ? info.st_ctim : info.st_mtim;
    return static_cast<double>(now.tv_sec - last.tv_sec) + (now.tv_nsec - last.tv_nsec) / 1e9;
}

// A host that edits its table through a shared mapping changes neither its
// size nor, once the page is dirty, its times: only the bytes tell. The table
// first rests for a few seconds, as a host's tables do between edits.
TEST_F(ProfileReader, AnEditThroughASharedMappingIsSeen) {
    const std::string path = m_dir.Write("table.ini", "[S]\nk=aaa\n");
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(0, ::fstat(fd, &before));
    const size_t size = static_cast<size_t>(before.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    char* bytes = static_cast<char*>(mapped);
    const size_t value = std::string(bytes, size).find("aaa");
    std::memcpy(bytes + value, "bbb", 3);  // the page is dirty from now on
    EXPECT_EQ(Read("S", "k", path.c_str()), "bbb");
    for (int i = 0; i < 200 && SecondsUnchanged(path) < 3.5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Read("S", "k", path.c_str()), "bbb");
    for (const char* text : {"ccc", "ddd"}) {
        std::memcpy(bytes + value, text, 3);
        EXPECT_EQ(Read("S", "k", path.c_str()), text);
        EXPECT_EQ(Read("S", "k", path.c_str()), text);
    }
    ::munmap(mapped, size);
}

// More tables than a thread keeps, read in turn: each read gives its own
// table's value, and a section reader keeps its text while others read.
// The files a thread keeps open stay few (a table dropped from its few is
// closed), so that many tables read in turn hold no more descriptors.
TEST_F(ProfileReader, ManyTablesInTurn) {
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i)
        paths.push_back(m_dir.Write("t" + std::to_string(i) + ".ini", "[S]\nk=" + std::to_string(i) + "\n"));
    std::string openAfterFirstRound;
    std::thread reader([&] {
        platform::ProfileSection first(paths[0].c_str(), "s");
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(Read("S", "k", paths[static_cast<size_t>(i)].c_str()), std::to_string(i));
            if (round == 0) openAfterFirstRound = OpenDescriptors();
            else EXPECT_EQ(OpenDescriptors(), openAfterFirstRound) << "round " << round;
        }
        char buffer[8] = {};
        EXPECT_EQ(first.String("K", "def", buffer, sizeof buffer), 1u);
        EXPECT_STREQ(buffer, "0");
    });
    reader.join();
    EXPECT_EQ(OpenDescriptors().find(m_dir.path()), std::string::npos) << "a thread that ended keeps no table open";
}

// A section is found once for all its keys, with the rules of the one-key calls.
TEST_F(ProfileReader, SectionReaderFollowsTheOneKeyRules) {
    const std::string path = m_dir.Write("table.ini",
                                         "top=1\n[S]\na=x\n[bad\nb=\"q\"\n[T]\na=y\n[s]\na=second\n");
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"S", "a", "x"}, {" s ", "B", "q"},  {"T", "a", "y"}, {"S", "top", "def"},
        {"", "top", "1"}, {"U", "a", "def"}, {"T", "b", "def"},
    };
    for (const auto& c : cases) {
        platform::ProfileSection section(path.c_str(), c.section);
        char buffer[16] = {};
        section.String(c.key, "def", buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(Read(c.section, c.key, path.c_str()), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_EQ(platform::ProfileSection(path.c_str(), "T").Int("missing", -7), -7);
    EXPECT_EQ(platform::ProfileSection(nullptr, "T").Int("a", 5), 5);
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
