/*
 * Sends numbered status lines unprompted and leaves requests unanswered.
 */
#include "sim/models/StatusLineUpsModel.h"

#include "sim/models/TextUps.h"

namespace varnex::sim {

RequestFraming StatusLineUpsModel::Framing() const {
    RequestFraming framing;
    framing.endByte = '\r';
    framing.maxLength = 64;
    return framing;
}

std::string StatusLineUpsModel::Answer(const std::string& /*request*/, const Faults& /*faults*/) {
    return std::string();  // it answers nothing
}

std::string StatusLineUpsModel::UnpromptedFrame(const Faults& faults) {
    // The count before the increment is the poll number, so the first line is poll 0 and the
    // values move with each line.
    return TextUpsBroadcastLine(TextUpsStatusOf(1, m_nLines++, faults.supply));
}

}  // namespace varnex::sim
