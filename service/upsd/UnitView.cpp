/*
 * Renders a unit's variables into answer lines once, when the view is built, and serves later
 * questions by cutting pieces from that text. Variables and line positions share one index, so
 * both must stay in the same sorted order. A forced shutdown changes only the ups.status line,
 * which is put together on request.
 */
#include "service/upsd/UnitView.h"

#include <algorithm>

#include "service/upsd/ProtocolWords.h"

namespace varnex::upsd {
namespace {

const char kStatus[] = "ups.status";

std::string Line(const std::string& ups, const Variable& v) {
    return "VAR " + ups + " " + v.name + " " + Quoted(v.value) + "\n";
}

bool NameBefore(const Variable& v, const std::string& name) { return v.name < name; }

}  // namespace

UnitView::UnitView(std::string upsName, std::shared_ptr<const UnitReadings> readings, const TableMapping* mapping,
                   uint64_t version)
    : m_name(std::move(upsName)), m_readings(std::move(readings)), m_mapping(mapping), m_version(version) {
    // A stale unit or one without a mapping gets no variables, so Find has nothing to return.
    if (m_mapping != nullptr && !m_readings->stale) {
        m_vars = ComposeVariables(*m_mapping, *m_readings, false);
        m_forcedStatus = WithForcedShutdown(StatusText(*m_mapping, *m_readings));
    }
    m_lineOf.reserve(m_vars.size());
    for (const Variable& v : m_vars) {
        const std::size_t at = m_lines.size();
        m_lines += Line(m_name, v);
        m_lineOf.emplace_back(at, m_lines.size() - at);
    }
    // Where ups.status stands, or where it would be inserted if the unit has none.
    m_statusAt = static_cast<std::size_t>(std::lower_bound(m_vars.begin(), m_vars.end(), kStatus, NameBefore) -
                                          m_vars.begin());
}

const Variable* UnitView::Find(const std::string& name) const {
    // lower_bound stops at the first name not before the one asked for, hence the check for
    // equality.
    auto found = std::lower_bound(m_vars.begin(), m_vars.end(), name, NameBefore);
    return found != m_vars.end() && found->name == name ? &*found : nullptr;
}

Variable UnitView::ForcedStatus() const { return Variable{kStatus, m_forcedStatus, "UPS status"}; }

std::string UnitView::VarLine(const std::string& name, bool forcedShutdown) const {
    if (forcedShutdown && name == kStatus) return Line(m_name, ForcedStatus());
    const Variable* v = Find(name);
    if (v == nullptr) return std::string();
    const auto& at = m_lineOf[static_cast<std::size_t>(v - m_vars.data())];
    return m_lines.substr(at.first, at.second);
}

std::string UnitView::VarLines(bool forcedShutdown) const {
    if (!forcedShutdown) return m_lines;
    // With the status line at 30 and 25 long, the text is kept up to 30 and from 55 on. Without
    // one, `after` equals `before`, and the new line is inserted at its sorted place.
    const bool has = m_statusAt < m_vars.size() && m_vars[m_statusAt].name == kStatus;
    const std::size_t before = m_statusAt < m_vars.size() ? m_lineOf[m_statusAt].first : m_lines.size();
    const std::size_t after = has ? before + m_lineOf[m_statusAt].second : before;
    return m_lines.substr(0, before) + Line(m_name, ForcedStatus()) + m_lines.substr(after);
}

}  // namespace varnex::upsd
