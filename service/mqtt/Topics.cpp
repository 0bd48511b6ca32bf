/*
 * Builds the topic names under "<prefix>/<site>" and takes incoming set topics apart. SetFilter
 * and ParseSet describe the same shape, <line>/<address>/set/<signal>, and have to change
 * together.
 */
#include "service/mqtt/Topics.h"

#include <cctype>
#include <vector>

namespace varnex::service {

Topics::Topics(const ServiceConfig& config)
    : m_base(config.mqtt.prefix + "/" + config.site), m_collector(config.collector),
      m_discoveryPrefix(config.mqtt.discoveryPrefix) {}

std::string Topics::Status() const { return m_base + "/" + m_collector + "/status"; }

std::string Topics::Unit(const std::string& line, int address) const {
    return m_base + "/" + line + "/" + std::to_string(address);
}

std::string Topics::SetFilter() const { return m_base + "/+/+/set/+"; }

bool Topics::ParseSet(const std::string& topic, std::string* line, int* address, std::string* signal) const {
    // The comparison includes the slash, so a base ending in "north" does not match a topic under
    // "north2".
    if (topic.compare(0, m_base.size() + 1, m_base + "/") != 0) return false;
    std::vector<std::string> levels;
    size_t at = m_base.size() + 1;
    for (;;) {
        const size_t slash = topic.find('/', at);
        levels.push_back(topic.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    // At most three digits, so stoi below cannot overflow. Under the base, "bus1/12/set/volt"
    // gives line bus1, address 12 and signal volt. The outputs are written only once all checks
    // have passed.
    if (levels.size() != 4 || levels[2] != "set" || levels[1].empty() || levels[1].size() > 3) return false;
    for (char c : levels[1])
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *line = levels[0];
    *address = std::stoi(levels[1]);
    *signal = levels[3];
    return true;
}

}  // namespace varnex::service
