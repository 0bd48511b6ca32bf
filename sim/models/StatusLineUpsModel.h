// A UPS that is never asked: it sends its status line (the broadcast line of
// TextUps.h) by itself, every interval, and ignores whatever it is sent. One
// unit on the line, address 1; its values move a little from line to line.
#pragma once
#include <atomic>
#include <string>

#include "sim/DeviceModel.h"

namespace varnex::sim {

// Any thread may call it: its only state is the atomic line count.
class StatusLineUpsModel : public DeviceModel {
public:
    static constexpr int kDefaultIntervalMs = 200;

    explicit StatusLineUpsModel(int intervalMs = kDefaultIntervalMs) : m_nIntervalMs(intervalMs) {}

    RequestFraming Framing() const override;
    int UnpromptedIntervalMs() const override { return m_nIntervalMs; }

    // Status lines sent so far.
    int Lines() const { return m_nLines.load(); }

protected:
    std::string Answer(const std::string& request, const Faults& faults) override;
    std::string UnpromptedFrame(const Faults& faults) override;

private:
    int m_nIntervalMs;
    std::atomic<int> m_nLines{0};
};

}  // namespace varnex::sim
