/*
 * Answers a UPS poll by finding the layout of the requested CID2 and writing out the unit's
 * readings at its current step. Reply takes the step from a counter kept per address, while InfoOf
 * can be asked for the INFO of a given step without moving the unit on. The mutex guards only the
 * counters, as the layouts stay unchanged after construction.
 */
#include "sim/models/UpsModel.h"

#include <utility>

namespace varnex::sim {
namespace {

constexpr int kInfoStart = 13;
constexpr int kDataFlagWidth = 2;

}  // namespace

UpsModel::UpsModel(std::string ver, std::string cid1, std::vector<UpsAnswerLayout> layouts)
    : YdtModel(std::move(ver), std::move(cid1), kFirstAddress, kLastAddress),
      m_layouts(std::move(layouts)) {}

const UpsAnswerLayout* UpsModel::LayoutOf(const std::string& cid2) const {
    for (const UpsAnswerLayout& layout : m_layouts)
        if (cid2 == layout.cid2) return &layout;
    return nullptr;
}

std::string UpsModel::InfoOf(const std::string& cid2, int address, unsigned step) const {
    const UpsAnswerLayout* layout = LayoutOf(cid2);
    if (layout == nullptr) return std::string();
    return UpsInfo(UpsReadingsOf(address, step), layout->fields.data(),
                   static_cast<int>(layout->fields.size()));
}

// Adds up field widths from 13 + 2 = 15, just past the DATAFLAG; behind two 8-character fields the
// third starts at 31.
int UpsModel::IndexOf(const std::string& cid2, UpsQuantity quantity) const {
    const UpsAnswerLayout* layout = LayoutOf(cid2);
    if (layout == nullptr) return -1;
    int at = kInfoStart + kDataFlagWidth;
    for (UpsQuantity q : layout->fields) {
        if (q == quantity) return at;
        at += UpsFieldWidth(q);
    }
    return -1;
}

unsigned UpsModel::Answered(int address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_answered.find(address);
    return found == m_answered.end() ? 0u : found->second;
}

// An unknown CID2 also returns true but uses up no step. On success rtn keeps what the caller put
// there.
bool UpsModel::Reply(const YdtRequest& request, std::string* rtn, std::string* info) {
    if (LayoutOf(request.cid2) == nullptr) {
        *rtn = kRtnCommand;
        info->clear();
        return true;
    }
    unsigned step = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A new address starts at 0. Reading and raising the counter under one lock keeps two
        // requests from getting the same step.
        step = m_answered[request.address]++;
    }
    *info = InfoOf(request.cid2, request.address, step);
    return true;
}

}  // namespace varnex::sim
