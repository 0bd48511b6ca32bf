/*
 * Prints a config as readable text: its origin, each line with its units and signal count, the
 * totals, then one section for each kind of output, or "off" when it is disabled. Signals, UPS
 * mappings and context names are not in the config itself; they are looked up by table and host
 * folder, so the plan depends on the tables too.
 */
#include "service/Plan.h"

#include "service/poll/PollOrder.h"
#include "catalog/RangeText.h"
#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "service/ListenAddress.h"
#include "service/snmp/SnmpOutput.h"
#include "service/upsd/MappingCache.h"

namespace varnex::service {
namespace {

// Uses the largest unit that divides the time without a remainder, so nothing is rounded: 120000
// gives "2m", 90000 gives "90s" and 1500 gives "1500ms".
std::string Duration(int ms) {
    if (ms % 3600000 == 0) return std::to_string(ms / 3600000) + "h";
    if (ms % 60000 == 0) return std::to_string(ms / 60000) + "m";
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    return std::to_string(ms) + "ms";
}

}  // namespace

void PrintPlan(const ServiceConfig& config, std::ostream& out) {
    out << "config " << config.path << ": ok\n";
    out << "site " << config.site << ", collector " << config.collector << ", command tables from "
        << config.hostDir << "/config\n";
    size_t units = 0;
    for (const LineConfig& line : config.lines) {
        // The facts are dereferenced below without a test, so a config handed to PrintPlan must
        // name only tables the catalog knows.
        const catalog::TypeFacts* facts = catalog::FindTypeFacts(line.table);
        const auto order = catalog::PollOrder(*facts, catalog::TableSignals(line.hostDir, line.table));
        out << "line " << line.name << ": port " << line.port << ", " << line.table << " (" << facts->model << ", "
            << facts->kind << "), " << DescribeLine(line.settings) << ", every " << Duration(line.everyMs) << ", offline after "
            << Duration(line.maxAgeMs) << ", sets " << (line.sets ? "on" : "off") << "\n";
        out << "  units " << catalog::RangeText(line.addresses) << ": " << order.size() << " signals each";
        if (!line.description.empty()) out << " (" << line.description << ")";
        out << "\n";
        units += line.addresses.size();
    }
    out << config.lines.size() << " line" << (config.lines.size() == 1 ? "" : "s") << ", " << units << " unit"
        << (units == 1 ? "" : "s") << "\n";
    if (config.mqtt.enabled) {
        // Empty settings drop their words: without a CA file nothing is said of TLS, and without a
        // user name no user is shown.
        const MqttConfig& m = config.mqtt;
        out << "mqtt: broker " << m.host << ":" << m.port << (m.caFile.empty() ? "" : " over TLS") << " as "
            << m.clientId << (m.username.empty() ? "" : ", user " + m.username) << ", topics under " << m.prefix << "/"
            << config.site << "/, state " << (m.onChangeOnly ? "on change" : "every cycle") << ", qos " << m.qos
            << ", discovery " << (m.discovery ? "on under " + m.discoveryPrefix + "/" : std::string("off")) << "\n";
    } else {
        out << "mqtt: off\n";
    }
    if (config.metrics.enabled) {
        out << "metrics: http://" << ShowListenAddress({config.metrics.host, config.metrics.port}) << "/metrics\n";
    } else {
        out << "metrics: off\n";
    }
    if (config.upsd.enabled) {
        const UpsdConfig& u = config.upsd;
        out << "upsd: UPS network protocol on " << u.listen << ", ";
        if (u.users.empty()) out << "no users (nobody logs in)";
        for (size_t i = 0; i < u.users.size(); ++i) {
            // Tells where the password comes from, not the password; an empty passwordFile means
            // it stands in the config file.
            const UpsdUser& user = u.users[i];
            out << (i == 0 ? "users " : ", ") << user.name << " ("
                << (user.primary ? "primary" : "secondary") << ", password "
                << (user.passwordFile.empty() ? "in the file" : "from " + user.passwordFile) << ")";
        }
        out << "\n";
        // The UPS types only, those whose tables map signals to the protocol's variables.
        std::vector<std::string> leftOut;
        // The cache reports through the callback while the names are still being gathered, so its
        // messages are collected and printed after them. The callback holds a reference to
        // leftOut, which therefore has to be declared before the cache.
        upsd::MappingCache upsTables(config.hostDir + "/config", catalog::IsUpsType,
                                  [&leftOut](upsd::Severity, const std::string& why) { leftOut.push_back(why); });
        std::string names;
        size_t count = 0;
        for (const LineConfig& line : config.lines) {
            // A line whose table has no mapping adds neither to the names nor to the count.
            if (upsTables.UpsMapping(line.table) == nullptr) continue;
            for (int address : line.addresses) {
                names += (names.empty() ? "" : ", ") + line.UnitName(address);
                ++count;
            }
        }
        out << "  " << count << " UPS name" << (count == 1 ? "" : "s") << (names.empty() ? "" : ": " + names) << "\n";
        for (const std::string& why : leftOut) out << "  " << why << "\n";
    } else {
        out << "upsd: off\n";
    }
    if (config.snmp.enabled) {
        const std::vector<std::string> names = SnmpUpsNames(config);
        const std::string fallback = names.empty() ? std::string() : names.front();
        // The configured default wins, else the first context name, else "none". A configured name
        // is printed as it stands, without being looked up among the names.
        const std::string& byDefault = config.snmp.defaultUps.empty() ? fallback : config.snmp.defaultUps;
        out << "snmp: AgentX subagent of the master at " << config.snmp.agentx << ", ping every "
            << config.snmp.pingIntervalMs / 1000.0 << " s; " << names.size() << " UPS context"
            << (names.size() == 1 ? "" : "s");
        for (size_t i = 0; i < names.size(); ++i) out << (i == 0 ? ": " : ", ") << names[i];
        out << "; default context: " << (byDefault.empty() ? "none" : byDefault) << "\n";
    } else {
        out << "snmp: off\n";
    }
}

}  // namespace varnex::service
