// What the protocol makes of a signal that its table names in the vocabulary
// of readings: the variables it is shown as where UpsVar names none, and the
// factor from the signal's Unit to the unit the protocol shows that quantity
// in (V, A, Hz, C, %, s, W, VA, Ah) where UpsScale gives none. A table's own
// UpsVar and UpsScale always win.
#pragma once
#include <string>
#include <vector>

#include "service/upsd/TableMapping.h"

namespace varnex::upsd {

// The variables the protocol has for a reading of the vocabulary: an identity
// under each of its names (ups.serial and device.serial, device.model and
// ups.model, device.mfr and ups.mfr, ups.firmware), a voltage between two
// lines under the protocol's name for the pair (input.line_voltage with
// phase=L1-L2: input.L1-L2.voltage). None for any other reading: its table
// names its variables with UpsVar.
std::vector<std::string> ProtocolVariablesOf(const std::string& reading, const std::string& label);

// The factor that takes a value in `unitText` (a table's Unit: "kVA", "min",
// "0.1 V") to the protocol's unit for its quantity: 1000 for kVA (VA) and kW
// (W), 60 for min (s), 0.1 for "0.1 V" (V), 1 for % and Ah. A unit the
// protocol has no word for keeps its own, its leading factor applied.
double ProtocolScaleOf(const std::string& unitText);

// Fills in, for each signal of a UPS type, what its keys leave to the rules
// above: its variables from its reading where it has no UpsVar, its scale
// from its Unit where it has no UpsScale.
void ApplyProtocolRules(TableMapping* mapping);

}  // namespace varnex::upsd
