#include "sim/models/DaikinModel.h"

namespace varnex::sim {

DaikinModel::DaikinModel() : YdtModel("20", "60", 1, AirUnits::kUnits) {}

std::string DaikinModel::AnalogInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    return ByteHex(r.AnyAlarm() ? 1 : 0) + FloatHex(r.returnTemp) + FloatHex(r.returnHum) +
           FloatHex(r.supplyTemp) + FloatHex(r.supplyHum) + FloatHex(r.tempSet) +
           FloatHex(r.humSet);
}

std::string DaikinModel::StateInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    return ByteHex(r.AnyAlarm() ? 1 : 0) + ByteHex(r.StateBits());
}

std::string DaikinModel::AlarmInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    return ByteHex(r.AnyAlarm() ? 1 : 0) + ByteHex(r.ClimateAlarmBits());
}

bool DaikinModel::Reply(const YdtRequest& request, std::string* rtn, std::string* info) {
    info->clear();
    if (request.cid2 == kAnalog) {
        *info = AnalogInfo(request.address);
    } else if (request.cid2 == kStates) {
        *info = StateInfo(request.address);
    } else if (request.cid2 == kAlarms) {
        *info = AlarmInfo(request.address);
    } else if (request.cid2 == kControl) {
        if (!m_units.Command(request.address, request.info)) *rtn = kRtnData;
    } else {
        *rtn = kRtnCommand;
    }
    return true;
}

}  // namespace varnex::sim
