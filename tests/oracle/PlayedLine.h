// The units on one line, played by the test: a simulator model gives the form
// of each answer (its framing, its fields, which requests it takes), and the
// line gives every answer a state of its own, drawn afresh each time, so that
// an older answer, or the answer to another request, reads differently from
// the current one. The line keeps the truth: for each request, every state
// the unit delivered whole within that exchange's answer window, with its
// time. A condition of the line decides how each answer reaches the line.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "oracle/ClockPort.h"
#include "oracle/Forms.h"
#include "sim/DeviceModel.h"

namespace varnex::test::oracle {

// One state the unit reported: what it was and when its last byte arrived.
struct TruthEntry {
    uint64_t atMs = 0;
    std::string frame;  // the whole state, as the unit would send it untouched
    Shaped shape;       // the fields it left out or empty when it sent it
};

// One answer on its way: the condition shapes it into timed pieces.
struct Delivery {
    int number = 0;          // exchanges on this line before this one
    std::string request;     // the bytes written
    std::string frame;       // the unit's answer in its new state (empty: it does not answer)
    std::string older;       // an answer of the same request in a state the unit never reported
    std::string otherFrame;  // the latest answer the unit gave to another request (may be empty)
    Family family = Family::kYdt;
    // Filled by the condition: the pieces (ms after the request was written)
    // and when the unit's own answer has fully arrived (-1: it did not send it).
    std::vector<std::pair<uint64_t, std::string>> pieces;
    int64_t ownLastMs = -1;
    Shaped shape;
};

class PlayedLine {
public:
    using Shaper = std::function<void(Delivery&)>;
    // The answer time of an untouched answer, in ms after the request.
    static constexpr uint64_t kAnswerAfterMs = 20;

    PlayedLine(sim::DeviceModel& model, Family family, ClockPort& port, ManualClock& clock, uint32_t seed);

    // How each answer reaches the line (default: whole, kAnswerAfterMs after the request).
    void SetShaper(Shaper shaper) { m_shaper = std::move(shaper); }

    // The states the unit reported for `request` (its written bytes; "" for a
    // unit that talks by itself) at most `maxAgeMs` before `nowMs`.
    std::vector<TruthEntry> Truth(const std::string& request, uint64_t nowMs, uint64_t maxAgeMs) const;

    int Exchanges() const { return m_exchanges; }

private:
    void OnWrite(const std::string& request, uint64_t atMs);
    void OnRead(uint64_t openedMs, uint64_t closesMs);
    void OnWait(uint64_t untilMs);
    void Deliver(Delivery& delivery, uint64_t atMs);

    sim::DeviceModel& m_model;
    Family m_family;
    ClockPort& m_port;
    ManualClock& m_clock;
    std::mt19937 m_rng;
    Shaper m_shaper;
    int m_exchanges = 0;
    std::map<std::string, std::vector<TruthEntry>> m_truth;
    std::string m_lastRequest;  // the request answered last
    // The answer of the exchange under way, until its window closes.
    bool m_pending = false;
    std::string m_pendingRequest;
    TruthEntry m_pendingEntry;
    // A unit that talks by itself: when its next message starts.
    uint64_t m_nextUnpromptedMs = 0;
};

}  // namespace varnex::test::oracle
