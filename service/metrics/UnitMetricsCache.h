// Each unit's exposition samples, rendered once per state of the unit: when
// the store tells of a change (on the poller's thread, right after its
// cycle was recorded), or by the first scrape that finds a unit's samples
// older than its view. A scrape takes the units' views and their rendered
// samples and sends them in order as pieces; it copies no unit and renders
// only what no event rendered yet.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "service/UnitStore.h"
#include "service/metrics/Exposition.h"

namespace varnex::service {

struct RenderedUnit;

class UnitMetricsCache {
public:
    UnitMetricsCache(std::string site, std::string collector, const UnitStore& store);
    ~UnitMetricsCache();
    UnitMetricsCache(const UnitMetricsCache&) = delete;
    UnitMetricsCache& operator=(const UnitMetricsCache&) = delete;

    // Starts and stops hearing the store's changes (before that, scrapes render what they need).
    void Listen(UnitStore& store);
    void StopListening();

    // The whole exposition of the store's units and lines now, as pieces
    // (which hold the units' samples they point into) or as one text.
    struct Exposition {
        std::vector<std::shared_ptr<const UnitMetrics>> held;
        MetricsPieces pieces;
    };
    std::unique_ptr<Exposition> Pieces();
    std::string Text();

private:
    struct Entry {
        std::shared_ptr<const RenderedUnit> view;
        std::shared_ptr<const UnitMetrics> metrics;
    };
    // The samples of `view`, rendered now unless they are at hand; kept
    // unless a later view of the unit has been kept meanwhile.
    std::shared_ptr<const UnitMetrics> Samples(const std::shared_ptr<const RenderedUnit>& view);
    void Forget(const UnitId& unit);

    const std::string m_site;
    const std::string m_collector;
    const UnitStore& m_store;
    UnitStore* m_listened = nullptr;
    int m_listener = 0;
    std::mutex m_mutex;
    std::map<UnitId, Entry> m_entries;
};

}  // namespace varnex::service
