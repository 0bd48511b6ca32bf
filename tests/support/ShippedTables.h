// The shipped command tables of the air-conditioners and of the second
// battery monitor, with what each signal must read from the simulated unit:
// shared by the table tests and the end-to-end tests.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/CommandTable.h"
#include "codec/YdtFrame.h"
#include "sim/models/AirUnit.h"
#include "sim/models/BatteryAdu2000Model.h"
#include "sim/models/DaikinModel.h"
#include "sim/models/DataMate3000Model.h"
#include "sim/models/M84c5zModel.h"
#include "support/ShippedTable.h"
#include "support/YdtText.h"

namespace varnex::test {

// Six decimals, so 23.5 becomes "23.500000". Even the largest float, 39 digits before the point,
// fits the 64 characters.
inline std::string FloatText(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
    return text;
}
inline std::string IntText(int v) { return std::to_string(v); }
// Bits first..first+count-1 of `bits`, lowest first, as digits.
inline std::string BitDigits(int bits, int first, int count) {
    std::string text;
    // Bit `first` becomes the leftmost digit: bits 6 (binary 110), first 0, count 5 gives "01100",
    // the reverse of the usual way to write a binary number.
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + ((bits >> (first + i)) & 1));
    return text;
}

// One row per table, used in a chain: `entry` reads section cmd-n, `request` turns that entry into
// the frame to expect on the line, and `expected` gives the text the signal must yield. The model
// passed to `expected` must come from the same row's `makeModel`, since the rows cast it to their
// own model type.
struct ShippedTable {
    const char* name;
    int readSignals;  // cmd-1 .. cmd-readSignals are read signals
    int setSignal;    // the set command's signal, 0 for none
    std::function<std::unique_ptr<sim::DeviceModel>()> makeModel;
    // The section as the driver reads it.
    std::function<CommandEntry(int n)> entry;
    // The request the driver sends for a section.
    std::function<std::string(int address, const CommandEntry& entry)> request;
    // Whether the driver decodes the signal with the section's bit range.
    std::function<bool(int n)> usesBits;
    // What the signal must read at the address.
    std::function<std::string(sim::DeviceModel& model, int address, int n)> expected;
};

// Reads section "cmd-n" of the table in the source tree with the bit-range reader; n = 5 asks for
// "cmd-5". The rows whose `usesBits` can be true all read their sections this way.
inline CommandEntry BitEntry(const char* table, int n) {
    CommandEntry entry;
    ReadBitCommandEntry(SourceRoot().c_str(), table, ("cmd-" + std::to_string(n)).c_str(), &entry);
    return entry;
}

// Same lookup with the plain reader, for the table whose `usesBits` is false for every signal.
inline CommandEntry PlainEntry(const char* table, int n) {
    CommandEntry entry;
    ReadCommandEntry(SourceRoot().c_str(), table, ("cmd-" + std::to_string(n)).c_str(), &entry);
    return entry;
}

// Puts the arguments in the order YdtRequest wants, which takes cid1 before the address. An empty
// `info` gives a frame without INFO.
inline std::string RequestText(const char* ver, const char* cid1, int address, const char* cid2,
                               const char* info) {
    return YdtRequest(ver, cid1, address, cid2, info);
}

template <class Model>
const sim::AirUnits& UnitsOf(sim::DeviceModel& model) {
    // The cast is unchecked: Model must be the type the row's `makeModel` created, or the
    // behaviour is undefined.
    return static_cast<Model&>(model).Units();
}

inline std::string DaikinExpected(const sim::AirReadings& r, int n) {
    switch (n) {
        // Five state bits as one text, whereas signal 8 gives the whole alarm mask as a decimal
        // number: with bits 0 and 2 set it reads "5", not "10100".
        case 1: return BitDigits(r.StateBits(), 0, 5);
        case 2: return FloatText(r.returnTemp);
        case 3: return FloatText(r.returnHum);
        case 4: return FloatText(r.supplyTemp);
        case 5: return FloatText(r.supplyHum);
        case 6: return FloatText(r.tempSet);
        case 7: return FloatText(r.humSet);
        case 8: return IntText(r.ClimateAlarmBits());
        // No reading formats to "?", so a signal number outside the table shows up as a mismatch.
        default: return "?";
    }
}

inline std::string DataMateExpected(const sim::AirReadings& r, int n) {
    // Only bit 0 can be set, so signal 34 follows the leak, 35 to 38 read "0", and 43 reads
    // "10000" or "00000".
    const int room = r.waterLeak ? 1 : 0;
    // The order is the signal order: index 0 is cmd-1 and index 9 is cmd-10. Moving an entry
    // changes what a signal is expected to read.
    const float floats[] = {r.returnTemp, r.returnHum, r.supplyTemp, r.supplyHum, r.tempSet,
                            r.humSet, r.tempBand, r.humBand, r.highTempLimit, r.lowTempLimit};
    const int words[] = {r.unitHours, r.fanHours, r.compressorHours, r.heaterHours,
                         r.humidifierHours, r.compressorStarts};
    if (n >= 1 && n <= 10) return FloatText(floats[n - 1]);
    if (n >= 11 && n <= 16) return IntText(words[n - 11]);
    // One bit per signal: cmd-19 takes bit 2. Signals 40 to 43 repeat the four groups 17-21,
    // 24-28, 29-33 and 34-38 as five-digit texts, so a group and its single signals must agree.
    if (n >= 17 && n <= 21) return BitDigits(r.StateBits(), n - 17, 1);
    if (n == 22) return IntText(r.dehumidifying ? 1 : 0);
    if (n == 23) return IntText(r.remote ? 1 : 0);
    if (n >= 24 && n <= 28) return BitDigits(r.ClimateAlarmBits(), n - 24, 1);
    if (n >= 29 && n <= 33) return "0";
    if (n >= 34 && n <= 38) return BitDigits(room, n - 34, 1);
    switch (n) {
        case 39: return IntText(r.AnyAlarm() ? 1 : 0);
        case 40: return BitDigits(r.StateBits(), 0, 5);
        case 41: return BitDigits(r.ClimateAlarmBits(), 0, 5);
        case 42: return "00000";
        case 43: return BitDigits(room, 0, 5);
        default: return "?";
    }
}

inline std::string M84c5zExpected(const sim::AirReadings& r, int n) {
    const float analog[] = {r.returnTemp, r.returnHum, r.supplyTemp, r.supplyHum,
                            r.outdoorTemp, r.fanSpeed, r.suctionPressure, r.dischargePressure,
                            r.voltage, r.current, r.humidifierCurrent, r.heaterOutput};
    // Signals 4 to 8 are the single digits of the text signal 3 gives: with only alarm bit 1 set,
    // 3 reads "01000" and 5 reads "1".
    if (n >= 4 && n <= 8) return BitDigits(r.ClimateAlarmBits(), n - 4, 1);
    // Twelve values for cmd-17 to cmd-28, in the order of `analog`; cmd-21 takes index 4, the
    // outdoor temperature.
    if (n >= 17 && n <= 28) return FloatText(analog[n - 17]);
    switch (n) {
        case 1: return BitDigits(r.StateBits(), 0, 5);
        case 2: return IntText(r.dehumidifying ? 1 : 0);
        case 3: return BitDigits(r.ClimateAlarmBits(), 0, 5);
        case 9: return "00000";
        case 10: return IntText(r.waterLeak ? 1 : 0);
        case 11: case 12: return "0";
        case 13: return IntText(r.AnyAlarm() ? 1 : 0);
        case 14: return FloatText(r.tempSet);
        case 15: return FloatText(r.humSet);
        case 16: return FloatText(r.highTempLimit);
        default: return "?";
    }
}

// The readings follow from the address alone, so unlike the other tables no model is consulted.
inline std::string Battery2000Expected(int address, int n) {
    const sim::Battery2000Readings b = sim::Battery2000ReadingsOf(address);
    const int cells = sim::Battery2000Readings::kCells;
    const float analog[] = {b.stringVoltage, b.current, b.ambient, b.pilot, b.stateOfCharge,
                            b.remaining};
    const float limits[] = {b.cellHigh, b.cellLow, b.stringHigh, b.stringLow, b.ambientHigh,
                            b.currentHigh, b.capacity};
    const int alarms[] = {b.stringAlarm, b.currentAlarm, b.ambientAlarm, b.pilotAlarm};
    if (n >= 1 && n <= 6) return FloatText(analog[n - 1]);
    // The block starts are fixed and leave room for 20 cells: 7 + 20 = 27, 27 + 20 = 47 and 51 +
    // 20 = 71. With a larger kCells this test would also catch the first resistance signals,
    // because the first match wins.
    if (n >= 7 && n < 7 + cells) return FloatText(b.cellVoltage[n - 7]);
    if (n >= 27 && n < 27 + cells) return FloatText(b.cellResistance[n - 27]);
    if (n >= 47 && n <= 50) return IntText(alarms[n - 47]);
    if (n >= 51 && n < 51 + cells) return IntText(b.cellAlarm[n - 51]);
    if (n >= 73 && n <= 79) return FloatText(limits[n - 73]);
    switch (n) {
        case 71: return IntText(b.fuseAlarm);
        case 72: return IntText(b.linkAlarm);
        case 80: return IntText(cells);
        case 81: return IntText(b.state);
        case 82: return IntText(b.AnyAlarm() ? 1 : 0);
        default: return "?";
    }
}

inline const std::vector<ShippedTable>& ShippedTables() {
    // Built on the first call and shared by later ones. The lambdas capture nothing, so rows hold
    // no state between tests; each `makeModel` call gives a new model.
    static const std::vector<ShippedTable> tables = {
        {"daikin.ini", 8, 9, [] { return std::make_unique<sim::DaikinModel>(); },
         [](int n) { return BitEntry("daikin.ini", n); },
         [](int address, const CommandEntry& e) {
             // The table's command goes out as CID2 and INFO stays empty.
             return RequestText("20", "60", address, e.szSendCmd, "");
         },
         [](int n) { return n == 1; },
         [](sim::DeviceModel& m, int address, int n) {
             return DaikinExpected(UnitsOf<sim::DaikinModel>(m).ReadingsOf(address), n);
         }},
        {"dme3000.ini", 43, 44, [] { return std::make_unique<sim::DataMate3000Model>(); },
         [](int n) { return BitEntry("dme3000.ini", n); },
         [](int address, const CommandEntry& e) {
             return RequestText("21", "60", address, e.szSendCmd, "");
         },
         [](int n) { return n >= 17 && n <= 43; },
         [](sim::DeviceModel& m, int address, int n) {
             return DataMateExpected(UnitsOf<sim::DataMate3000Model>(m).ReadingsOf(address), n);
         }},
        {"m84c5z.ini", 28, 0, [] { return std::make_unique<sim::M84c5zModel>(); },
         [](int n) { return BitEntry("m84c5z.ini", n); },
         [](int address, const CommandEntry& e) {
             // As above, but with the fixed INFO "FF" in each request.
             return RequestText("20", "40", address, e.szSendCmd, "FF");
         },
         [](int n) { return n >= 1 && n <= 13; },
         [](sim::DeviceModel& m, int address, int n) {
             return M84c5zExpected(static_cast<sim::M84c5zModel&>(m).Units().ReadingsOf(address), n);
         }},
        {"Battery2000.ini", 82, 0, [] { return std::make_unique<sim::BatteryAdu2000Model>(); },
         [](int n) { return PlainEntry("Battery2000.ini", n); },
         [](int address, const CommandEntry& e) {
             // Here CID2 is fixed and the first two characters of the table's command become INFO.
             // The second is read only if the first is not the terminator, so an empty command
             // gives an empty INFO and nothing past its end is touched.
             char info[3] = {e.szSendCmd[0], e.szSendCmd[0] ? e.szSendCmd[1] : '\0', '\0'};
             return RequestText("20", "46", address, "41", info);
         },
         [](int) { return false; },
         [](sim::DeviceModel&, int address, int n) { return Battery2000Expected(address, n); }},
    };
    return tables;
}

}  // namespace varnex::test
