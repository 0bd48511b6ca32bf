/*
 * Builds the INFO text of four read groups from AirReadings, one file-local function per group,
 * and registers them by CID2 in kAnswers. AirUnitModel gets that table from the constructor, and
 * the public getters reach the same groups through InfoOf. Values carry no labels, so the order of
 * joining is the protocol.
 */
#include "sim/models/M84c5zModel.h"

namespace varnex::sim {
namespace {

std::string States(const AirReadings& r) {
    return r.DataFlag() + ByteHex(r.StateBits()) + ByteHex(r.dehumidifying ? 1 : 0);
}

std::string Alarms(const AirReadings& r) {
    // The middle zero byte keeps the room alarms in their place behind the equipment alarms.
    return r.DataFlag() + ByteHex(r.ClimateAlarmBits()) + ByteHex(0) + ByteHex(r.waterLeak ? 1 : 0);
}

// Unlike the other three groups, this one has no DATAFLAG in front.
std::string Parameters(const AirReadings& r) {
    return FloatHex(r.tempSet) + FloatHex(r.humSet) + FloatHex(r.highTempLimit) +
           FloatHex(r.lowTempLimit) + FloatHex(r.highHumLimit) + FloatHex(r.lowHumLimit);
}

std::string Analog(const AirReadings& r) {
    std::string info = r.DataFlag();
    // List order sets position: entry k starts at 15 + 8k, so voltage, entry 8, is at 79.
    for (float v : {r.returnTemp, r.returnHum, r.supplyTemp, r.supplyHum, r.outdoorTemp,
                    r.fanSpeed, r.suctionPressure, r.dischargePressure, r.voltage, r.current,
                    r.humidifierCurrent, r.heaterOutput})
        info += FloatHex(v);
    return info;
}

const AirAnswer kAnswers[] = {
    {M84c5zModel::kStates, States},
    {M84c5zModel::kAlarms, Alarms},
    {M84c5zModel::kParameters, Parameters},
    {M84c5zModel::kAnalog, Analog},
};

}  // namespace

// The units take no remote commands.
M84c5zModel::M84c5zModel() : AirUnitModel("20", "40", kAnswers, 4, nullptr) {}

std::string M84c5zModel::StateInfo(int address) const { return InfoOf(kStates, address); }
std::string M84c5zModel::AlarmInfo(int address) const { return InfoOf(kAlarms, address); }
std::string M84c5zModel::ParameterInfo(int address) const { return InfoOf(kParameters, address); }
std::string M84c5zModel::AnalogInfo(int address) const { return InfoOf(kAnalog, address); }

}  // namespace varnex::sim
