// What a simulated device does wrong, on purpose. Frame faults spoil the
// answer a model builds; delivery faults change how its bytes reach the line.
#pragma once
#include <string>

namespace varnex::sim {

// How a simulated UPS is supplied: as the story of its address says, or on
// battery (mains failed) whatever its address, with its battery low or not.
enum class UpsSupply { kAsAddressSays, kOnBattery, kLowBattery };

struct Faults {
    // The device says nothing at all.
    bool silent = false;
    // The line sends each request back before the answer, as a two-wire
    // RS-485 adapter does (also when the device stays silent).
    bool echo = false;

    // Frame faults (applied by models that build framed answers).
    bool badChecksum = false;  // CHKSUM digits that do not match the frame
    bool badLength = false;    // LENGTH checksum digit that does not match LENID
    std::string rtn;           // two characters: answer with this RTN (INFO kept); empty: the model's own

    // Delivery faults (applied to every model's answer bytes).
    int delayMs = 0;           // wait before the first byte
    int truncate = -1;         // >= 0: keep only the first N bytes of the answer frame
    std::string garbage;       // bytes sent before the frame
    std::string trailing;      // bytes sent after the frame
    int pieceSize = 0;         // > 0: the bytes go out in pieces of this size ...
    int pieceGapMs = 0;        // ... with this pause between them
    // The answer comes only after the host's answer window has closed: it
    // reaches the line during the host's next exchange, once that exchange's
    // request has come, and before that request's own answer.
    bool late = false;

    // The supply of a UPS unit (the UPS models with a status to report).
    UpsSupply supply = UpsSupply::kAsAddressSays;

    bool Any() const {
        return silent || echo || badChecksum || badLength || !rtn.empty() || delayMs > 0 || truncate >= 0 ||
               !garbage.empty() || !trailing.empty() || pieceSize > 0 || late ||
               supply != UpsSupply::kAsAddressSays;
    }
};

}  // namespace varnex::sim
