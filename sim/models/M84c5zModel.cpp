#include "sim/models/M84c5zModel.h"

namespace varnex::sim {

M84c5zModel::M84c5zModel() : YdtModel("20", "40", 1, AirUnits::kUnits) {}

std::string M84c5zModel::StateInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    return ByteHex(r.AnyAlarm() ? 1 : 0) + ByteHex(r.StateBits()) +
           ByteHex(r.dehumidifying ? 1 : 0);
}

std::string M84c5zModel::AlarmInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    return ByteHex(r.AnyAlarm() ? 1 : 0) + ByteHex(r.ClimateAlarmBits()) + ByteHex(0) +
           ByteHex(r.waterLeak ? 1 : 0);
}

std::string M84c5zModel::ParameterInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    return FloatHex(r.tempSet) + FloatHex(r.humSet) + FloatHex(r.highTempLimit) +
           FloatHex(r.lowTempLimit) + FloatHex(r.highHumLimit) + FloatHex(r.lowHumLimit);
}

std::string M84c5zModel::AnalogInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    std::string info = ByteHex(r.AnyAlarm() ? 1 : 0);
    for (float v : {r.returnTemp, r.returnHum, r.supplyTemp, r.supplyHum, r.outdoorTemp,
                    r.fanSpeed, r.suctionPressure, r.dischargePressure, r.voltage, r.current,
                    r.humidifierCurrent, r.heaterOutput})
        info += FloatHex(v);
    return info;
}

bool M84c5zModel::Reply(const YdtRequest& request, std::string* rtn, std::string* info) {
    info->clear();
    if (request.cid2 == kStates) {
        *info = StateInfo(request.address);
    } else if (request.cid2 == kAlarms) {
        *info = AlarmInfo(request.address);
    } else if (request.cid2 == kParameters) {
        *info = ParameterInfo(request.address);
    } else if (request.cid2 == kAnalog) {
        *info = AnalogInfo(request.address);
    } else {
        *rtn = kRtnCommand;
    }
    return true;
}

}  // namespace varnex::sim
