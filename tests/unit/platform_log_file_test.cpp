// The log file named by VARNEX_LOG: a FIFO that nobody reads, or whose reader
// stops reading or goes away, never holds up a record (nor ends the host with
// SIGPIPE), and a file renamed away by a log rotation is followed by a new
// one at its path. Each case runs in a fresh process, since the sink reads
// VARNEX_LOG once; a child that still hangs is ended by its alarm.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "log/Log.h"
#include "support/TempDir.h"

namespace varnex {
namespace {

// Ends a child that blocked where it must not.
constexpr unsigned kHangGuardSeconds = 20;

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// In the child: the log goes to `path`, through the platform's sink.
void LogTo(const std::string& path) {
    alarm(kHangGuardSeconds);
    setenv("VARNEX_LOG", path.c_str(), 1);
    SetLogCapture(nullptr, nullptr);
}

[[noreturn]] void Finish(int failures) {
    std::fflush(stderr);
    std::_Exit(failures == 0 ? 0 : 1);
}

[[noreturn]] void FifoWithoutReader(const std::string& fifo) {
    LogTo(fifo);
    for (int i = 0; i < 3; ++i) LogLine("Sda_ii.cpp", 40 + i, "a record nobody reads", kLogInfo);
    Finish(0);
}

// A reader that holds the FIFO open and never reads fills it: the records
// beyond what it holds are dropped whole. Then the reader goes away.
[[noreturn]] void FifoThatStopsBeingRead(const std::string& fifo) {
    LogTo(fifo);
    int failures = 0;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader < 0) Finish(2);
    const std::string text(900, 'x');
    for (int i = 0; i < 400; ++i) LogFormat("Sda_ii.cpp", i, kLogInfo, "%s", text.c_str());
    // What the reader finds is whole lines only.
    std::string got;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    const size_t lines = Count(got, "\n");
    if (lines == 0 || lines >= 400) {
        std::fprintf(stderr, "%zu lines reached the reader\n", lines);
        ++failures;
    }
    if (Count(got, text + "\n") != lines) {
        std::fprintf(stderr, "a line reached the reader cut\n");
        ++failures;
    }
    ::close(reader);
    LogLine("Sda_ii.cpp", 500, "after the reader went", kLogInfo);  // EPIPE, and no SIGPIPE
    Finish(failures);
}

[[noreturn]] void FileRotatedByRename(const std::string& path) {
    LogTo(path);
    int failures = 0;
    LogLine("Sda_ii.cpp", 1, "before the rotation", kLogInfo);
    if (std::rename(path.c_str(), (path + ".1").c_str()) != 0) Finish(2);
    LogLine("Sda_ii.cpp", 2, "after the rotation", kLogInfo);
    if (std::remove(path.c_str()) != 0) Finish(2);
    LogLine("Sda_ii.cpp", 3, "after the removal", kLogInfo);
    const std::string rotated = FileText(path + ".1");
    const std::string current = FileText(path);
    if (Count(rotated, "before the rotation") != 1 || Count(rotated, "after") != 0) {
        std::fprintf(stderr, "rotated file:\n%s", rotated.c_str());
        ++failures;
    }
    if (Count(current, "after the removal") != 1 || Count(current, "before") != 0) {
        std::fprintf(stderr, "file at the path:\n%s", current.c_str());
        ++failures;
    }
    Finish(failures);
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    test::TempDir m_dir;
};

TEST_F(LogFile, AFifoNobodyReadsNeverBlocksARecord) {
    const std::string fifo = m_dir.path() + "/log.fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EXIT(FifoWithoutReader(fifo), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogFile, AFullFifoDropsWholeRecordsAndAGoneReaderEndsNothing) {
    const std::string fifo = m_dir.path() + "/log.fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EXIT(FifoThatStopsBeingRead(fifo), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogFile, RecordsFollowThePathAfterARotation) {
    EXPECT_EXIT(FileRotatedByRename(m_dir.path() + "/varnex.log"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varnex
