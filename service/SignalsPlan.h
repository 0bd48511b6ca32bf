// What an output works out once for a line's signals (their keys, labels,
// family names, escaped texts) and then uses for every unit and cycle of
// the line: one plan per signal list, made by the first render that needs
// it and dropped when the list is gone.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/TableInfo.h"
#include "service/Reading.h"

namespace varnex::service {

using SignalList = std::shared_ptr<const std::vector<catalog::SignalInfo>>;

// The signals' indexes in the order of their sections ("cmd-1", "cmd-10", ...).
std::vector<size_t> SectionOrder(const std::vector<catalog::SignalInfo>& signals);

// Each signal's reading among `readings` (null for one not read), found by
// one walk of both in section order (`bySection`, SectionOrder of `signals`).
std::vector<const Reading*> ReadingsOf(const std::vector<catalog::SignalInfo>& signals,
                                       const std::vector<size_t>& bySection,
                                       const std::map<std::string, Reading>& readings);

template <typename Plan>
class SignalsPlans {
public:
    // The plan of `signals`, made by `make(signals)` unless at hand. A plan
    // must not hold `signals` (it would never be dropped).
    template <typename Make>
    std::shared_ptr<const Plan> For(const SignalList& signals, Make make) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto at = m_plans.find(signals.get());
        if (at != m_plans.end() && at->second.signals.lock() == signals) return at->second.plan;
        // A list freed and another made at its address: the old plan goes.
        for (auto it = m_plans.begin(); it != m_plans.end();)
            it = it->second.signals.expired() ? m_plans.erase(it) : std::next(it);
        auto plan = std::make_shared<const Plan>(make(*signals));
        m_plans[signals.get()] = {signals, plan};
        return plan;
    }

private:
    struct Entry {
        std::weak_ptr<const std::vector<catalog::SignalInfo>> signals;
        std::shared_ptr<const Plan> plan;
    };
    std::mutex m_mutex;
    std::map<const void*, Entry> m_plans;
};

}  // namespace varnex::service
