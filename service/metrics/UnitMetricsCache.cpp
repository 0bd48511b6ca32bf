/*
 * Keeps one rendered set of samples per unit and joins them into an exposition on request. Store
 * events and scrapes both go through Samples, so whichever comes first renders and the other
 * reuses the result. m_mutex guards m_entries and is not held while rendering.
 */
#include "service/metrics/UnitMetricsCache.h"

#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "service/RenderedUnit.h"

namespace varnex::service {

UnitMetricsCache::UnitMetricsCache(std::string site, std::string collector, const UnitStore& store)
    : m_site(std::move(site)), m_collector(std::move(collector)), m_store(store) {}

UnitMetricsCache::~UnitMetricsCache() { StopListening(); }

void UnitMetricsCache::Listen(UnitStore& store) {
    // A second Listen would otherwise overwrite the first listener's id, leaving a callback that
    // holds `this` and can no longer be removed.
    StopListening();
    m_listened = &store;
    m_listener = store.AddListener([this](UnitEvent event, const UnitId& unit) {
        if (event == UnitEvent::kRemoved) {
            Forget(unit);
            return;
        }
        // The unit may be gone again by now, in which case there is no view to render.
        if (auto view = m_store.View(unit)) Samples(view);
    });
}

void UnitMetricsCache::StopListening() {
    if (m_listened != nullptr) m_listened->RemoveListener(m_listener);
    m_listened = nullptr;
}

void UnitMetricsCache::Forget(const UnitId& unit) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(unit);
}

std::shared_ptr<const UnitMetrics> UnitMetricsCache::Samples(const std::shared_ptr<const RenderedUnit>& view) {
    const UnitId id{view->unit.line, view->unit.address};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(id);
        // Comparing pointers is enough: the entry holds its view, so that address cannot be reused
        // for a newer one.
        if (it != m_entries.end() && it->second.view == view) return it->second.metrics;
    }
    auto metrics = std::make_shared<const UnitMetrics>(RenderUnitMetrics(m_site, m_collector, view->unit));
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = m_entries[id];
    // Another thread may have stored a later view during the rendering: with serial 8 kept, a late
    // 7 is returned to its caller but not stored.
    if (!entry.view || entry.view->serial < view->serial) entry = {view, metrics};
    return metrics;
}

std::string UnitMetricsCache::Text() { return Pieces()->pieces.Text(); }

std::unique_ptr<UnitMetricsCache::Exposition> UnitMetricsCache::Pieces() {
    auto exposition = std::make_unique<Exposition>();
    const std::vector<std::shared_ptr<const RenderedUnit>> views = m_store.Views();
    std::vector<std::shared_ptr<const UnitMetrics>>& held = exposition->held;
    held.reserve(views.size());
    std::vector<const UnitMetrics*> parts;
    parts.reserve(views.size());
    for (const auto& view : views) {
        if (!view) continue;
        held.push_back(Samples(view));
        parts.push_back(held.back().get());
    }
    {
        // A unit taken out while a scrape held its view may have been kept again.
        std::lock_guard<std::mutex> lock(m_mutex);
        // More entries than units shown means leftovers, say 3 against 2. Dropping one too many
        // costs just another rendering, as scrapes share ownership of their samples.
        if (m_entries.size() > parts.size()) {
            std::set<UnitId> current;
            for (const auto& view : views)
                if (view) current.insert({view->unit.line, view->unit.address});
            for (auto it = m_entries.begin(); it != m_entries.end();)
                it = current.count(it->first) > 0 ? std::next(it) : m_entries.erase(it);
        }
    }
    JoinMetrics(m_site, m_collector, parts, m_store.Lines(), &exposition->pieces);
    return exposition;
}

}  // namespace varnex::service
