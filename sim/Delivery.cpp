/*
 * An answer frame is first altered, then cut into pieces that each carry their own wait. The echo
 * is planned apart from the frame, so faults do not touch it. Late pieces can then be separated
 * from those to be written now.
 */
#include "sim/Delivery.h"

#include <utility>

namespace varnex::sim {

std::vector<Piece> PlanDelivery(const std::string& frame, const Faults& faults) {
    std::vector<Piece> pieces;
    if (frame.empty() || faults.silent) return pieces;

    std::string kept = frame;
    if (faults.truncate >= 0 && static_cast<size_t>(faults.truncate) < kept.size())
        kept.resize(static_cast<size_t>(faults.truncate));
    // Truncation applies to the frame alone, so with truncate 0 any garbage and trailing bytes
    // still go out.
    const std::string bytes = faults.garbage + kept + faults.trailing;
    if (bytes.empty()) return pieces;

    const int delay = faults.delayMs > 0 ? faults.delayMs : 0;
    if (faults.pieceSize <= 0) {
        pieces.push_back(Piece{delay, bytes, false, faults.late});
        return pieces;
    }
    const size_t size = static_cast<size_t>(faults.pieceSize);
    const int gap = faults.pieceGapMs > 0 ? faults.pieceGapMs : 0;
    // Ten bytes in pieces of 4, with delay 50 and gap 20, give 4, 4 and 2 bytes after waits of 50,
    // 20 and 20 ms.
    for (size_t at = 0; at < bytes.size(); at += size)
        pieces.push_back(Piece{at == 0 ? delay : gap, bytes.substr(at, size), false, faults.late});
    return pieces;
}

void TakeLatePieces(std::vector<Piece>* pieces, std::vector<Piece>* late) {
    std::vector<Piece> kept;
    for (Piece& piece : *pieces) {
        if (piece.late) {
            late->push_back(std::move(piece));
        } else {
            kept.push_back(std::move(piece));
        }
    }
    pieces->swap(kept);
}

std::vector<Piece> PlanDelivery(const std::string& echo, const std::string& frame, const Faults& faults) {
    std::vector<Piece> pieces;
    // The echo is not marked late, so TakeLatePieces leaves it among the pieces to send now.
    if (!echo.empty()) pieces.push_back(Piece{0, echo, true});
    for (Piece& piece : PlanDelivery(frame, faults)) pieces.push_back(std::move(piece));
    return pieces;
}

std::string JoinPieces(const std::vector<Piece>& pieces) {
    std::string all;
    for (const Piece& piece : pieces) all += piece.bytes;
    return all;
}

}  // namespace varnex::sim
