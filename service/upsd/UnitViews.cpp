/*
 * Keeps the latest composed view of each unit whose source counts versions, so sessions share it
 * until the readings move. Find tells the source which version it holds and composes again only
 * when readings come back; KeepOnly drops units that left. The lock guards the map alone and is
 * not held while the source answers or a view is composed.
 */
#include "service/upsd/UnitViews.h"

#include <set>

namespace varnex::upsd {

std::shared_ptr<const UnitView> UnitViews::Find(const std::string& upsName) {
    std::shared_ptr<const UnitView> known;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_views.find(upsName);
        if (found != m_views.end()) known = found->second;
    }
    const uint64_t knownVersion = known ? known->Version() : 0;
    UnitState state = m_source.State(upsName, knownVersion);
    if (!state.found) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_views.erase(upsName);
        return nullptr;
    }
    if (!state.readings) return known && state.version == knownVersion ? known : nullptr;  // unchanged
    const TableMapping* mapping = m_catalog.UpsMapping(state.readings->table);
    auto view = std::make_shared<const UnitView>(upsName, std::move(state.readings), mapping, state.version);
    // A source without versions is read anew at every request: nothing is kept.
    if (state.version != 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        // Sessions still holding the replaced view keep it alive through their shared pointer.
        m_views[upsName] = view;
    }
    return view;
}

void UnitViews::KeepOnly(const std::vector<UnitReadings>& roster) {
    std::set<std::string> names;
    for (const UnitReadings& unit : roster) names.insert(unit.upsName);
    std::lock_guard<std::mutex> hold(m_lock);
    // erase returns the following iterator, so the loop must not advance again.
    for (auto it = m_views.begin(); it != m_views.end();)
        it = names.count(it->first) != 0 ? std::next(it) : m_views.erase(it);
}

}  // namespace varnex::upsd
