/*
 * Answers one request with a length-prefixed line of semicolon-led values. Answer checks the
 * header, takes the next poll number, has Fields build the values for the three-letter command and
 * AnswerText join them. Names and units in each DeltaField stay out of the wire text. Fields and
 * AnswerText are static and keep no state, so the same values can be worked out for a given poll
 * without counting one.
 */
#include "sim/models/DeltaUpsModel.h"

#include <cstdio>

#include "sim/models/TextUps.h"

namespace varnex::sim {
namespace {

constexpr char kRequestHeader[] = "~00P003";
// Seven header characters plus three for the command; with no end byte, this length is what closes
// a request.
constexpr size_t kRequestLength = 10;

std::string Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

RequestFraming DeltaUpsModel::Framing() const {
    RequestFraming framing;
    framing.startByte = '~';
    framing.startRestarts = true;
    framing.fixedLength = kRequestLength;
    return framing;
}

const std::vector<std::string>& DeltaUpsModel::Commands() {
    static const std::vector<std::string> commands = {"STS", "STI", "STO", "STB", "STA"};
    return commands;
}

std::vector<DeltaField> DeltaUpsModel::Fields(const std::string& command, int poll, UpsSupply supply) {
    const TextUpsStatus s = TextUpsStatusOf(1, poll, supply);
    const bool onBattery = s.bits[0] != 0, low = s.bits[1] != 0, bypass = s.bits[2] != 0;
    // Battery takes precedence over bypass when both bits are set.
    const std::string mode = onBattery ? "1" : bypass ? "2" : "0";
    if (command == "STS")
        return {{"Output mode", mode, ""},
                {"Battery state", Flag(low), ""},
                {"Input frequency", Fixed(s.frequency, 4, 1), "Hz"},
                {"Input voltage", Fixed(s.inputVoltage, 5, 1), "V"},
                {"Output frequency", Fixed(s.frequency, 4, 1), "Hz"},
                {"Output voltage", Fixed(s.outputVoltage, 5, 1), "V"},
                {"Output current", Fixed(s.outputCurrent, 4, 1), "A"},
                {"Load", Fixed(s.load, 3, 0), "%"},
                {"Temperature", Fixed(s.temperature, 4, 1), "C"},
                {"Bypass frequency", Fixed(s.ratedFrequency, 4, 1), "Hz"}};
    // Input current is the output current plus 5 percent, so 10.0 A out gives 10.5 A in; on
    // battery it is 0.
    if (command == "STI")
        return {{"Input lines", "1", ""},
                {"Input frequency", Fixed(s.frequency, 4, 1), "Hz"},
                {"Input voltage", Fixed(s.inputVoltage, 5, 1), "V"},
                {"Input current", Fixed(onBattery ? 0.0 : s.outputCurrent * 1.05, 4, 1), "A"},
                {"Input fault voltage", Fixed(s.faultVoltage, 5, 1), "V"}};
    if (command == "STO")
        return {{"Output source", mode, ""},
                {"Output frequency", Fixed(s.frequency, 4, 1), "Hz"},
                {"Output lines", "1", ""},
                {"Output voltage", Fixed(s.outputVoltage, 5, 1), "V"},
                {"Output current", Fixed(s.outputCurrent, 4, 1), "A"},
                {"Active power", Fixed(s.power, 4, 0), "W"},
                {"Load", Fixed(s.load, 3, 0), "%"}};
    // On battery the seconds follow the poll number in steps of 60 and start again every ten
    // polls: poll 13 gives 180, poll 20 gives 0. The charging state is 2 on battery and 0
    // otherwise.
    if (command == "STB")
        return {{"Battery condition", "0", ""},
                {"Battery status", Flag(low), ""},
                {"Charging state", onBattery ? "2" : "0", ""},
                {"Seconds on battery", Fixed(onBattery ? 60 * (poll % 10) : 0, 4, 0), "s"},
                {"Backup time left", Fixed(s.minutesLeft, 4, 0), "min"},
                {"Battery voltage", Fixed(s.batteryVoltage, 5, 1), "V"},
                {"Battery charge", Fixed(s.charge, 3, 0), "%"}};
    // The limits are strict: a load of exactly 100 raises no overload. Going on battery sets both
    // the first flag and the input one.
    if (command == "STA")
        return {{"On battery", Flag(onBattery), ""},
                {"Battery low", Flag(low), ""},
                {"Overload", Flag(s.load > 100), ""},
                {"Over temperature", Flag(s.temperature > 45.0), ""},
                {"Input out of range", Flag(onBattery), ""},
                {"Output fault", "0", ""},
                {"Bypass out of range", "0", ""},
                {"Fan failure", "0", ""},
                {"Charger failure", "0", ""},
                {"Inverter fault", "0", ""}};
    return {};
}

std::string DeltaUpsModel::AnswerText(const std::vector<DeltaField>& fields) {
    std::string data;
    // The separator precedes each value and is counted, so values 0 and 1 give ";0;1" with count
    // 004.
    for (const DeltaField& f : fields) data += ";" + f.value;
    char count[8];
    // The remainder keeps the count to three digits, which fits the buffer.
    std::snprintf(count, sizeof count, "%03d", static_cast<int>(data.size() % 1000));
    return std::string("~00D") + count + data;
}

std::string DeltaUpsModel::Answer(const std::string& request, const Faults& faults) {
    // A malformed request returns before CountPoll, so it does not advance the values.
    if (request.size() != kRequestLength || request.compare(0, 7, kRequestHeader) != 0)
        return std::string();
    // A well-formed request with an unknown command still uses up a poll number; its empty field
    // list becomes the bare zero-length answer.
    return AnswerText(Fields(request.substr(7), CountPoll(), faults.supply));
}

}  // namespace varnex::sim
