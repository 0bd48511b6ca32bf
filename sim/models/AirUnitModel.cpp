/*
 * Answers a request by looking up its CID2 in the model's read table first and trying the control
 * code second. A read formats a snapshot of the addressed unit taken at that moment, so a command
 * accepted earlier shows in later answers.
 */
#include "sim/models/AirUnitModel.h"

#include <utility>

namespace varnex::sim {

// Stores the pointers without copying, so the answer table and the control string must outlive the
// model.
AirUnitModel::AirUnitModel(std::string ver, std::string cid1, const AirAnswer* answers,
                           int count, const char* controlCid2)
    : YdtModel(std::move(ver), std::move(cid1), 1, AirUnits::kUnits),
      m_answers(answers),
      m_count(count),
      m_control(controlCid2) {}

const AirAnswer* AirUnitModel::Find(const std::string& cid2) const {
    for (int k = 0; k < m_count; ++k)
        if (cid2 == m_answers[k].cid2) return &m_answers[k];
    return nullptr;
}

std::string AirUnitModel::InfoOf(const std::string& cid2, int address) const {
    const AirAnswer* answer = Find(cid2);
    return answer == nullptr ? std::string() : answer->info(m_units.ReadingsOf(address));
}

bool AirUnitModel::Reply(const YdtRequest& request, std::string* rtn, std::string* info) {
    info->clear();
    if (const AirAnswer* answer = Find(request.cid2)) {
        *info = answer->info(m_units.ReadingsOf(request.address));
    } else if (m_control != nullptr && request.cid2 == m_control) {
        if (!m_units.Command(request.address, request.info)) *rtn = kRtnData;
    } else {
        *rtn = kRtnCommand;
    }
    return true;
}

}  // namespace varnex::sim
