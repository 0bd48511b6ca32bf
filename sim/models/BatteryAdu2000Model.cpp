#include "sim/models/BatteryAdu2000Model.h"

#include <cmath>

namespace varnex::sim {
namespace {

enum State { kFloat = 0, kEqualising = 1, kDischarging = 2 };

int AlarmOf(float value, float low, float high) {
    if (value < low) return 1;
    if (value > high) return 2;
    return 0;
}

std::string DataFlag(const Battery2000Readings& r) { return r.AnyAlarm() ? "01" : "00"; }

}  // namespace

bool Battery2000Readings::AnyAlarm() const {
    for (int alarm : cellAlarm)
        if (alarm != 0) return true;
    return stringAlarm || currentAlarm || ambientAlarm || pilotAlarm || fuseAlarm || linkAlarm;
}

Battery2000Readings Battery2000ReadingsOf(int address) {
    Battery2000Readings r;
    const float a = static_cast<float>(address);
    r.state = address % 5 == 0 ? kDischarging : address % 8 == 0 ? kEqualising : kFloat;

    r.cellHigh = 2.40f;
    r.cellLow = 1.90f;
    r.stringHigh = 47.0f;
    r.stringLow = 41.0f;
    r.ambientHigh = 35.0f;
    r.capacity = 50.0f * static_cast<float>(1 + (address - 1) % 4);
    r.currentHigh = 0.3f * r.capacity;

    float base = 2.230f + 0.002f * a;
    if (r.state == kDischarging) base = 2.010f + 0.001f * a;
    if (r.state == kEqualising) base = 2.330f + 0.001f * a;
    for (int k = 0; k < Battery2000Readings::kCells; ++k) {
        r.cellVoltage[k] = base + 0.002f * static_cast<float>(k % 3);
        if (address == 11 && k == 2) r.cellVoltage[k] = 1.850f;
        r.cellResistance[k] = 0.500f + 0.020f * a + 0.004f * static_cast<float>(k % 5);
        r.stringVoltage += r.cellVoltage[k];
        r.cellAlarm[k] = AlarmOf(r.cellVoltage[k], r.cellLow, r.cellHigh);
    }

    if (r.state == kDischarging) {
        r.current = -(5.0f + 0.25f * a);
        r.stateOfCharge = 100.0f - 3.0f * a;
    } else {
        r.current = r.state == kEqualising ? 4.0f + 0.1f * a : 0.2f + 0.02f * a;
        r.stateOfCharge = 100.0f;
    }
    r.remaining = r.capacity * r.stateOfCharge / 100.0f;
    r.ambient = 23.0f + 0.65f * a;
    r.pilot = r.ambient + 1.0f;

    r.stringAlarm = AlarmOf(r.stringVoltage, r.stringLow, r.stringHigh);
    r.currentAlarm = std::fabs(r.current) > r.currentHigh ? 2 : 0;
    r.ambientAlarm = AlarmOf(r.ambient, -40.0f, r.ambientHigh);
    r.pilotAlarm = AlarmOf(r.pilot, -40.0f, r.ambientHigh + 5.0f);
    return r;
}

BatteryAdu2000Model::BatteryAdu2000Model() : YdtModel("20", "46", 1, 20) {}

std::string BatteryAdu2000Model::AnalogInfo(int address) {
    const Battery2000Readings r = Battery2000ReadingsOf(address);
    std::string info = DataFlag(r) + ByteHex(Battery2000Readings::kCells);
    info += FloatHex(r.stringVoltage) + FloatHex(r.current) + FloatHex(r.ambient) +
            FloatHex(r.pilot) + FloatHex(r.stateOfCharge) + FloatHex(r.remaining);
    for (float v : r.cellVoltage) info += FloatHex(v);
    for (float ohm : r.cellResistance) info += FloatHex(ohm);
    return info;
}

std::string BatteryAdu2000Model::AlarmInfo(int address) {
    const Battery2000Readings r = Battery2000ReadingsOf(address);
    std::string info = DataFlag(r) + ByteHex(Battery2000Readings::kCells);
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
