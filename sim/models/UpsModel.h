// What the simulated YD/T 1363.3 UPS units share: each CID2 they know is
// answered with one INFO layout, a list of quantities of UpsReadings after the
// DATAFLAG byte; units sit at addresses 1 to 20 (any other address stays
// silent) and a CID2 the unit does not know gets RTN "04". Every answer moves
// the unit one step on, so its values change a little from poll to poll.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/YdtModel.h"
#include "sim/models/UpsReadings.h"

namespace varnex::sim {

// The answer to one CID2: its quantities in INFO order.
struct UpsAnswerLayout {
    const char* cid2;
    std::vector<UpsQuantity> fields;
};

class UpsModel : public YdtModel {
public:
    static constexpr int kFirstAddress = 1;
    static constexpr int kLastAddress = 20;

    UpsModel(std::string ver, std::string cid1, std::vector<UpsAnswerLayout> layouts);

    const std::vector<UpsAnswerLayout>& Layouts() const { return m_layouts; }
    // The layout answering `cid2`, or null.
    const UpsAnswerLayout* LayoutOf(const std::string& cid2) const;
    // The INFO the unit at `address` gives to `cid2` in its answer number `step`.
    std::string InfoOf(const std::string& cid2, int address, unsigned step) const;
    // Where the quantity's field starts in the answer to `cid2` (0 is the "~"),
    // or -1 when that answer does not carry it.
    int IndexOf(const std::string& cid2, UpsQuantity quantity) const;
    // Answers given so far to `address`: the step of its next answer.
    unsigned Answered(int address) const;

protected:
    bool Reply(const YdtRequest& request, std::string* rtn, std::string* info) override;

private:
    std::vector<UpsAnswerLayout> m_layouts;
    mutable std::mutex m_mutex;
    std::map<int, unsigned> m_answered;
};

}  // namespace varnex::sim
