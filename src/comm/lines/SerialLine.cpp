#include "comm/lines/SerialLine.h"

namespace varnex {

SerialLine::SerialLine(unsigned number) : m_number(number), m_name("COM" + std::to_string(number)) {}

SerialLine::SerialLine(const std::string& path) : m_number(0), m_path(path), m_name(path) {}

bool SerialLine::Open(const LineSettings& settings, std::string* why) {
    const bool opened = m_path.empty() ? m_handle.Open(m_number) : m_handle.OpenPath(m_path.c_str());
    if (!opened) {
        if (why) *why = m_handle.Failure()[0] != '\0' ? std::string(m_handle.Failure())
                                                       : m_name + " cannot be opened";
        return false;
    }
    if (!m_handle.Configure(settings)) {
        // A line that was opened but refused its settings is closed again.
        if (why) *why = m_handle.Failure()[0] != '\0' ? std::string(m_handle.Failure())
                                                       : m_name + " refused the line settings";
        m_handle.Discard();
        return false;
    }
    return true;
}

}  // namespace varnex
