// A port wired straight to a simulated device in the same process: the bytes
// written are cut into requests by the model's framing, as a served line cuts
// them, each request is handed to the model, and its answer (with the
// model's faults and their delivery: delay, pieces, garbage, trailing bytes,
// echo) is collected by the port's own answer reading, on a clock of the
// port's own. Nothing really waits: a silent device costs its answer window
// on that clock only. What is left on the line when a read ends is purged.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/AnswerReader.h"
#include "comm/SerialPort.h"
#include "sim/Delivery.h"
#include "sim/DeviceModel.h"
#include "sim/RequestSplitter.h"
#include "TimedLine.h"

namespace varnex::test {

// Any thread may call Write, Read and the records, also at once (one lock, and
// an atomic write count); the public settings are set before other threads call
// it.
class SimPort : public CSerialPort {
public:
    explicit SimPort(sim::DeviceModel& model) : m_model(model), m_splitter(model.Framing()) {}

    // Accept at most this many bytes per Write (-1: all of them).
    int writeLimit = -1;
    // Real time each Read takes, so that other threads meet a port in use.
    std::chrono::microseconds hold{0};
    // Changes the model's answer frame before it is delivered (e.g. makes it too long).
    std::function<std::string(const std::string&)> reshape;

    // Requests written so far, in order.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }
    size_t Writes() const { return m_writes.load(); }
    // The bytes delivered for each request so far (all pieces joined), in order.
    std::vector<std::string> Deliveries() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_deliveries;
    }
    // The bytes of the last delivery planned, all pieces joined.
    std::string LastDelivery() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lastDelivery;
    }

    int Write(const char* data, int length) override {
        std::string request(data, static_cast<size_t>(length > 0 ? length : 0));
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_plan.clear();
            for (const std::string& whole : m_splitter.Feed(request.data(), request.size())) {
                sim::Reply reply = m_model.Handle(whole);
                if (reshape && !reply.frame.empty()) reply.frame = reshape(reply.frame);
                // A late answer of an earlier request reaches the line now,
                // after this request and before its own answer.
                for (sim::Piece& piece : m_late) {
                    piece.late = false;
                    m_plan.push_back(std::move(piece));
                }
                m_late.clear();
                std::vector<sim::Piece> pieces = sim::PlanDelivery(reply.echo, reply.frame, reply.faults);
                sim::TakeLatePieces(&pieces, &m_late);
                for (sim::Piece& piece : pieces) m_plan.push_back(std::move(piece));
            }
            m_requests.push_back(request);
            m_lastDelivery = sim::JoinPieces(m_plan);
            m_deliveries.push_back(m_lastDelivery);
        }
        m_writes.fetch_add(1);
        if (writeLimit >= 0) return std::min(length, writeLimit);
        return length;
    }

    int Read(char* buffer, int length, const AnswerRule& rule) override {
        if (hold.count() > 0) std::this_thread::sleep_for(hold);
        std::vector<sim::Piece> plan;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            plan.swap(m_plan);
            // Nothing asked: a unit that talks by itself is heard in the middle
            // of a message (the last one it sent, taken here as under way when
            // the read began), then sends its next one an interval later.
            if (plan.empty() && m_model.UnpromptedIntervalMs() > 0) {
                if (m_underWay.empty()) {
                    sim::Reply first = m_model.Unprompted();
                    m_underWay = sim::PlanDelivery(first.echo, first.frame, first.faults);
                }
                sim::Reply own = m_model.Unprompted();
                std::vector<sim::Piece> next = sim::PlanDelivery(own.echo, own.frame, own.faults);
                plan = m_underWay;
                if (!next.empty()) next.front().waitMs += m_model.UnpromptedIntervalMs();
                for (const sim::Piece& piece : next) plan.push_back(piece);
                m_lastDelivery = sim::JoinPieces(next);
                m_deliveries.push_back(m_lastDelivery);
                m_underWay = sim::PlanDelivery(own.echo, own.frame, own.faults);
            }
        }
        if (buffer == nullptr || length <= 0) return 0;
        TimedLine line;
        Plan(line, plan);
        int n = CollectAnswer(line, buffer, length, rule,
                              AnswerTiming{0, AnswerWindowMs(length), QuietGapMs()}, nullptr);
        return n > 0 ? n : 0;
    }

private:
    // The pieces of one delivery arriving at their times.
    static void Plan(TimedLine& line, const std::vector<sim::Piece>& plan) {
        uint64_t at = 0;
        for (const sim::Piece& piece : plan) {
            at += static_cast<uint64_t>(piece.waitMs > 0 ? piece.waitMs : 0);
            if (!piece.bytes.empty()) line.Add(at, piece.bytes);
        }
    }

    sim::DeviceModel& m_model;
    sim::RequestSplitter m_splitter;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::vector<sim::Piece> m_plan;
    std::vector<sim::Piece> m_late;      // late answers, for the next request
    std::vector<sim::Piece> m_underWay;  // a unit talking by itself: its last message
    std::string m_lastDelivery;
    std::vector<std::string> m_deliveries;
    std::atomic<size_t> m_writes{0};
};

}  // namespace varnex::test
