// The view of each unit the listener's clients ask for, built once per
// version of its readings and shared: a request between two cycles of a unit
// looks its variable up in the view the first request built. Any thread may
// call it.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/upsd/MappingCache.h"
#include "service/upsd/UnitView.h"
#include "service/upsd/UpsSource.h"

namespace varnex::upsd {

class UnitViews {
public:
    // `source` and `catalog` must outlive the views.
    UnitViews(const UpsSource& source, MappingCache& catalog) : m_source(source), m_catalog(catalog) {}

    // The unit's view as of its readings now; null when no unit has that name.
    std::shared_ptr<const UnitView> Find(const std::string& upsName);
    // Forgets the views of units that are no longer there: those not in `roster`.
    void KeepOnly(const std::vector<UnitReadings>& roster);

private:
    const UpsSource& m_source;
    MappingCache& m_catalog;
    std::mutex m_lock;
    std::map<std::string, std::shared_ptr<const UnitView>> m_views;
};

}  // namespace varnex::upsd
