// One open COM port: configure, write a request, read an answer within the
// answer window. The bytes go through a line: the machine's own serial port,
// one behind a device server that the port map names for the number, or the
// line an address names (a device path or a line URL).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "comm/AnswerRule.h"
#include "comm/lines/Line.h"

namespace varnex {

#pragma pack(push, 1)
// The line settings handed to a port when it is opened, packed as stored.
struct PortSettings {
    uint8_t port;        // port number, low byte
    uint32_t baudRate;
    uint8_t byteSize;
    uint8_t parity;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits;    // 0 one, 1 one and a half, 2 two
    uint8_t reserved8;   // carried, not used
    uint32_t reserved32; // carried, not used
};
#pragma pack(pop)
static_assert(sizeof(PortSettings) == 13, "PortSettings is packed");

class CSerialPort {
public:
    // The upper bound of a read: a device that says nothing costs this much.
    // On a slow line a read waits longer: long enough for the bytes of a full
    // answer buffer to cross the line, and a margin for the device to start.
    static constexpr uint32_t kAnswerWindowMs = 3000;
    static constexpr uint32_t kWireMarginMs = 500;
    // Quiet time an answer of unknown length must show before it counts as whole.
    static constexpr uint32_t kQuietGapMs = 100;
    // Quiet time on the line before a request is written.
    static constexpr uint32_t kTurnaroundMs = 10;

    CSerialPort() = default;
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens and configures the port of settings->port (the line the port
    // map names for it, else the local one); 1 or 0. With a non-empty `line`
    // (a device path or a line URL) that line is opened instead, held in this
    // process by what it is, and settings->port is not looked up.
    int Configure(const PortSettings* settings, const char* line = nullptr);
    // 1, or 0 when the system refused to close the line. A closed port stays
    // closed: it is not opened again by ReopenIfBroken.
    int Close();
    // An exchange calls this before it writes. A port whose line was found
    // gone (an adapter unplugged, a terminal hung up) is closed and opened
    // again with the settings of its Configure, keeping this process's claim
    // on the port number (or the line). A port that cannot be opened stays closed, its
    // writes and reads give 0, and the next call tries again.
    enum ReopenResult { kLineKept, kReopened, kReopenFailed };
    ReopenResult ReopenIfBroken();
    // The bytes written, or 0.
    virtual int Write(const char* data, int length);
    // Up to `length` bytes of the answer: ends when `rule` says it is whole or
    // the answer window closes; both queues are purged afterwards (and, for
    // the next line of a unit that talks by itself, before). The count, or 0.
    virtual int Read(char* buffer, int length, const AnswerRule& rule = AnswerRule::QuietGap());

    int Port() const { return m_nPort; }
    bool IsOpen() const { return m_bOpen != 0; }
    // Milliseconds of one character on this line (start, data, parity and
    // stop bits), at the serial side's rate whatever carries the bytes.
    double CharacterMs() const { return m_dCharMs; }

    // Tests: runs in Configure before the line is opened, as a slow open
    // would take its time there; nullptr removes it.
    using OpenHook = void (*)(unsigned port);
    static void SetOpenHookForTesting(OpenHook hook);

    // Benchmarks: while on, every read the calling thread makes (on any
    // port) ends only when its buffer is full or its window closes, whatever
    // its answer rule: the fixed-window rule, measured beside the answer
    // rules. Off by default.
    static void SetFixedWindowForBench(bool on);

    // Tests and tools may fix the answer window (0: back to the rule).
    void SetAnswerWindowMs(uint32_t ms) { m_nFixedWindowMs = ms; }
    // How long a read of up to `length` bytes waits for its answer.
    uint32_t AnswerWindowMs(int length) const;
    // The rule: the longer of kAnswerWindowMs and the wire time of `length`
    // characters of `charMs` each plus kWireMarginMs.
    static uint32_t AnswerWindowFor(double charMs, int length);
    // The quiet time that ends an answer of unknown length on this line.
    uint32_t QuietGapMs() const;

protected:
    int m_bOpen = 0;
    int m_nPort = 0;
    std::unique_ptr<Line> m_pLine;  // made by Configure, kept while reopened

private:
    // Takes the claim and makes the line; false, logged, when either fails.
    bool ClaimAndMake(const char* line);
    void ReleaseClaim();
    // Opens and configures the line of m_settings; the claim is the caller's.
    bool OpenLine();
    bool LineOpen() const { return m_pLine && m_pLine->IsOpen(); }
    uint32_t TurnaroundMs() const;

    double m_dCharMs = 1.0;
    uint32_t m_nFixedWindowMs = 0;
    bool m_bClaimed = false;
    // Set by a successful Configure, cleared by Close: the port may be reopened.
    bool m_bReopenable = false;
    bool m_bReportedGone = false;
    bool m_bNamed = false;   // an address or the port map named the line
    std::string m_sLabel;    // how the log names the port: "COM3", or the device path or URL it was opened by
    std::string m_sHeldLine; // the identity the line is held by when opened by its address; "": by number
    std::string m_sLastWhy;  // why the line last failed to open, logged once
    PortSettings m_settings{};
    // How many bytes the last answer to a request took on the line, for the
    // requests a poll sends in turn: the wait for an answer's bytes is paced by it.
    struct ExpectedAnswer {
        uint32_t key;  // which request (0: none yet)
        int bytes;
        uint64_t usedAt;
    };
    static constexpr size_t kExpectedSlots = 32;
    ExpectedAnswer& ExpectedFor(uint32_t key);
    ExpectedAnswer m_expected[kExpectedSlots] = {};
    uint64_t m_nExpectedUse = 0;
    bool m_bHeard = false;
    uint64_t m_nLastHeardMs = 0;
};

}  // namespace varnex
