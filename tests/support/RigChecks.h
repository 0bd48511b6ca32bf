// Steps the driver rigs share: a poll that meets a scripted answer, and the
// life of a held answer on the manual clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "comm/ReturnCodes.h"

namespace varnex::test {

// A read into a poisoned buffer that meets `answer` (empty: silence) on a
// port taking at most `writeLimit` bytes a write; whole writes again after.
template <class Rig>
int ReadMeeting(Rig& rig, const char* signal, const std::string& answer, int writeLimit, int address = 1,
                int portNumber = 3) {
    rig.port->answers.push_back(answer);
    rig.port->writeLimit = writeLimit;
    rig.Poison();
    int rc = rig.Read(signal, address, portNumber);
    rig.port->writeLimit = -1;
    return rc;
}

// `signal` reads `expected` from the held answer for `msLeft` more
// milliseconds of the clock, and is stale (-1) one millisecond later.
template <class Rig>
void ExpectHeldFor(Rig& rig, const char* signal, const std::string& expected, uint64_t msLeft) {
    EXPECT_EQ(0, rig.Read(signal)) << signal;
    EXPECT_EQ(expected, rig.Value()) << "the stored answer survives";
    rig.clock.Advance(msLeft);
    EXPECT_EQ(0, rig.Read(signal)) << signal << " " << msLeft << " ms on";
    rig.clock.Advance(1);
    EXPECT_EQ(-1, rig.Read(signal)) << "and so does its stamp";
}

// Uptimes the freshness rule must hold at: boot, past 2^31 ms (24.9 days),
// past 2^32 ms (49.7 days) and far on.
inline constexpr uint64_t kUptimes[] = {0ull, 2151000000ull, 4295000000ull, 1ull << 40};

// From the clock's present time: the answer `info` to a poll of `poll`
// serves `served` 59999 ms on and is stale 60001 ms on.
template <class Rig>
void ExpectFreshForAMinute(Rig& rig, const char* poll, const std::string& info, const char* served) {
    const uint64_t start = rig.clock.NowMs();
    rig.Answer(info);
    ASSERT_EQ(0, rig.Read(poll)) << start;
    rig.clock.Advance(59999);
    EXPECT_EQ(0, rig.Read(served)) << start;
    rig.clock.Advance(2);
    EXPECT_EQ(-1, rig.Read(served)) << start;
}

// A read of `signal` at `address`, met by an answer of `info` from
// `answerAddress`, sends exactly one request: `request`.
template <class Rig>
void ExpectRequest(Rig& rig, const std::string& signal, int address, const char* request,
                   const std::string& info = "0001", int answerAddress = 1) {
    rig.port->requests.clear();
    rig.Answer(info, "00", answerAddress);
    EXPECT_EQ(0, rig.Read(signal, address)) << signal << " at " << address;
    ASSERT_EQ(1u, rig.Sent()) << signal;
    EXPECT_EQ(request, rig.port->requests[0]) << signal << " at " << address;
}

// One read of a host's polling on a port with one answer of "0001" waiting:
// it succeeds, and goes to the line (one request) or not.
template <class Rig>
void ExpectPolls(Rig& rig, int signalNumber, bool polls) {
    const std::string signal = "cmd-" + std::to_string(signalNumber);
    rig.port->requests.clear();
    rig.port->answers.clear();
    rig.Answer("0001");
    EXPECT_EQ(0, rig.Read(signal)) << signal;
    EXPECT_EQ(polls ? 1u : 0u, rig.Sent()) << signal;
}

// A read of `signal` while its group is empty polls once and fills that
// group's slot at address index 0 alone, of `groups`.
template <class Rig>
void ExpectPollFillsOnly(Rig& rig, const char* signal, int group, int groups) {
    ASSERT_EQ(0, rig.Read(signal)) << signal;
    EXPECT_EQ(1u, rig.Requests()) << signal;
    for (int g = 0; g < groups; ++g)
        EXPECT_EQ(g != group, rig.driver.CacheForTesting().Empty(g, 0)) << "group " << g + 1;
}

// Signals of no group: each read succeeds, writes nothing into the buffer
// and sends nothing.
template <class Rig>
void ExpectNeverPolls(Rig& rig, std::initializer_list<const char*> signals) {
    for (const char* signal : signals) {
        EXPECT_EQ(0, rig.Read(signal)) << signal;
        EXPECT_TRUE(rig.Untouched()) << signal;
    }
    EXPECT_EQ(0u, rig.Requests());
}

// A read of `signal` at `address` on a rig that has sent nothing yet: it
// sends exactly `request`, reads `value` (nullptr: not checked) and asks the
// port for `readLength` bytes.
template <class Rig>
void ExpectWireRead(Rig& rig, const char* signal, int address, const char* request, const char* value,
                    int readLength) {
    ASSERT_EQ(0, rig.Read(signal, address)) << request;
    ASSERT_EQ(1u, rig.Requests());
    EXPECT_EQ(request, rig.port->requests[0]);
    if (value != nullptr) {
        EXPECT_EQ(value, rig.Value()) << request;
    }
    EXPECT_EQ(readLength, rig.port->readLengths[0]) << "the answer buffer";
}

// A set of `signal` to `value` (nullptr: no buffer) at `address` on a rig
// that has sent nothing yet gives `result` and sends `request` (nullptr:
// nothing, and reads nothing), then reads the reply into `readLength` bytes.
template <class Rig>
void ExpectSetFrame(Rig& rig, const char* signal, const char* value, int address, const char* request, int result,
                    int readLength) {
    EXPECT_EQ(result, rig.Set(signal, value, address));
    if (request == nullptr) {
        EXPECT_EQ(0u, rig.Requests());
        EXPECT_EQ(0, rig.port->reads);
        return;
    }
    ASSERT_EQ(1u, rig.Requests());
    EXPECT_EQ(request, rig.port->requests[0]);
    EXPECT_EQ(std::vector<int>{readLength}, rig.port->readLengths) << "the reply is read";
}

// What a poll of `poll` gives, a second after a good one, when it meets
// `c.answer`, and what it leaves behind.
struct AfterCode {
    const char* poll;
    const char* served;     // a signal of the same group
    const char* held;       // what `served` reads from the old answer
    const char* polled;     // what `poll` reads from a taken answer
    const char* servedNew;  // what `served` reads from it (nullptr: not read)
};

// Right after a good poll of `a.poll`: a second on, the next poll gives
// `c.code`. A failure leaves the buffer as `bufferKept` says it must be and
// keeps the old answer and its stamp (`served` reads `held` for the rest of
// the minute); a taken answer is stored.
template <class Rig, class Case, class BufferKept>
void ExpectCodeAndCache(Rig& rig, const AfterCode& a, const Case& c, BufferKept bufferKept) {
    rig.clock.Advance(1000);
    EXPECT_EQ(c.code, rig.ReadMeeting(a.poll, c.answer, c.writeLimit));
    if (c.code != 0) {
        bufferKept(rig);
        rig.ExpectHeldFor(a.served, a.held, 59000);
    } else {
        EXPECT_EQ(a.polled, rig.Value()) << "the new answer is stored";
        if (a.servedNew != nullptr) {
            EXPECT_EQ(0, rig.Read(a.served));
            EXPECT_EQ(a.servedNew, rig.Value());
        }
    }
}

// A failed read leaves the buffer alone.
template <class Rig>
void ExpectBufferAlone(const Rig& rig) {
    EXPECT_EQ('#', rig.value[0]) << "a failed read leaves the buffer alone";
}

// At each of `addresses` (outside the unit's slots) reads of `reads` and
// sets of `sets` are refused, and nothing goes to the line.
template <class Rig>
void ExpectRefusedAt(Rig& rig, std::initializer_list<int> addresses, std::initializer_list<const char*> reads,
                     std::initializer_list<const char*> sets) {
    for (int address : addresses) {
        for (const char* signal : reads) EXPECT_EQ(-1, rig.Read(signal, address)) << address;
        for (const char* signal : sets) EXPECT_EQ(-1, rig.Set(signal, address)) << address;
    }
    EXPECT_EQ(0u, rig.Sent());
    EXPECT_EQ(0, rig.port->reads);
}

// While a read of `outer` holds the port, a read of `read` is busy and a
// set of `set` gives `setCode`; neither writes.
template <class Rig>
void ExpectSecondExchangeBusy(Rig& rig, const char* outer, const char* read, const char* set, int setCode) {
    int innerRead = 0;
    int innerSet = -99;
    size_t sentInside = 0;
    rig.port->duringRead = [&] {
        innerRead = rig.Read(read);
        innerSet = rig.Set(set);
        sentInside = rig.Sent();
    };
    EXPECT_EQ(0, rig.Read(outer));
    rig.port->duringRead = nullptr;
    EXPECT_EQ(kPortBusy, innerRead);
    EXPECT_EQ(setCode, innerSet) << "the set while the port is busy";
    EXPECT_EQ(1u, sentInside) << "neither the busy read nor the busy set wrote";
}

// A poll of `poll` that fails with `code` after a good one (WORD 0x0102 at
// 13) a second before: the buffer is left alone, `served` (of the same group)
// still reads the held answer, the stamp is not renewed, and the guard is
// free for the next poll (WORD 0x0104).
template <class Rig, class Case>
void ExpectFailureKeepsCacheAndStamp(Rig& rig, const char* poll, const char* served, const Case& c) {
    rig.Answer("0102");
    ASSERT_EQ(0, rig.Read(poll));
    rig.clock.Advance(1000);
    EXPECT_EQ(c.code, rig.ReadMeeting(poll, c.answer, c.writeLimit));
    EXPECT_TRUE(rig.Untouched());
    EXPECT_EQ(0, rig.Read(served));
    EXPECT_EQ("258", rig.Value());
    rig.clock.Advance(59001);
    EXPECT_EQ(-1, rig.Read(served)) << "the failed poll did not renew the stamp";
    rig.port->answers.clear();  // an answer a short write left unread
    rig.Answer("0104");
    EXPECT_EQ(0, rig.Read(poll)) << "the guard is free again";
    EXPECT_EQ("260", rig.Value());
}

}  // namespace varnex::test
