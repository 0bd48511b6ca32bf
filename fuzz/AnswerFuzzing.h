// What the driver-on-an-arbitrary-answer targets share: the input cut into
// two pick bytes and the answer, a port that plays that answer to every
// request, a folder holding the command tables, and a value buffer of 80
// bytes followed by a poisoned guard region. Every broken promise stops the
// run (abort), so the fuzzer reports it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "comm/SerialPort.h"
#include "support/TempDir.h"
#include "varnex/varnex.h"

namespace varnex::fuzz {

constexpr int kPortNumber = 3;
constexpr size_t kGuard = 64;
constexpr unsigned char kPoison = 0xA5;

inline void Check(bool ok) {
    if (!ok) std::abort();
}

// True when `rc` is one of `codes`.
template <size_t N>
bool OneOf(int rc, const int (&codes)[N]) {
    for (int code : codes)
        if (rc == code) return true;
    return false;
}

// The two bytes that pick what runs, and the rest of the input as the answer,
// in a block of its own size so that a read past it is caught.
struct AnswerInput {
    uint8_t first = 0;
    uint8_t second = 0;
    std::vector<char> answer;
};

inline AnswerInput SplitInput(const uint8_t* data, size_t size) {
    AnswerInput input;
    input.first = size > 0 ? data[0] : 0;
    input.second = size > 1 ? data[1] : 0;
    const size_t skip = size < 2 ? size : 2;
    input.answer.assign(data + skip, data + size);
    return input;
}

// Answers every request with the same bytes, cut to the length read; with
// `shortWrite` it takes one byte less than each request.
// Not thread-safe: the one thread that runs the input (the answer it plays
// must outlive it).
class AnswerPort : public CSerialPort {
public:
    AnswerPort(const char* answer, int size, bool shortWrite)
        : m_pAnswer(answer), m_nSize(size), m_bShortWrite(shortWrite) {}
    explicit AnswerPort(const AnswerInput& input, bool shortWrite)
        : AnswerPort(input.answer.data(), static_cast<int>(input.answer.size()), shortWrite) {}

    int Write(const char*, int length) override {
        return m_bShortWrite && length > 0 ? length - 1 : length;
    }
    int Read(char* buffer, int length, const AnswerRule&) override {
        int n = length < m_nSize ? length : m_nSize;
        if (n <= 0) return 0;
        std::memcpy(buffer, m_pAnswer, static_cast<size_t>(n));
        return n;
    }

private:
    const char* m_pAnswer;
    int m_nSize;
    bool m_bShortWrite;
};

// A folder of the run with the command tables (name, text) in its config
// folder, written on the first call (later calls return it as it is, so keep
// the reference); removed when the process ends.
inline const std::string& HostDirWith(
    const std::vector<std::pair<std::string, std::string>>& tables) {
    static const test::TempDir dir;
    static const bool written = [&tables] {
        for (const auto& table : tables) dir.Write("config/" + table.first, table.second);
        return true;
    }();
    (void)written;
    return dir.path();
}

// The value buffer a call writes into, and its guard region behind.
// Not thread-safe: the one thread that runs the input.
class ValueBuffer {
public:
    char* Poisoned() {
        std::memset(m_bytes, kPoison, sizeof m_bytes);
        return reinterpret_cast<char*>(m_bytes);
    }
    // Nothing written from `from` on.
    void CheckUntouchedFrom(size_t from) const {
        for (size_t i = from; i < sizeof m_bytes; ++i) Check(m_bytes[i] == kPoison);
    }
    // A read that failed wrote nothing, one that succeeded stayed in the 80 bytes.
    void CheckAfterRead(int rc) const { CheckUntouchedFrom(rc == 0 ? VARNEX_VALUE_MAX : 0); }

private:
    unsigned char m_bytes[VARNEX_VALUE_MAX + kGuard];
};

}  // namespace varnex::fuzz
