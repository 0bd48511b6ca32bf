/*
 * Lays out air-conditioner readings as hex INFO text for three read codes. A table pairs each code
 * with its formatter, and both incoming requests and the public Info functions go through the base
 * class's lookup in it, so they give the same layout.
 */
#include "sim/models/DaikinModel.h"

namespace varnex::sim {
namespace {

std::string Analog(const AirReadings& r) {
    return r.DataFlag() + FloatHex(r.returnTemp) + FloatHex(r.returnHum) + FloatHex(r.supplyTemp) +
           FloatHex(r.supplyHum) + FloatHex(r.tempSet) + FloatHex(r.humSet);
}

std::string States(const AirReadings& r) { return r.DataFlag() + ByteHex(r.StateBits()); }

std::string Alarms(const AirReadings& r) { return r.DataFlag() + ByteHex(r.ClimateAlarmBits()); }

const AirAnswer kAnswers[] = {
    {DaikinModel::kAnalog, Analog},
    {DaikinModel::kStates, States},
    {DaikinModel::kAlarms, Alarms},
};

}  // namespace

// The 3 is the length of kAnswers and must grow with it, or the lookup misses the new rows.
DaikinModel::DaikinModel() : AirUnitModel("20", "60", kAnswers, 3, kControl) {}

std::string DaikinModel::AnalogInfo(int address) const { return InfoOf(kAnalog, address); }
std::string DaikinModel::StateInfo(int address) const { return InfoOf(kStates, address); }
std::string DaikinModel::AlarmInfo(int address) const { return InfoOf(kAlarms, address); }

}  // namespace varnex::sim
