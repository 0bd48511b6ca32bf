// A unit as the outputs show it, made once each time its state changes (a
// cycle recorded, its version moved) and then only read: a scrape or a
// publish takes the views it needs (a pointer each) and never copies a unit
// under the lock the pollers take.
#pragma once
#include <string>

#include "service/UnitStore.h"

namespace varnex::service {

struct RenderedUnit {
    UnitSnapshot unit;
    // Rises with every view made of any unit: of two views of a unit, the
    // one with the higher serial shows the later state.
    uint64_t serial = 0;
    // UnitJson of it, on one line: the MQTT state message and an element of /api/units.
    std::string stateJson;
};

// The view of a unit in this state (its JSON rendered here).
RenderedUnit RenderUnit(UnitSnapshot unit);

}  // namespace varnex::service
