// Runs any driver of the device-type table on arbitrary answers: the driver
// reads its shipped command table, and a port plays the input as the answer
// to every request. Stops on a write past the 80 bytes of the value and on a
// failed read or set that wrote into the value.
//
// Input: byte 0 picks the row of the device-type table, byte 1 the signal
// read first (an index into the sections of the shipped table; the sixteen
// sections from there on are read, and set where the type sets), byte 2 the
// address (low three bits), whether the answer goes through the port's
// answer collection as a line delivers it (bit 3) and whether writes come up
// one byte short (bit 4); the rest is the answer.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/AnswerReader.h"
#include "comm/SerialPort.h"
#include "host/DeviceManager.h"
#include "varnex/varnex.h"

#ifndef VARNEX_SOURCE_DIR
#error "VARNEX_SOURCE_DIR names the folder that holds config/"
#endif

namespace {

constexpr int kPortNumber = 3;
constexpr size_t kGuard = 64;
constexpr unsigned char kPoison = 0xA5;
constexpr int kAddresses[8] = {1, 2, 20, 0, -1, 21, 255, 256};
// Each read parses the command table again, as the library does on every call.
constexpr size_t kReadsPerInput = 16;

void Check(bool ok) {
    if (!ok) std::abort();
}

// The section names of each row's shipped table (empty when it has none).
const std::vector<std::string>& SignalsOf(int row) {
    static std::vector<std::vector<std::string>> all = [] {
        std::vector<std::vector<std::string>> tables(varnex::kDeviceTypes);
        for (int i = 0; i < varnex::kDeviceTypes; ++i) {
            std::ifstream in(std::string(VARNEX_SOURCE_DIR) + "/config/" + varnex::DeviceTypes()[i].name);
            std::string line;
            while (std::getline(in, line)) {
                size_t open = line.find('[');
                size_t close = line.find(']');
                if (open == std::string::npos || close == std::string::npos || close < open) continue;
                tables[i].push_back(line.substr(open + 1, close - open - 1));
            }
        }
        return tables;
    }();
    return all[static_cast<size_t>(row)];
}

// Plays the same bytes as the answer to every request.
class AnswerPort : public varnex::CSerialPort {
public:
    AnswerPort(const char* answer, int size, bool onTheLine, bool shortWrite)
        : m_pAnswer(answer), m_nSize(size), m_bOnTheLine(onTheLine), m_bShortWrite(shortWrite) {}

    int Write(const char*, int length) override {
        return m_bShortWrite && length > 0 ? length - 1 : length;
    }
    int Read(char* buffer, int length, const varnex::AnswerRule& rule) override {
        if (buffer == nullptr || length <= 0) return 0;
        if (!m_bOnTheLine) {
            int n = length < m_nSize ? length : m_nSize;
            if (n > 0) std::memcpy(buffer, m_pAnswer, static_cast<size_t>(n));
            return n > 0 ? n : 0;
        }
        Line line(m_pAnswer, m_nSize);
        int n = varnex::CollectAnswer(line, buffer, length, rule,
                                      varnex::AnswerTiming{0, 3000, 100}, nullptr);
        return n > 0 ? n : 0;
    }

private:
    // The answer arriving in pieces of 7 bytes, 1 ms apart.
    class Line : public varnex::AnswerInput {
    public:
        Line(const char* data, int size) : m_pData(data), m_nSize(size) {}
        uint64_t NowMs() override { return m_nNow; }
        bool WaitInput(uint32_t timeoutMs) override {
            if (m_nQueued > m_nTaken) return true;
            if (m_nQueued < m_nSize && timeoutMs >= 1) {
                m_nNow += 1;
                m_nQueued = m_nQueued + 7 < m_nSize ? m_nQueued + 7 : m_nSize;
                return true;
            }
            m_nNow += timeoutMs;
            return false;
        }
        int ReadQueued(char* buffer, int length) override {
            int n = m_nQueued - m_nTaken;
            if (n > length) n = length;
            std::memcpy(buffer, m_pData + m_nTaken, static_cast<size_t>(n));
            m_nTaken += n;
            return n;
        }

    private:
        const char* m_pData;
        int m_nSize;
        int m_nQueued = 0;
        int m_nTaken = 0;
        uint64_t m_nNow = 0;
    };

    const char* m_pAnswer;
    int m_nSize;
    bool m_bOnTheLine;
    bool m_bShortWrite;
};

// One call into a poisoned buffer with a guard region behind its 80 bytes.
int Call(int (*op)(varnex::CDeviceBase*, const varnex::DriverArgs&), varnex::CDeviceBase* driver,
         const char* name, int address, const char* signal, const char* text) {
    unsigned char value[VARNEX_VALUE_MAX + kGuard];
    std::memset(value, kPoison, sizeof value);
    if (text != nullptr) {
        size_t n = std::strlen(text);
        if (n >= VARNEX_VALUE_MAX) n = VARNEX_VALUE_MAX - 1;
        std::memcpy(value, text, n);
        value[n] = '\0';
    }
    unsigned char before[VARNEX_VALUE_MAX];
    std::memcpy(before, value, sizeof before);
    varnex::DriverArgs args{VARNEX_SOURCE_DIR, name, kPortNumber, address, signal,
                            reinterpret_cast<char*>(value), {}};
    int rc = op(driver, args);
    for (size_t i = VARNEX_VALUE_MAX; i < sizeof value; ++i) Check(value[i] == kPoison);
    if (rc != 0 && text == nullptr) {
        bool kept = std::memcmp(before, value, sizeof before) == 0;
        bool cleared = true;
        for (size_t i = 0; i < VARNEX_VALUE_MAX; ++i) cleared = cleared && value[i] == 0;
        Check(kept || cleared);
    }
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096) return 0;
    const int row = data[0] % varnex::kDeviceTypes;
    const varnex::DeviceType& type = varnex::DeviceTypes()[row];
    const std::vector<std::string>& signals = SignalsOf(row);
    if (type.read == nullptr || signals.empty()) return 0;
    const std::string& first = signals[data[1] % signals.size()];
    const int address = kAddresses[data[2] & 7];
    // The answer in a block of its own size, so that a read past it is caught.
    std::vector<char> answer(data + 3, data + size);

    varnex::CDeviceBase* driver = type.create(varnex::InitArgs{});
    if (driver == nullptr) return 0;
    driver->AddPort(kPortNumber, new AnswerPort(answer.data(), static_cast<int>(answer.size()),
                                                (data[2] & 8) != 0, (data[2] & 16) != 0));
    // The signal picked, then the next ones of the table (its group and the
    // groups after it, served from the cache or polling in their turn).
    const size_t pick = data[1] % signals.size();
    for (size_t i = 0; i < kReadsPerInput && i < signals.size(); ++i)
        Call(type.read, driver, type.name, address, signals[(pick + i) % signals.size()].c_str(), nullptr);
    varnex::DriverArgs noBuffer{VARNEX_SOURCE_DIR, type.name, kPortNumber, address, first.c_str(), nullptr, {}};
    type.read(driver, noBuffer);
    Call(type.read, driver, type.name, address, "cmd-9999", nullptr);
    varnex::DriverArgs otherPort{VARNEX_SOURCE_DIR, type.name, kPortNumber + 1, address, first.c_str(), nullptr, {}};
    Check(type.read(driver, otherPort) == -1);
    if (type.set != nullptr) {
        // The answer's first bytes as the set's text.
        std::string text(answer.begin(), answer.begin() + (answer.size() < 8 ? answer.size() : 8));
        text = text.substr(0, text.find('\0'));
        for (size_t i = 0; i < kReadsPerInput && i < signals.size(); ++i)
            Call(type.set, driver, type.name, address, signals[(pick + i) % signals.size()].c_str(), text.c_str());
        type.set(driver, noBuffer);
    }
    delete driver;
    return 0;
}
