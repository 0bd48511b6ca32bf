// The UPS of "upsnxr.ini": VER "10", CID1 "2A", units at addresses 1 to 20
// (any other address stays silent). Seven answers, one per answer group of the
// driver; positions count from the "~" (INFO starts at 13); a float is 8
// characters, a byte 2, a word 4, a text is sent as it is. A "00" DATAFLAG byte
// opens the INFO of "41", "44" and "43". Fields follow one another in signal
// order, so field k of an answer is signal first + k.
//
// "41" analog values, cmd-1..cmd-15
//   (request INFO "00", answer INFO 122 characters):
//   floats from 15, every 8: Input voltage A [V], Input voltage B [V], Input voltage
//   C [V], Input frequency [Hz], Bypass voltage A [V], Bypass voltage B [V], Bypass
//   voltage C [V], Bypass frequency [Hz], Output voltage A [V], Output voltage B
//   [V], Output voltage C [V], Output frequency [Hz], Output current A [A], Output
//   current B [A], Output current C [A]
// "E1" load, power, input current, battery, temperatures, cmd-16..cmd-40
//   (request INFO "00", answer INFO 194 characters):
//   floats from 13, every 8: Output load A [%], Output load B [%], Output load C
//   [%], Output active power A [kW], Output active power B [kW], Output active power
//   C [kW], Output apparent power A [kVA], Output apparent power B [kVA], Output
//   apparent power C [kVA], Output power factor A, Output power factor B, Output
//   power factor C, Input current A [A], Input current B [A], Input current C [A],
//   Battery voltage [V], Battery current [A], Battery capacity [%], Battery
//   remaining time [min], Battery temperature [C], Ambient temperature [C],
//   Rectifier temperature [C], Inverter temperature [C], DC bus voltage [V]; then
//   205 Battery state (byte)
// "44" alarms, 00 normal, 01 alarm, cmd-41..cmd-127
//   (request no INFO, answer INFO 176 characters):
//   bytes from 15, every 2: Summary alarm, Input voltage A abnormal, Input voltage B
//   abnormal, Input voltage C abnormal, Input frequency abnormal, Input phase
//   sequence wrong, Bypass voltage A abnormal, Bypass voltage B abnormal, Bypass
//   voltage C abnormal, Bypass frequency abnormal, Bypass phase sequence wrong,
//   Output voltage A abnormal, Output voltage B abnormal, Output voltage C abnormal,
//   Output overload A, Output overload B, Output overload C, Output short circuit,
//   Output off, Rectifier fault, Inverter fault, Charger fault, Static switch fault,
//   Battery voltage low, Battery end of discharge, Battery disconnected, Battery
//   over temperature, Battery test failed, Battery discharging, DC bus over voltage,
//   DC bus under voltage, Rectifier over temperature, Inverter over temperature,
//   Ambient over temperature, Fan fault, Emergency power off, Maintenance bypass
//   closed, Parallel communication fault, Parallel load sharing fault, Auxiliary
//   power fault, Input neutral lost, Input breaker open, Module 1 rectifier fault,
//   Module 1 inverter fault, Module 1 over temperature, Module 1 fan fault, Module 1
//   communication lost, Module 2 rectifier fault, Module 2 inverter fault, Module 2
//   over temperature, Module 2 fan fault, Module 2 communication lost, Module 3
//   rectifier fault, Module 3 inverter fault, Module 3 over temperature, Module 3
//   fan fault, Module 3 communication lost, Module 4 rectifier fault, Module 4
//   inverter fault, Module 4 over temperature, Module 4 fan fault, Module 4
//   communication lost, Module 5 rectifier fault, Module 5 inverter fault, Module 5
//   over temperature, Module 5 fan fault, Module 5 communication lost, Module 6
//   rectifier fault, Module 6 inverter fault, Module 6 over temperature, Module 6
//   fan fault, Module 6 communication lost, Module 7 rectifier fault, Module 7
//   inverter fault, Module 7 over temperature, Module 7 fan fault, Module 7
//   communication lost, Module 8 rectifier fault, Module 8 inverter fault, Module 8
//   over temperature, Module 8 fan fault, Module 8 communication lost, Module 9
//   rectifier fault, Module 9 inverter fault, Module 9 over temperature, Module 9
//   fan fault, Module 9 communication lost
// "43" status, cmd-128..cmd-143
//   (request no INFO, answer INFO 34 characters):
//   bytes from 15, every 2: Supply mode, Rectifier on, Inverter on, Charger state,
//   Static switch on bypass, Bypass available, Battery test running, Input breaker
//   closed, Output breaker closed, Bypass breaker closed, Maintenance bypass breaker
//   closed, Battery breaker closed, Parallel operation, Generator input, ECO mode
//   enabled, Remote control enabled
// "E2" ratings and settings, cmd-144..cmd-163
//   (request INFO "00", answer INFO 160 characters):
//   floats from 13, every 8: Rated capacity [kVA], Rated output voltage [V], Rated
//   output frequency [Hz], Rated input voltage [V], Rated battery voltage [V],
//   Battery capacity [Ah], Battery cells per string, Battery strings, Battery low
//   voltage limit [V], Battery end of discharge voltage [V], Float charge voltage
//   per cell [V], Boost charge voltage per cell [V], Charge current limit [A], Input
//   voltage high limit [V], Input voltage low limit [V], Bypass voltage high limit
//   [V], Bypass voltage low limit [V], Bypass frequency range [Hz], Overload warning
//   level [%], Ambient temperature high limit [C]
// "E3" identity and counters, cmd-164..cmd-173
//   (request no INFO, answer INFO 58 characters):
//   13 Serial number (text); 25 Software version (text); 29 Running hours [h]
//   (float); 37 Inverter running hours [h] (float); 45 Battery discharge count
//   (word); 49 Last discharge duration [min] (float); 57 Total discharge time [min]
//   (float); 65 Power modules installed (byte); 67 Power modules online (byte); 69
//   Parallel unit number (byte)
// "E7" battery string, cmd-174..cmd-183
//   (request INFO "0100", answer INFO 80 characters):
//   floats from 13, every 8: Battery string voltage [V], Battery string current [A],
//   Battery cell voltage max [V], Battery cell voltage min [V], Battery cell voltage
//   average [V], Battery temperature max [C], Battery temperature min [C], Battery
//   internal resistance max [mOhm], Battery state of health [%], Battery ripple
//   current [A]
//
// Supply mode: 0 inverter, 1 bypass, 2 battery. Battery state: 0 float charge,
// 1 boost charge, 2 discharging. Charger state: 0 off, 1 float, 2 boost.
//
// A request must carry the INFO of its CID2, else RTN "06"; another CID2 gets
// RTN "04". Measured values wander by up to 0.4 % from answer to answer and the
// running hours grow with every answer (NxrStateOf(address, step) is exactly
// what answer number `step` of a unit reports). The state follows the address:
// divisible by 6: on battery (input and bypass gone, their alarms, battery
// discharging); by 7 and not 6: on bypass (inverter fault); by 4: boost charge;
// by 5: power module 3 down (fan fault, link lost). The ambient temperature
// rises with the address (over temperature from address 19); the rated
// capacity is 20 kVA * (1 + (address-1) % 5).
#pragma once
#include <string>
#include <vector>

#include "sim/models/UpsGroupModel.h"

namespace varnex::sim {

// One field of an answer, in signal order: its name and unit as the command
// table shows them, how it is written, and its value.
struct NxrField {
    using Kind = UpsEncoding;
    static constexpr Kind kFloat = UpsEncoding::kFloat;
    static constexpr Kind kByte = UpsEncoding::kByte;
    static constexpr Kind kWord = UpsEncoding::kWord;
    static constexpr Kind kText = UpsEncoding::kText;

    std::string name;
    std::string unit;
    Kind kind;
    double value;      // kFloat, kByte, kWord
    std::string text;  // kText: the characters sent as they are

    int Length() const;        // characters in INFO
    const char* Type() const;  // the decoder that reads it back
    std::string Hex() const;   // the characters in INFO
};

// What the unit at `address` measures at its `step`-th answer.
struct NxrState {
    enum Mode { kInverter, kBypass, kBattery };
    Mode mode = kInverter;
    double inputV[3] = {}, bypassV[3] = {}, outputV[3] = {};
    double inputHz = 0, bypassHz = 0, outputHz = 0;
    double loadPct[3] = {}, outputA[3] = {}, activeKw[3] = {}, apparentKva[3] = {};
    double powerFactor[3] = {}, inputA[3] = {};
    double ratedKva = 0;
    int cells = 0, strings = 0, batteryState = 0;
    double batteryV = 0, batteryA = 0, capacityPct = 0, remainingMin = 0;
    double batteryC = 0, ambientC = 0, rectifierC = 0, inverterC = 0, busV = 0;
    double batteryAh = 0;
    int modules = 0, modulesOnline = 0, discharges = 0;
    double runHours = 0;
};
// A supply other than kAsAddressSays puts the unit on battery, its capacity at
// 80 % (kOnBattery) or 20 %, battery voltage low (kLowBattery).
NxrState NxrStateOf(int address, int step, UpsSupply supply = UpsSupply::kAsAddressSays);

// Any thread may call it (see UpsGroupModel).
class UpsNxrModel : public UpsGroupModel {
public:
    static constexpr const char* kAnalog = "41";
    static constexpr const char* kOutput = "E1";
    static constexpr const char* kAlarms = "44";
    static constexpr const char* kStatus = "43";
    static constexpr const char* kRatings = "E2";
    static constexpr const char* kIdentity = "E3";
    static constexpr const char* kBattery = "E7";

    UpsNxrModel();

    // The fields of the answer to `cid2`, in signal order (empty for a CID2
    // the unit does not know).
    static std::vector<NxrField> FieldsOf(const std::string& cid2, int address, int step,
                                          UpsSupply supply = UpsSupply::kAsAddressSays);
    // What INFO holds before the fields ("00" DATAFLAG, or nothing).
    static std::string PrefixOf(const std::string& cid2);
    // The INFO a request of `cid2` must carry.
    static std::string RequestInfoOf(const std::string& cid2);
    // The signal of the command table that the first field belongs to; 0 for
    // an unknown CID2.
    static int FirstSignalOf(const std::string& cid2);
    // The whole INFO of an answer.
    static std::string InfoOf(const std::string& cid2, int address, int step,
                              UpsSupply supply = UpsSupply::kAsAddressSays);

    // How many answers the unit at `address` has given so far.
    int Steps(int address) const { return UpsGroupModel::Steps(0, address); }

    std::string Info(int group, int address, int step) const override;
};

}  // namespace varnex::sim
