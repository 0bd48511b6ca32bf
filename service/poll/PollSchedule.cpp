#include "service/poll/PollSchedule.h"

namespace varnex::service {

PollSchedule::PollSchedule(size_t units, const std::vector<catalog::GroupClass>& classes,
                           Clock::duration fastPeriod, Clock::duration slowPeriod, Clock::time_point start)
    : m_period(slowPeriod), m_start(start) {
    const bool periods = slowPeriod > fastPeriod;
    size_t slowGroups = 0;
    for (catalog::GroupClass c : classes) {
        const bool slow = periods && c == catalog::GroupClass::kSlow;
        m_slow.push_back(slow);
        if (slow) ++slowGroups;
    }
    m_anySlow = slowGroups > 0;
    m_due.assign(units, std::vector<Clock::time_point>(classes.size(), start));
    m_offset.assign(units, std::vector<Clock::duration>(classes.size(), Clock::duration::zero()));
    if (!m_anySlow || units == 0) return;
    // Item k of the line's n slow groups sits k/n of the way into each period;
    // one unit's groups lie apart as far as the line's other units allow.
    const size_t n = units * slowGroups;
    size_t rank = 0;
    for (size_t g = 0; g < classes.size(); ++g) {
        if (!m_slow[g]) continue;
        for (size_t u = 0; u < units; ++u, ++rank)
            m_offset[u][g] = slowPeriod * static_cast<Clock::rep>(rank) / static_cast<Clock::rep>(n);
    }
}

bool PollSchedule::Slow(size_t group) const { return group < m_slow.size() && m_slow[group]; }

bool PollSchedule::Due(size_t unit, size_t group, Clock::time_point horizon) const {
    if (!Slow(group) || unit >= m_due.size()) return true;
    return m_due[unit][group] < horizon;
}

void PollSchedule::Read(size_t unit, size_t group, Clock::time_point horizon) {
    if (!Slow(group) || unit >= m_due.size()) return;
    // The first grid point at or after the horizon.
    const Clock::time_point base = m_start + m_offset[unit][group];
    Clock::time_point next = base;
    if (horizon > base) next += m_period * ((horizon - base + m_period - Clock::duration(1)) / m_period);
    m_due[unit][group] = next;
}

void PollSchedule::DueAll(size_t unit) {
    if (unit >= m_due.size()) return;
    for (Clock::time_point& due : m_due[unit]) due = Clock::time_point::min();
}

}  // namespace varnex::service
