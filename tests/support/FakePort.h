// A port that records every byte written and plays scripted answers, for
// driver tests without a line.
#pragma once
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comm/SerialPort.h"

namespace varnex::test {

class FakePort : public CSerialPort {
public:
    std::vector<std::string> requests;           // each Write, in order
    std::deque<std::string> answers;             // played in order, one per Read
    std::map<std::string, std::string> canned;   // request -> answer, when `answers` is empty
    int writeLimit = -1;                         // accept at most this many bytes per Write
    int reads = 0;
    std::vector<int> readLengths;                // the length asked for by each Read
    std::function<void()> duringRead;            // runs inside Read, e.g. a second call

    int Write(const char* data, int length) override {
        requests.emplace_back(data, static_cast<size_t>(length > 0 ? length : 0));
        if (writeLimit >= 0) return std::min(length, writeLimit);
        return length;
    }

    int Read(char* buffer, int length, const AnswerRule&) override {
        ++reads;
        readLengths.push_back(length);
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
        int n = std::min(length, static_cast<int>(answer.size()));
        std::memcpy(buffer, answer.data(), static_cast<size_t>(n));
        return n;
    }
};

}  // namespace varnex::test
