#include "sim/models/BatteryAduModel.h"

#include <cmath>

namespace varnex::sim {
namespace {

constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 20;

enum State { kFloat = 0, kEqualising = 1, kDischarging = 2 };

int AlarmOf(float value, float low, float high) {
    if (value < low) return 1;
    if (value > high) return 2;
    return 0;
}

std::string DataFlag(const BatteryReadings& r) { return r.AnyAlarm() ? "01" : "00"; }

}  // namespace

bool BatteryReadings::AnyAlarm() const {
    for (int alarm : cellAlarm)
        if (alarm != 0) return true;
    return stringAlarm || currentAlarm || ambientAlarm || pilotAlarm || fuseAlarm || linkAlarm;
}

BatteryReadings BatteryReadingsOf(int address) {
    BatteryReadings r;
    const float a = static_cast<float>(address);
    r.state = address % 6 == 0 ? kDischarging : address % 7 == 0 ? kEqualising : kFloat;

    r.cellHigh = 2.40f;
    r.cellLow = 1.90f;
    r.stringHigh = 56.4f;
    r.stringLow = 50.0f;
    r.ambientHigh = 35.0f;
    r.pilotHigh = 40.0f;
    r.capacity = 100.0f * static_cast<float>(1 + (address - 1) % 5);
    r.currentHigh = 0.25f * r.capacity;

    float base = 2.220f + 0.002f * a;
    if (r.state == kDischarging) base = 2.000f + 0.002f * a;
    if (r.state == kEqualising) base = 2.330f + 0.001f * a;
    r.stringVoltage = 0.0f;
    for (int k = 0; k < BatteryReadings::kCells; ++k) {
        r.cellVoltage[k] = base + 0.001f * static_cast<float>(k % 4);
        r.cellResistance[k] = 0.400f + 0.010f * a + 0.005f * static_cast<float>(k % 6);
        r.stringVoltage += r.cellVoltage[k];
        r.cellAlarm[k] = AlarmOf(r.cellVoltage[k], r.cellLow, r.cellHigh);
    }

    if (r.state == kDischarging) {
        r.current = -(10.0f + 0.5f * a);
        r.stateOfCharge = 100.0f - 2.5f * a;
    } else {
        r.current = r.state == kEqualising ? 8.0f + 0.1f * a : 0.5f + 0.05f * a;
        r.stateOfCharge = 100.0f;
    }
    r.remaining = r.capacity * r.stateOfCharge / 100.0f;
    r.ambient = 24.0f + 0.6f * a;
    r.pilot = r.ambient + 1.5f;

    r.stringAlarm = AlarmOf(r.stringVoltage, r.stringLow, r.stringHigh);
    r.currentAlarm = std::fabs(r.current) > r.currentHigh ? 2 : 0;
    r.ambientAlarm = AlarmOf(r.ambient, -40.0f, r.ambientHigh);
    r.pilotAlarm = AlarmOf(r.pilot, -40.0f, r.pilotHigh);
    return r;
}

BatteryAduModel::BatteryAduModel() : YdtModel("20", "46", kFirstAddress, kLastAddress) {}

std::string BatteryAduModel::AnalogInfo(int address) {
    const BatteryReadings r = BatteryReadingsOf(address);
    std::string info = DataFlag(r) + ByteHex(BatteryReadings::kCells);
    for (float v : r.cellVoltage) info += FloatHex(v);
    info += FloatHex(r.stringVoltage) + FloatHex(r.current) + FloatHex(r.ambient) + FloatHex(r.pilot);
    for (float ohm : r.cellResistance) info += FloatHex(ohm);
    info += FloatHex(r.stateOfCharge) + FloatHex(r.remaining) + ByteHex(r.state);
    return info;
}

std::string BatteryAduModel::AlarmInfo(int address) {
    const BatteryReadings r = BatteryReadingsOf(address);
    std::string info = DataFlag(r) + ByteHex(BatteryReadings::kCells);
    for (int alarm : r.cellAlarm) info += ByteHex(alarm);
    info += ByteHex(r.stringAlarm) + ByteHex(r.currentAlarm) + ByteHex(r.ambientAlarm) +
            ByteHex(r.pilotAlarm);
    info += ByteHex(2) + ByteHex(r.fuseAlarm) + ByteHex(r.linkAlarm);
    return info;
}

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
        info->clear();
    }
    return true;
}

}  // namespace varnex::sim
