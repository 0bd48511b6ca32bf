// A port that records every byte written and plays scripted answers, for
// driver tests without a line.
#pragma once
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "comm/AnswerReader.h"
#include "comm/SerialPort.h"
#include "TimedLine.h"

namespace varnex::test {

// Not thread-safe: the test's own thread (duringRead runs a second call on that
// thread).
class FakePort : public CSerialPort {
public:
    std::vector<std::string> requests;           // each Write, in order
    std::deque<std::string> answers;             // played in order, one per Read
    std::map<std::string, std::string> canned;   // request -> answer, when `answers` is empty
    int writeLimit = -1;                         // accept at most this many bytes per Write
    int reads = 0;
    std::vector<int> readLengths;                // the length asked for by each Read
    std::vector<AnswerRule> rules;               // how each Read was told to end the answer
    std::function<void()> duringRead;            // runs inside Read, e.g. a second call
    // The line's own reading: when `onTheLine` is set, each Read hands its
    // bytes to the port's answer collection (the rule, the echo skip, the end
    // of the answer, the purge after it) the way a line delivers them, on a
    // clock of the fake's own. `echo` sends each request back before its
    // answer, as a two-wire RS-485 adapter does, and implies `onTheLine`;
    // `pieceSize` > 0 cuts the bytes into pieces `pieceGapMs` apart.
    bool onTheLine = false;
    bool echo = false;
    int pieceSize = 0;
    int pieceGapMs = 1;

    int Write(const char* data, int length) override {
        requests.emplace_back(data, static_cast<size_t>(length > 0 ? length : 0));
        if (writeLimit >= 0) return std::min(length, writeLimit);
        return length;
    }

    int Read(char* buffer, int length, const AnswerRule& rule) override {
        ++reads;
        readLengths.push_back(length);
        rules.push_back(rule);
        if (duringRead) {
            auto hook = duringRead;
            duringRead = nullptr;
            hook();
        }
        std::string answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        } else if (!requests.empty()) {
            auto it = canned.find(requests.back());
            if (it != canned.end()) answer = it->second;
        }
        if (onTheLine || echo) {
            std::string bytes = (echo && !requests.empty() ? requests.back() : std::string()) + answer;
            return ReadFromLine(buffer, length, bytes, rule);
        }
        int n = std::min(length, static_cast<int>(answer.size()));
        std::memcpy(buffer, answer.data(), static_cast<size_t>(n));
        return n;
    }

private:
    // The bytes of one answer arriving in pieces; whatever is left when the
    // read ends is purged with it.
    static void Script(TimedLine& line, const std::string& bytes, int pieceSize, int gapMs) {
        size_t size = pieceSize > 0 ? static_cast<size_t>(pieceSize) : std::max<size_t>(bytes.size(), 1);
        uint64_t at = 1;
        for (size_t i = 0; i < bytes.size(); i += size, at += static_cast<uint64_t>(gapMs))
            line.Add(at, bytes.substr(i, size));
    }

    int ReadFromLine(char* buffer, int length, const std::string& bytes, const AnswerRule& rule) {
        if (buffer == nullptr || length <= 0) return 0;
        TimedLine line;
        Script(line, bytes, pieceSize, pieceGapMs);
        int n = CollectAnswer(line, buffer, length, rule,
                              AnswerTiming{0, AnswerWindowMs(length), QuietGapMs()}, nullptr);
        return n > 0 ? n : 0;
    }
};

}  // namespace varnex::test
