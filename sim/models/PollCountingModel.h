// A simulated unit that counts the polls it answers; its values move a
// little from one poll to the next.
#pragma once
#include <atomic>

#include "sim/DeviceModel.h"

namespace varnex::sim {

// Any thread may call it: the count is atomic.
class PollCountingModel : public DeviceModel {
public:
    // The polls counted so far.
    int Polls() const { return m_nPolls.load(); }

protected:
    // Counts a poll; gives its number (from 0).
    int CountPoll() { return m_nPolls++; }

private:
    std::atomic<int> m_nPolls{0};
};

}  // namespace varnex::sim
