// The YD/T group reader under two threads: a poll storing a new answer while a cache
// read decodes from the same slot never yields a field made of two answers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "comm/PortGuard.h"
#include "drivers/BatteryAdu.h"
#include "drivers/YdtGroupReader.h"
#include "support/YdtText.h"

using namespace varnex;

namespace {

const GuardReportTexts kGuardTexts = {".\\GroupReaderRace.cpp", 1, "create", 2, "close"};

// Answers every read, in turn, with an INFO of 480 '1' or 480 '2'. Only the
// polling thread touches it.
class AlternatingPort : public CSerialPort {
public:
    AlternatingPort()
        : m_answers{test::YdtAnswer("20", 1, "46", "00", std::string(480, '1')),
                    test::YdtAnswer("20", 1, "46", "00", std::string(480, '2'))} {}
    int Write(const char*, int length) override { return length; }
    // Successive answers differ in each INFO character, so a field taken partly from each shows
    // both digits. The copy is cut to the caller's length.
    int Read(char* buffer, int length, const AnswerRule&) override {
        const std::string& answer = m_answers[m_next];
        m_next ^= 1;
        int n = length < static_cast<int>(answer.size()) ? length : static_cast<int>(answer.size());
        std::memcpy(buffer, answer.data(), static_cast<size_t>(n));
        return n;
    }

private:
    std::string m_answers[2];
    int m_next = 0;
};

// Both threads share the guard, cache and port of one rig; the arguments and the value buffer
// belong to each call.
struct RaceRig : CDeviceBase {
    PortGuard guard{kGuardTexts};
    CBatteryAdu::Cache cache;
    RaceRig() { AddPort(3, new AlternatingPort()); }
    int Read(const char* signal, const CommandEntry& entry, char* value) {
        DriverArgs args{"", "batteryadu.ini", 3, 1, signal, value, {}};
        return ReadYdtSignal(CBatteryAdu::Profile(), *this, guard, cache, args, entry);
    }
};

CommandEntry Entry(const char* sendCmd, const char* type, int index, int len) {
    CommandEntry entry;
    std::strncpy(entry.szSendCmd, sendCmd, sizeof entry.szSendCmd - 1);
    std::strncpy(entry.szType, type, sizeof entry.szType - 1);
    entry.nIndex = index;
    entry.nLen = len;
    return entry;
}

TEST(YdtGroupReaderRace, CacheReadNeverMixesTwoAnswers) {
    RaceRig rig;
    const CommandEntry poll = Entry("42", "UINT", 13, 4);
    // cmd-3 is read by the polling thread and cmd-20 only decodes the same slot, so the two reads
    // meet in the cache and not on the port.
    const CommandEntry field = Entry("42", "UINT", 13, 80);
    char first[128] = {};
    // Filling the slot before the thread starts keeps cmd-20 from finding it empty and polling by
    // itself.
    ASSERT_EQ(0, rig.Read("cmd-3", poll, first));

    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    std::thread poller([&] {
        char value[128];
        while (!stop.load()) {
            std::memset(value, 0, sizeof value);
            if (rig.Read("cmd-3", poll, value) == 0) polls.fetch_add(1);
        }
    });

    int mixed = 0;
    int reads = 0;
    std::string example;
    // The loop stops at the first mixed field and keeps its text for the failure message.
    for (; reads < 200000 && mixed == 0; ++reads) {
        char value[128] = {};
        ASSERT_EQ(0, rig.Read("cmd-20", field, value));
        std::string text(value, strnlen(value, sizeof value));
        // A field of 80 characters comes back as 79, so a whole value is 79 equal digits; both
        // digits in one text, or another length, counts as mixed.
        if (text != std::string(79, '1') && text != std::string(79, '2')) {
            ++mixed;
            example = text;
        }
    }
    stop.store(true);
    poller.join();
    EXPECT_EQ(0, mixed) << "after " << reads << " reads: " << example;
    // Without a single successful poll in the thread nothing was overwritten during the reads, and
    // a count of zero mixed fields would prove nothing.
    EXPECT_GT(polls.load(), 0);
}

}  // namespace
