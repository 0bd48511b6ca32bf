#include "service/upsd/ProtocolNames.h"

#include <sstream>

#include "service/SignalUnits.h"

namespace varnex::upsd {
namespace {

// The identity readings and every name the protocol's clients look for them under.
struct IdentityNames {
    const char* reading;
    std::vector<std::string> variables;
};

const IdentityNames kIdentities[] = {
    {"ups.serial", {"ups.serial", "device.serial"}},
    {"device.model", {"device.model", "ups.model"}},
    {"device.mfr", {"device.mfr", "ups.mfr"}},
    {"ups.firmware", {"ups.firmware"}},
};

// The readings of a voltage between two lines, and the prefix of the protocol's per-pair names.
struct LineVoltage {
    const char* reading;
    const char* prefix;
};

const LineVoltage kLineVoltages[] = {
    {"input.line_voltage", "input."},
    {"output.line_voltage", "output."},
    {"input.bypass.line_voltage", "input.bypass."},
};

// The units the protocol shows each quantity in.
const char* const kProtocolUnits[] = {"V", "A", "Hz", "C", "%", "s", "W", "VA", "Ah"};

// The value of `key` among the label's blank-separated key=value pairs, "" when absent.
std::string LabelValue(const std::string& label, const std::string& key) {
    std::istringstream words(label);
    std::string word;
    while (words >> word)
        if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    return "";
}

// "L1-L2", "L2-L3", "L3-L1" (either way round): a pair of two lines.
bool IsLinePair(const std::string& phase) {
    return phase.size() == 5 && phase[0] == 'L' && phase[2] == '-' && phase[3] == 'L' && phase[1] >= '1' &&
           phase[1] <= '3' && phase[4] >= '1' && phase[4] <= '3' && phase[1] != phase[4];
}

}  // namespace

std::vector<std::string> ProtocolVariablesOf(const std::string& reading, const std::string& label) {
    for (const IdentityNames& identity : kIdentities)
        if (reading == identity.reading) return identity.variables;
    const std::string phase = LabelValue(label, "phase");
    for (const LineVoltage& line : kLineVoltages)
        if (reading == line.reading && IsLinePair(phase)) return {line.prefix + phase + ".voltage"};
    return {};
}

double ProtocolScaleOf(const std::string& unitText) {
    const service::SignalUnit unit = service::UnitOf(unitText);
    if (!unit.numeric) return 1;
    if (!unit.suffix.empty())
        for (const char* text : kProtocolUnits) {
            const service::SignalUnit shown = service::UnitOf(text);
            if (shown.suffix == unit.suffix) return unit.scale / shown.scale;
        }
    return unit.displayScale;
}

void ApplyProtocolRules(TableMapping* mapping) {
    for (SignalMapping& s : mapping->signals) {
        if (s.variables.empty()) s.variables = ProtocolVariablesOf(s.reading, s.label);
        if (!s.scaled) s.scale = ProtocolScaleOf(s.unit);
    }
}

}  // namespace varnex::upsd
