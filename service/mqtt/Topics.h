// The topics of one collector:
//   <prefix>/<site>/<collector>/status              online / offline, retained (birth and will)
//   <prefix>/<site>/<line>/<address>/state          the unit's readings as JSON, retained
//   <prefix>/<site>/<line>/<address>/availability   online / offline, retained
//   <prefix>/<site>/<line>/<address>/set/<signal>   a set command's value (when enabled for the line)
//   <prefix>/<site>/<line>/<address>/set/<signal>/result
//   <discovery prefix>/<component>/<unique id>/config  Home Assistant discovery, retained
//   <discovery prefix>/status                       Home Assistant's own birth message
#pragma once
#include <string>

#include "service/Config.h"

namespace varnex::service {

// Read-only once made: any thread may call it.
class Topics {
public:
    explicit Topics(const ServiceConfig& config);

    std::string Status() const;
    std::string Unit(const std::string& line, int address) const;
    std::string State(const std::string& line, int address) const { return Unit(line, address) + "/state"; }
    std::string Availability(const std::string& line, int address) const { return Unit(line, address) + "/availability"; }
    std::string Set(const std::string& line, int address, const std::string& signal) const {
        return Unit(line, address) + "/set/" + signal;
    }
    std::string SetResult(const std::string& line, int address, const std::string& signal) const {
        return Set(line, address, signal) + "/result";
    }
    // Matches every set command of the site.
    std::string SetFilter() const;
    std::string HomeAssistantStatus() const { return m_discoveryPrefix + "/status"; }
    std::string Discovery(const std::string& component, const std::string& uniqueId) const {
        return m_discoveryPrefix + "/" + component + "/" + uniqueId + "/config";
    }

    // True for "<prefix>/<site>/<line>/<address>/set/<signal>", with its parts.
    // An address has one spelling in topics, the decimal without leading
    // zeros: a topic is that unit's set topic only when it equals Set() of its
    // parts ("001" parses as 1 but is not unit 1's topic).
    bool ParseSet(const std::string& topic, std::string* line, int* address, std::string* signal) const;

private:
    std::string m_base;  // "<prefix>/<site>"
    std::string m_collector;
    std::string m_discoveryPrefix;
};

}  // namespace varnex::service
