// The parsed tables behind the profile reader: the tests' own view of a
// table agrees with the library's, and a table at rest is not read again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Profile.h"
#include "support/AwkwardTable.h"
#include "support/ShippedTable.h"
#include "support/SourceRoot.h"
#include "support/TempDir.h"

namespace varnex {
namespace {

TEST(TableScanner, SeesAnAwkwardTableAsTheLibraryReadsIt) {
    test::TempDir dir;
    const std::string text = test::AwkwardTableText();
    const std::string path = dir.Write("awkward.ini", text);
    std::vector<std::string> names;
    for (const test::TableSection& section : test::TableSections(text)) names.push_back(section.name);
    EXPECT_EQ(names, test::AwkwardTableSections());
    for (const test::AwkwardKey& k : test::AwkwardTableKeys()) {
        char library[64];
        platform::ProfileString(k.section, k.key, "", library, sizeof library, path.c_str());
        ASSERT_STREQ(library, k.value) << k.section << " " << k.key;
        EXPECT_EQ(test::SectionKey(text, k.section, k.key), k.value) << k.section << " " << k.key;
    }
    // Each key once, the first, with its value as the library gives it.
    const std::vector<test::TableSection> sections = test::TableSections(text);
    ASSERT_FALSE(sections.empty());
    const std::vector<std::pair<std::string, std::string>> first = {
        {"Name", "Input voltage"}, {"Reading", "input.voltage"}, {"UpsVar", "input.voltage"}};
    EXPECT_EQ(sections[0].keys, first);
}

// Read system calls this thread has made so far.
long ReadCalls() {
    std::ifstream in("/proc/thread-self/io");
    std::string word;
    long count = -1;
    while (in >> word)
        if (word == "syscr:") in >> count;
    return count;
}

long KernelSetting(const char* path) {
    std::ifstream in(path);
    long value = -1;
    in >> value;
    return in ? value : -1;
}

// A file whose times are older than any write through a shared mapping can
// hide behind (twice the kernel's dirty-page expiry and writeback pass), on a
// file system that writes dirty pages back; "" when there is none at hand.
std::string FileAtRest() {
    const long expire = KernelSetting("/proc/sys/vm/dirty_expire_centisecs");
    const long pass = KernelSetting("/proc/sys/vm/dirty_writeback_centisecs");
    if (expire < 0 || pass <= 0) return "";
    const double restSeconds = 2.0 * (expire + pass) / 100.0 + 5;
    const std::string candidates[] = {test::SourceRoot() + "config/kehua.ini", test::SourceRoot() + "CMakeLists.txt",
                                      "/etc/os-release", "/etc/hostname", "/etc/passwd"};
    for (const std::string& path : candidates) {
        struct stat info {};
        struct statfs fs {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::statfs(path.c_str(), &fs) != 0) continue;
        const unsigned long type = static_cast<unsigned long>(fs.f_type);
        if (type != 0xEF53ul && type != 0x58465342ul && type != 0x9123683Eul) continue;
        const time_t last = info.st_ctim.tv_sec > info.st_mtim.tv_sec ? info.st_ctim.tv_sec : info.st_mtim.tv_sec;
        if (std::difftime(std::time(nullptr), last) > restSeconds) return path;
    }
    return "";
}

// Reads of a table at rest look the path up, and neither read the file nor
// parse it again: the system calls that read stay with the first look.
TEST(ProfileTableCache, ATableAtRestIsNotReadAgain) {
    const std::string path = FileAtRest();
    if (path.empty()) GTEST_SKIP() << "no file at hand whose times have rested past the kernel's writeback";
    std::thread reader([&] {
        char text[64];
        platform::ProfileString("cmd-1", "Name", "", text, sizeof text, path.c_str());
        const long before = ReadCalls();
        const long measuring = ReadCalls() - before;  // what a look at the counter costs
        const long start = ReadCalls();
        for (int i = 0; i < 50; ++i) {
            platform::ProfileString("cmd-1", "Name", "", text, sizeof text, path.c_str());
            platform::ProfileSection section(path.c_str(), "cmd-2");
            section.Int("Index", 0);
        }
        EXPECT_EQ(ReadCalls() - start, measuring) << path << " was read again";
    });
    reader.join();
}

}  // namespace
}  // namespace varnex
