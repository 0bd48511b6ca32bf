/*
 * Pairs a unit's state with its JSON, rendered before the state is moved away.
 */
#include "service/RenderedUnit.h"

#include <utility>

#include "service/UnitJson.h"

namespace varnex::service {

RenderedUnit RenderUnit(UnitSnapshot unit) {
    RenderedUnit view;
    view.stateJson = UnitJsonText(unit);
    view.unit = std::move(unit);
    return view;
}

}  // namespace varnex::service
