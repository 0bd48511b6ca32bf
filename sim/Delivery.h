// How an answer reaches the line: the delivery faults turn one answer frame
// into the timed pieces a server writes.
#pragma once
#include <string>
#include <vector>

#include "sim/Faults.h"

namespace varnex::sim {

struct Piece {
    int waitMs = 0;     // pause before these bytes are written
    std::string bytes;
    bool echo = false;  // the request sent back by the line, not the device's answer
    bool late = false;  // held back until the next request has come (the `late` fault)
};

// The pieces for `frame` under `faults`: the frame cut to `truncate` bytes,
// `garbage` before it and `trailing` after it, split into `pieceSize` pieces;
// the first piece waits `delayMs`, each later one `pieceGapMs`; with `late`
// every piece is marked late. An empty frame (no answer) gives no pieces at all.
std::vector<Piece> PlanDelivery(const std::string& frame, const Faults& faults);
// The same, after the line's echo of the request (when there is one) as a
// first piece that does not wait: it goes out whatever the device does.
std::vector<Piece> PlanDelivery(const std::string& echo, const std::string& frame, const Faults& faults);

// The late pieces of `pieces` moved out into *late (in order), the others kept.
void TakeLatePieces(std::vector<Piece>* pieces, std::vector<Piece>* late);

// All bytes of a plan, in order.
std::string JoinPieces(const std::vector<Piece>& pieces);

}  // namespace varnex::sim
