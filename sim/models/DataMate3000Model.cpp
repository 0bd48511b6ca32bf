/*
 * Turns one AirReadings into the hex INFO text of each read group: the file-local builders join
 * fields in wire order without separators, so a field's place alone identifies it. kAnswers pairs
 * each builder with its CID2 for AirUnitModel, and the public getters pass the same CID2s to
 * InfoOf.
 */
#include "sim/models/DataMate3000Model.h"

namespace varnex::sim {
namespace {

std::string Analog(const AirReadings& r) {
    return r.DataFlag() + FloatHex(r.returnTemp) + FloatHex(r.returnHum) + FloatHex(r.supplyTemp) +
           FloatHex(r.supplyHum);
}

std::string Parameters(const AirReadings& r) {
    return FloatHex(r.tempSet) + FloatHex(r.humSet) + FloatHex(r.tempBand) + FloatHex(r.humBand) +
           FloatHex(r.highTempLimit) + FloatHex(r.lowTempLimit);
}

std::string Hours(const AirReadings& r) {
    return WordHex(r.unitHours) + WordHex(r.fanHours) + WordHex(r.compressorHours) +
           WordHex(r.heaterHours) + WordHex(r.humidifierHours) + WordHex(r.compressorStarts);
}

std::string Status(const AirReadings& r) {
    // Dehumidifying is bit 0 and remote control bit 1, so both together give 3.
    const int more = (r.dehumidifying ? 1 : 0) | (r.remote ? 2 : 0);
    const int room = r.waterLeak ? 1 : 0;
    // The constant zero byte holds the equipment alarms' place; dropping it would shift the room
    // alarms.
    return r.DataFlag() + ByteHex(r.StateBits()) + ByteHex(more) + ByteHex(r.ClimateAlarmBits()) +
           ByteHex(0) + ByteHex(room);
}

const AirAnswer kAnswers[] = {
    {DataMate3000Model::kAnalog, Analog},
    {DataMate3000Model::kParameters, Parameters},
    {DataMate3000Model::kHours, Hours},
    {DataMate3000Model::kStatus, Status},
};

}  // namespace

// The 4 must equal the number of rows in kAnswers.
DataMate3000Model::DataMate3000Model() : AirUnitModel("21", "60", kAnswers, 4, kControl) {}

std::string DataMate3000Model::AnalogInfo(int address) const { return InfoOf(kAnalog, address); }
std::string DataMate3000Model::ParameterInfo(int address) const {
    return InfoOf(kParameters, address);
}
std::string DataMate3000Model::HoursInfo(int address) const { return InfoOf(kHours, address); }
std::string DataMate3000Model::StatusInfo(int address) const { return InfoOf(kStatus, address); }

}  // namespace varnex::sim
