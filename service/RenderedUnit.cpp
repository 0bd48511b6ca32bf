#include "service/RenderedUnit.h"

#include <utility>

#include "service/UnitJson.h"

namespace varnex::service {

RenderedUnit RenderUnit(UnitSnapshot unit) {
    RenderedUnit view;
    view.stateJson = UnitJson(unit).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    view.unit = std::move(unit);
    return view;
}

}  // namespace varnex::service
