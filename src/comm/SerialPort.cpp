#include "comm/SerialPort.h"

#include <atomic>
#include <cmath>

#include "comm/AnswerReader.h"
#include "comm/lines/LineOpener.h"
#include "comm/PortRegistry.h"
#include "log/Log.h"
#include "platform/Clock.h"

namespace varnex {
namespace {

// The most characters one paced wait lets gather in the input queue: well
// inside the smallest queue a line has (1024 bytes).
constexpr int kPacedMaxChars = 768;
// A paced wait ends this many character times after the wire time of its
// bytes: a byte a little late then costs no further wake-up, and the answer's
// end is seen well within a character time.
constexpr double kPacedMarginChars = 0.5;

// The port's line as the source of an answer's bytes, paced by the line's
// character time; `expected` is what an answer to this request took last time.
class LineInput : public AnswerInput {
public:
    LineInput(Line& line, double charMs, int* expected) : m_line(line), m_dCharMs(charMs), m_pExpected(expected) {}
    uint64_t NowMs() override { return platform::MonotonicMs(); }
    // A gone line is reported by the read that follows, so that the answer
    // ends at once instead of waiting out its window.
    bool WaitInput(uint32_t timeoutMs) override {
        return m_line.WaitInput(timeoutMs) || m_line.Broken();
    }
    int ReadQueued(char* buffer, int length) override { return m_line.ReadQueued(buffer, length); }

    // The bytes cannot come faster than the line carries them: one sleep for
    // all of them instead of a wake-up at each.
    bool AwaitBytes(int count, uint64_t untilMs) override {
        if (count > kPacedMaxChars) count = kPacedMaxChars;
        const uint64_t now = platform::MonotonicMs();
        if (now >= untilMs || count <= 0 || m_dCharMs <= 0) return false;
        double ms = (count + kPacedMarginChars) * m_dCharMs;
        const double left = static_cast<double>(untilMs - now);
        if (ms > left) ms = left;
        platform::SleepUs(static_cast<uint64_t>(ms * 1000.0));
        return true;
    }
    int ExpectedBytes() override { return m_pExpected != nullptr ? *m_pExpected : 0; }
    void AnswerTook(int count) override {
        if (m_pExpected != nullptr) *m_pExpected = count;
    }

private:
    Line& m_line;
    double m_dCharMs;
    int* m_pExpected;
};

// Which request (its bytes and answer rule) an expected answer length is kept for.
uint32_t RequestKey(const AnswerRule& rule) {
    uint32_t hash = 2166136261u;
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (int i = 0; i < rule.echoLength; ++i) mix(static_cast<unsigned char>(rule.echo[i]));
    mix(static_cast<unsigned char>(rule.kind));
    mix(static_cast<unsigned char>(rule.value));
    return hash != 0 ? hash : 1;
}

std::atomic<CSerialPort::OpenHook> g_openHook{nullptr};
// The benchmarks' fixed-window rule, for the reads of the thread that set it.
thread_local bool t_fixedWindow = false;

constexpr const char* kUnit = ".\\SerialPort.cpp";

}  // namespace

void CSerialPort::SetOpenHookForTesting(OpenHook hook) { g_openHook.store(hook); }

void CSerialPort::SetFixedWindowForBench(bool on) { t_fixedWindow = on; }

CSerialPort::~CSerialPort() { Close(); }

int CSerialPort::Configure(const PortSettings* settings, const char* line) {
    m_bOpen = 0;
    if (settings == nullptr) return 0;
    if (LineOpen() || m_bClaimed) Close();
    m_nPort = settings->port;
    m_settings = *settings;
    if (!ClaimAndMake(line)) return 0;
    if (!OpenLine()) {
        // A named line has said why already.
        if (!m_bNamed)
            LogFormat(kUnit, __LINE__, kLogWarning, "%s will not open: %s", m_sLabel.c_str(), m_sLastWhy.c_str());
        ReleaseClaim();
        return 0;
    }
    m_bReopenable = true;
    m_bReportedGone = false;
    m_bOpen = 1;
    return 1;
}

bool CSerialPort::ClaimAndMake(const char* line) {
    std::string why;
    LineChoice choice;
    if (line != nullptr && line[0] != '\0') {
        m_sLabel = line;
        LineUrl url;
        if (!ParseLineUrl(line, &url, &why)) {
            LogFormat(kUnit, __LINE__, kLogWarning, "%s will not open: %s", line, why.c_str());
            return false;
        }
        const std::string identity = LineIdentity(url);
        if (!ClaimLine(identity)) {
            LogFormat(kUnit, __LINE__, kLogWarning, "%s will not open: held by another instance of this process",
                      line);
            return false;
        }
        m_sHeldLine = identity;
        m_bClaimed = true;
        choice = MakeLine(url, &why);
    } else {
        m_sLabel = "COM" + std::to_string(m_nPort);
        if (!ClaimPort(m_settings.port)) {
            LogFormat(kUnit, __LINE__, kLogWarning, "%s will not open: held by another instance of this process",
                      m_sLabel.c_str());
            return false;
        }
        m_sHeldLine.clear();
        m_bClaimed = true;
        choice = MakeLine(m_settings.port, &why);
    }
    m_pLine = std::move(choice.line);
    m_bNamed = choice.named;
    if (!m_pLine) {
        LogFormat(kUnit, __LINE__, kLogWarning, "%s: %s", m_sLabel.c_str(), why.c_str());
        ReleaseClaim();
        return false;
    }
    return true;
}

bool CSerialPort::OpenLine() {
    platform::LineSettings line;
    line.baudRate = m_settings.baudRate;
    line.byteSize = m_settings.byteSize;
    line.parity = m_settings.parity;
    line.stopBits = m_settings.stopBits;
    if (OpenHook hook = g_openHook.load()) hook(m_settings.port);
    std::string why;
    if (!m_pLine->Open(line, &why)) {
        // A named line says why: it is not the local port the admin would
        // look at first. Each reason once until the line is back.
        if (m_bNamed && why != m_sLastWhy) LogFormat(kUnit, __LINE__, kLogWarning, "%s: %s", m_sLabel.c_str(), why.c_str());
        m_sLastWhy = why;
        return false;
    }
    m_sLastWhy.clear();
    // Start bit, data bits, parity bit, stop bits (code 1 is one and a half).
    double bits = 1.0 + line.byteSize + (line.parity != 0 ? 1 : 0) +
                  (line.stopBits == 2 ? 2.0 : line.stopBits == 1 ? 1.5 : 1.0);
    m_dCharMs = line.baudRate > 0 ? bits * 1000.0 / line.baudRate : 1.0;
    m_bHeard = false;
    return true;
}

CSerialPort::ReopenResult CSerialPort::ReopenIfBroken() {
    if (!m_bReopenable) return kLineKept;  // never opened, or closed by its owner
    if (LineOpen() && m_pLine->CheckLine()) return kLineKept;
    // The old handle leads nowhere: it goes, and the device path is opened
    // anew, wherever it leads now. The claim on the number (or line) stays ours
    // throughout, so no other instance of this process takes the port meanwhile.
    m_bOpen = 0;
    m_pLine->Discard();
    if (!OpenLine()) {
        if (!m_bReportedGone)
            LogFormat(kUnit, __LINE__, kLogWarning, "%s: the line (%s) is gone and cannot be opened again",
                      m_sLabel.c_str(), m_pLine->Name().c_str());
        m_bReportedGone = true;
        return kReopenFailed;
    }
    LogFormat(kUnit, __LINE__, kLogInfo, "%s: the line (%s) was gone and is open again", m_sLabel.c_str(),
              m_pLine->Name().c_str());
    m_bReportedGone = false;
    m_bOpen = 1;
    return kReopened;
}

int CSerialPort::Close() {
    m_bOpen = 0;
    m_bReopenable = false;
    if (LineOpen() && !m_pLine->Close()) return 0;
    ReleaseClaim();
    return 1;
}

void CSerialPort::ReleaseClaim() {
    if (m_bClaimed) {
        if (!m_sHeldLine.empty()) ReleaseLine(m_sHeldLine);
        else ReleasePort(static_cast<unsigned>(m_nPort));
    }
    m_sHeldLine.clear();
    m_bClaimed = false;
}

uint32_t CSerialPort::QuietGapMs() const {
    double tenChars = std::ceil(10.0 * m_dCharMs);
    return tenChars > kQuietGapMs ? static_cast<uint32_t>(tenChars) : kQuietGapMs;
}

uint32_t CSerialPort::AnswerWindowFor(double charMs, int length) {
    if (length <= 0 || charMs <= 0) return kAnswerWindowMs;
    double wire = std::ceil(length * charMs) + kWireMarginMs;
    if (wire > 3600000.0) wire = 3600000.0;  // no rate the line takes comes near this
    return wire > kAnswerWindowMs ? static_cast<uint32_t>(wire) : kAnswerWindowMs;
}

uint32_t CSerialPort::AnswerWindowMs(int length) const {
    return m_nFixedWindowMs != 0 ? m_nFixedWindowMs : AnswerWindowFor(m_dCharMs, length);
}

uint32_t CSerialPort::TurnaroundMs() const {
    double chars = std::ceil(3.5 * m_dCharMs);
    return chars > kTurnaroundMs ? static_cast<uint32_t>(chars) : kTurnaroundMs;
}

int CSerialPort::Write(const char* data, int length) {
    if (m_bOpen == 0 || !LineOpen() || data == nullptr || length <= 0) return 0;
    // A half-duplex unit needs the line quiet for a moment after it answered.
    if (m_bHeard) {
        uint64_t since = platform::MonotonicMs() - m_nLastHeardMs;
        uint32_t quiet = TurnaroundMs();
        if (since < quiet) platform::SleepMs(static_cast<uint32_t>(quiet - since));
    }
    // Bytes still queued belong to an earlier exchange (an answer that came
    // after its window closed): they must not be taken for this answer.
    m_pLine->Purge();
    int written = m_pLine->Write(data, length);
    return written > 0 ? written : 0;
}

CSerialPort::ExpectedAnswer& CSerialPort::ExpectedFor(uint32_t key) {
    // The request's own slot, else the one used longest ago, given to it.
    ExpectedAnswer* slot = &m_expected[0];
    for (ExpectedAnswer& entry : m_expected) {
        if (entry.key == key) {
            slot = &entry;
            break;
        }
        if (entry.usedAt < slot->usedAt) slot = &entry;
    }
    if (slot->key != key) *slot = ExpectedAnswer{key, 0, 0};
    slot->usedAt = ++m_nExpectedUse;
    return *slot;
}

int CSerialPort::Read(char* buffer, int length, const AnswerRule& rule) {
    uint64_t start = platform::MonotonicMs();
    if (!LineOpen() || buffer == nullptr || m_bOpen == 0) return 0;
    if (length <= 0) {
        m_pLine->Purge();
        return 0;
    }
    // What a unit talking by itself sent before this read is old: only what
    // it sends from now on counts.
    if (rule.kind == AnswerRule::kNextLine) m_pLine->Purge();
    // What an answer to this request took last time, kept per request.
    ExpectedAnswer& expected = ExpectedFor(RequestKey(rule));
    LineInput input(*m_pLine, m_dCharMs, &expected.bytes);
    uint64_t heardAt = 0;
    // The fixed-window rule: only a full buffer ends the read before the window.
    AnswerRule used = rule;
    if (t_fixedWindow && rule.kind != AnswerRule::kNextLine) {
        used.kind = AnswerRule::kExactLength;
        used.value = length;
        used.wholeOnly = false;
    }
    int got = CollectAnswer(input, buffer, length, used,
                            AnswerTiming{start, AnswerWindowMs(length), QuietGapMs()}, &heardAt);
    if (heardAt != 0) {
        m_bHeard = true;
        m_nLastHeardMs = heardAt;
    }
    m_pLine->Purge();
    return got > 0 ? got : 0;
}

}  // namespace varnex
