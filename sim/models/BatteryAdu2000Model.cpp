/*
 * Builds the answers of a monitor for strings of 20 cells. Story() holds its constants, the shared
 * battery code turns them and an address into readings, and two static functions write those out
 * as hex fields at fixed positions. Nothing else is kept between requests, so equal requests get
 * equal answers.
 */
#include "sim/models/BatteryAdu2000Model.h"

namespace varnex::sim {
namespace {

// The numbers are tied together so that the string leaves its limits only while discharging. At
// address 20 the cells sum to 20 * 2.030 + 0.038 = 40.638 V, under the limit of 41; at address 16,
// equalising, they reach 46.958 V, just under 47.
BatteryStory Story() {
    BatteryStory s;
    s.dischargingEvery = 5;
    s.equalisingEvery = 8;
    s.cellHigh = 2.40f;
    s.cellLow = 1.90f;
    s.stringHigh = 47.0f;
    s.stringLow = 41.0f;
    s.ambientHigh = 35.0f;
    s.pilotHigh = 40.0f;  // 5 C above the ambient limit
    s.capacityStep = 50.0f;
    s.capacityPeriod = 4;
    s.currentShare = 0.3f;
    s.floatCell = {2.230f, 0.002f};
    s.dischargingCell = {2.010f, 0.001f};
    s.equalisingCell = {2.330f, 0.001f};
    s.cellStep = 0.002f;
    s.cellPeriod = 3;
    s.weakAddress = 11;
    // Counted from 0, so this is the third cell. Its 1.850 V is below cellLow, but the string
    // still sums to about 44.67 V and raises no alarm of its own.
    s.weakCell = 2;
    s.weakVoltage = 1.850f;
    s.resistance = {0.500f, 0.020f};
    s.resistanceStep = 0.004f;
    s.resistancePeriod = 5;
    s.dischargingCurrent = {5.0f, 0.25f};
    s.chargeDrop = 3.0f;
    s.equalisingCurrent = {4.0f, 0.1f};
    s.floatCurrent = {0.2f, 0.02f};
    s.ambient = {23.0f, 0.65f};
    s.pilotRise = 1.0f;
    return s;
}

}  // namespace

Battery2000Readings Battery2000ReadingsOf(int address) {
    static const BatteryStory story = Story();
    return BatteryCellReadingsOf<Battery2000Readings::kCells>(story, address);
}

BatteryAdu2000Model::BatteryAdu2000Model() : YdtModel("20", "46", 1, 20) {}

std::string BatteryAdu2000Model::AnalogInfo(int address) {
    const Battery2000Readings r = Battery2000ReadingsOf(address);
    std::string info = r.DataFlag() + ByteHex(Battery2000Readings::kCells);
    // The order of appending is the layout: 4 characters above, 6 * 8 here and 40 * 8 for the
    // cells make 372.
    info += FloatHex(r.stringVoltage) + FloatHex(r.current) + FloatHex(r.ambient) +
            FloatHex(r.pilot) + FloatHex(r.stateOfCharge) + FloatHex(r.remaining);
    for (float v : r.cellVoltage) info += FloatHex(v);
    for (float ohm : r.cellResistance) info += FloatHex(ohm);
    return info;
}

std::string BatteryAdu2000Model::AlarmInfo(int address) {
    const Battery2000Readings r = Battery2000ReadingsOf(address);
    std::string info = r.DataFlag() + ByteHex(Battery2000Readings::kCells);
    info += ByteHex(r.stringAlarm) + ByteHex(r.currentAlarm) + ByteHex(r.ambientAlarm) +
            ByteHex(r.pilotAlarm);
    for (int alarm : r.cellAlarm) info += ByteHex(alarm);
    info += ByteHex(r.fuseAlarm) + ByteHex(r.linkAlarm);
    info += FloatHex(r.cellHigh) + FloatHex(r.cellLow) + FloatHex(r.stringHigh) +
            FloatHex(r.stringLow) + FloatHex(r.ambientHigh) + FloatHex(r.currentHigh) +
            FloatHex(r.capacity);
    info += ByteHex(Battery2000Readings::kCells) + ByteHex(r.state);
    return info;
}

bool BatteryAdu2000Model::Reply(const YdtRequest& request, std::string* rtn, std::string* info) {
    info->clear();
    if (request.cid2 != kCid2) {
        *rtn = kRtnCommand;
    } else if (request.info == kAnalog) {
        *info = AnalogInfo(request.address);
    } else if (request.info == kAlarms) {
        *info = AlarmInfo(request.address);
    } else {
        *rtn = kRtnData;
    }
    return true;
}

}  // namespace varnex::sim
