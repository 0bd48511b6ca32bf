#include "sim/models/DataMate3000Model.h"

namespace varnex::sim {

DataMate3000Model::DataMate3000Model() : YdtModel("21", "60", 1, AirUnits::kUnits) {}

std::string DataMate3000Model::AnalogInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    return ByteHex(r.AnyAlarm() ? 1 : 0) + FloatHex(r.returnTemp) + FloatHex(r.returnHum) +
           FloatHex(r.supplyTemp) + FloatHex(r.supplyHum);
}

std::string DataMate3000Model::ParameterInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    return FloatHex(r.tempSet) + FloatHex(r.humSet) + FloatHex(r.tempBand) + FloatHex(r.humBand) +
           FloatHex(r.highTempLimit) + FloatHex(r.lowTempLimit);
}

std::string DataMate3000Model::HoursInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    return WordHex(r.unitHours) + WordHex(r.fanHours) + WordHex(r.compressorHours) +
           WordHex(r.heaterHours) + WordHex(r.humidifierHours) + WordHex(r.compressorStarts);
}

std::string DataMate3000Model::StatusInfo(int address) const {
    const AirReadings r = m_units.ReadingsOf(address);
    const int more = (r.dehumidifying ? 1 : 0) | (r.remote ? 2 : 0);
    const int room = r.waterLeak ? 1 : 0;
    return ByteHex(r.AnyAlarm() ? 1 : 0) + ByteHex(r.StateBits()) + ByteHex(more) +
           ByteHex(r.ClimateAlarmBits()) + ByteHex(0) + ByteHex(room);
}

bool DataMate3000Model::Reply(const YdtRequest& request, std::string* rtn, std::string* info) {
    info->clear();
    if (request.cid2 == kAnalog) {
        *info = AnalogInfo(request.address);
    } else if (request.cid2 == kParameters) {
        *info = ParameterInfo(request.address);
    } else if (request.cid2 == kHours) {
        *info = HoursInfo(request.address);
    } else if (request.cid2 == kStatus) {
        *info = StatusInfo(request.address);
    } else if (request.cid2 == kControl) {
        if (!m_units.Command(request.address, request.info)) *rtn = kRtnData;
    } else {
        *rtn = kRtnCommand;
    }
    return true;
}

}  // namespace varnex::sim
