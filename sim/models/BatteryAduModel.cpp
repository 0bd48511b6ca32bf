/*
 * Answers for a monitor with strings of 24 cells, where CID2 alone selects analog values, alarms
 * or parameters. Each answer recomputes the readings from the address and the constants in
 * Story(), then appends them in a fixed order; moving one append shifts the fields after it.
 */
#include "sim/models/BatteryAduModel.h"

namespace varnex::sim {
namespace {

constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 20;

// Discharging cells are low enough to trip the string limit but not their own: at address 18 each
// has at least 2.036 V, above cellLow, while all 24 sum to 48.9 V, under 50. Equalising at address
// 14 gives 56.292 V, just inside 56.4.
BatteryStory Story() {
    BatteryStory s;
    s.dischargingEvery = 6;
    s.equalisingEvery = 7;
    s.cellHigh = 2.40f;
    s.cellLow = 1.90f;
    s.stringHigh = 56.4f;
    s.stringLow = 50.0f;
    s.ambientHigh = 35.0f;
    s.pilotHigh = 40.0f;
    s.capacityStep = 100.0f;
    s.capacityPeriod = 5;
    s.currentShare = 0.25f;
    s.floatCell = {2.220f, 0.002f};
    s.dischargingCell = {2.000f, 0.002f};
    s.equalisingCell = {2.330f, 0.001f};
    s.cellStep = 0.001f;
    s.cellPeriod = 4;
    s.resistance = {0.400f, 0.010f};
    s.resistanceStep = 0.005f;
    s.resistancePeriod = 6;
    s.dischargingCurrent = {10.0f, 0.5f};
    s.chargeDrop = 2.5f;
    s.equalisingCurrent = {8.0f, 0.1f};
    s.floatCurrent = {0.5f, 0.05f};
    s.ambient = {24.0f, 0.6f};
    s.pilotRise = 1.5f;
    return s;
}

}  // namespace

BatteryReadings BatteryReadingsOf(int address) {
    static const BatteryStory story = Story();
    return BatteryCellReadingsOf<BatteryReadings::kCells>(story, address);
}

BatteryAduModel::BatteryAduModel() : YdtModel("20", "46", kFirstAddress, kLastAddress) {}

std::string BatteryAduModel::AnalogInfo(int address) {
    const BatteryReadings r = BatteryReadingsOf(address);
    std::string info = r.DataFlag() + ByteHex(BatteryReadings::kCells);
    for (float v : r.cellVoltage) info += FloatHex(v);
    info += FloatHex(r.stringVoltage) + FloatHex(r.current) + FloatHex(r.ambient) + FloatHex(r.pilot);
    for (float ohm : r.cellResistance) info += FloatHex(ohm);
    info += FloatHex(r.stateOfCharge) + FloatHex(r.remaining) + ByteHex(r.state);
    return info;
}

std::string BatteryAduModel::AlarmInfo(int address) {
    const BatteryReadings r = BatteryReadingsOf(address);
    std::string info = r.DataFlag() + ByteHex(BatteryReadings::kCells);
    for (int alarm : r.cellAlarm) info += ByteHex(alarm);
    info += ByteHex(r.stringAlarm) + ByteHex(r.currentAlarm) + ByteHex(r.ambientAlarm) +
            ByteHex(r.pilotAlarm);
    // The 2 announces how many alarm bytes follow it, so it must change together with them.
    info += ByteHex(2) + ByteHex(r.fuseAlarm) + ByteHex(r.linkAlarm);
    return info;
}

// Unlike the other two answers, this one starts without a DATAFLAG.
std::string BatteryAduModel::ParameterInfo(int address) {
    const BatteryReadings r = BatteryReadingsOf(address);
    return FloatHex(r.cellHigh) + FloatHex(r.cellLow) + FloatHex(r.stringHigh) +
           FloatHex(r.stringLow) + FloatHex(r.ambientHigh) + FloatHex(r.capacity) +
           ByteHex(BatteryReadings::kCells);
}

bool BatteryAduModel::Reply(const YdtRequest& request, std::string* rtn, std::string* info) {
    if (request.cid2 == kAnalog) {
        *info = AnalogInfo(request.address);
    } else if (request.cid2 == kAlarms) {
        *info = AlarmInfo(request.address);
    } else if (request.cid2 == kParameters) {
        *info = ParameterInfo(request.address);
    } else {
        *rtn = kRtnCommand;
        // The other branches replace the whole INFO; here it has to be emptied so that a refusal
        // carries no leftover text.
        info->clear();
    }
    return true;
}

}  // namespace varnex::sim
