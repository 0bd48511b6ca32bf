// When a line's poller reads each slow answer group of each unit. Every
// group is read in the first cycle; after that a slow group is due once a
// slow period, on a grid of its own: the line's slow groups (all units, all
// groups) are spread evenly over the period, so that no cycle carries every
// slow group of every unit at once. A cycle reads the slow groups whose grid
// point falls before the next cycle begins (its horizon), so that a group is
// read within its period, not up to a cycle after it. A group read well is
// next due at its first grid point from that horizon on; one whose read
// failed stays due. A unit that comes back (or took a set) has all its slow
// groups due. Fast groups are due every cycle.
#pragma once
#include <chrono>
#include <vector>

#include "service/poll/GroupClass.h"

namespace varnex::service {

// Not thread-safe: only the poller thread of its line calls it (the sets it is
// told of run on that thread too).
class PollSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // `units` units of a type whose groups have `classes`; `slowPeriod` no
    // longer than the fast period turns every group fast.
    PollSchedule(size_t units, const std::vector<catalog::GroupClass>& classes, Clock::duration fastPeriod,
                 Clock::duration slowPeriod, Clock::time_point start);

    // True when group `group` (from 0) of unit `unit` (its place on the
    // line, from 0) is read in the cycle whose horizon is `horizon` (the time
    // the next cycle is expected to begin).
    bool Due(size_t unit, size_t group, Clock::time_point horizon) const;
    // The group was read well in the cycle with that horizon.
    void Read(size_t unit, size_t group, Clock::time_point horizon);
    // Every slow group of the unit is due in its next cycle.
    void DueAll(size_t unit);

    bool Slow(size_t group) const;
    size_t Groups() const { return m_slow.size(); }
    // True when some group is slow.
    bool AnySlow() const { return m_anySlow; }

private:
    std::vector<bool> m_slow;                             // per group
    std::vector<std::vector<Clock::time_point>> m_due;    // per unit, per group: due from
    std::vector<std::vector<Clock::duration>> m_offset;   // per unit, per group: its place on the grid
    Clock::duration m_period{};
    Clock::time_point m_start;
    bool m_anySlow = false;
};

}  // namespace varnex::service
