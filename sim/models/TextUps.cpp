/*
 * Computes a simulated UPS's readings from its address and poll number and prints them as text
 * lines. TextUpsStatusOf keeps no state, so equal arguments give equal values and a test can
 * predict them. The line functions format a filled TextUpsStatus through Fixed, whose padding
 * holds the fields at their positions. The identity line needs the address alone.
 */
#include "sim/models/TextUps.h"

#include <cmath>
#include <cstdio>

namespace varnex::sim {

// The width includes the decimal point: 31 with width 3 and no decimals gives "031". It is a
// minimum, so a larger number makes the line longer and shifts the fields behind it.
std::string Fixed(double value, int width, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*.*f", width, decimals, value);
    return text;
}

TextUpsStatus TextUpsStatusOf(int address, int poll, UpsSupply supply) {
    TextUpsStatus s;
    // Negative arguments count as 0, because % of a negative number could be negative and push the
    // values out of their ranges.
    const int a = address < 0 ? 0 : address;
    const int p = poll < 0 ? 0 : poll;
    // A given supply overrides the address. Battery wins over bypass: address 35 is divisible by
    // both 7 and 5 and runs on battery.
    const bool onBattery = supply != UpsSupply::kAsAddressSays || a % 7 == 0;
    const bool onBypass = !onBattery && a % 5 == 0;

    s.inputVoltage = onBattery ? 0.0 : 220.0 + 0.5 * (a % 5) + 0.1 * (p % 4);
    s.faultVoltage = onBattery ? 140.0 : 0.0;
    s.outputVoltage = 219.5 + 0.1 * (p % 3);
    s.load = 20 + a % 20 + p % 3;
    s.frequency = 50.0 + 0.1 * (p % 2);
    s.cellVoltage = onBattery ? 2.05 - 0.01 * (p % 5) : 2.25 + 0.01 * (a % 3);
    s.temperature = 28.0 + 0.5 * (a % 4) + 0.1 * (p % 2);
    s.bits[0] = onBattery;
    // When the address decides, a unit on battery reports battery low at every fifth poll (4, 9,
    // ...), just when cellVoltage is at its lowest, 2.05 - 0.04 = 2.01.
    s.bits[1] = supply == UpsSupply::kAsAddressSays ? onBattery && p % 5 == 4 : supply == UpsSupply::kLowBattery;
    s.bits[2] = onBypass;
    s.bits[4] = 0;
    s.bits[7] = onBattery;

    s.ratedVoltage = 220.0;
    s.ratedCurrent = 10 * (1 + a % 5);
    s.ratedBattery = 48.0;
    s.ratedFrequency = 50.0;

    s.cells = 24;
    // Rounded to the one decimal the lines print: 2.26 * 24 = 54.24 becomes 54.2.
    s.batteryVoltage = std::round(s.cellVoltage * s.cells * 10.0) / 10.0;
    s.charge = supply == UpsSupply::kLowBattery ? 15 : onBattery ? 90 - p % 10 : 100;
    // Falls with the charge over ten polls and then starts again: address 7 at poll 3 has 30 + 7 -
    // 3 = 34.
    s.minutesLeft = 30 + a + (onBattery ? -(p % 10) : 0);

    // load is a percentage of ratedCurrent. Address 1 at poll 0 has load 21 and rated current 20,
    // so 420 / 100 = 4.2; power is then 219.5 * 4.2 * 0.8, rounded to 738. Power uses the rounded
    // current, so it agrees with the printed one.
    s.outputCurrent = std::round(s.load * s.ratedCurrent) / 100.0;
    s.outputCurrent = std::round(s.outputCurrent * 10.0) / 10.0;
    s.power = static_cast<int>(std::lround(s.outputVoltage * s.outputCurrent * 0.8));
    return s;
}

std::string TextUpsStatusLine(const TextUpsStatus& s) {
    std::string bits;
    for (int bit : s.bits) bits += bit ? '1' : '0';
    return "(" + Fixed(s.inputVoltage, 5, 1) + " " + Fixed(s.faultVoltage, 5, 1) + " " +
           Fixed(s.outputVoltage, 5, 1) + " " + Fixed(s.load, 3, 0) + " " +
           Fixed(s.frequency, 4, 1) + " " + Fixed(s.cellVoltage, 4, 2) + " " +
           Fixed(s.temperature, 4, 1) + " " + bits + "\r";
}

std::string TextUpsBroadcastLine(const TextUpsStatus& s) {
    std::string bits;
    for (int bit : s.bits) bits += bit ? '1' : '0';
    return "(" + Fixed(s.inputVoltage, 5, 1) + " " + Fixed(s.outputVoltage, 5, 1) + " " +
           Fixed(s.load, 3, 0) + " " + Fixed(s.frequency, 4, 1) + " " + Fixed(s.cellVoltage, 4, 2) +
           " " + Fixed(s.temperature, 4, 1) + " " + bits + " " + Fixed(s.batteryVoltage, 5, 1) + " " +
           Fixed(s.charge, 3, 0) + " " + Fixed(s.minutesLeft, 4, 0) + " " +
           Fixed(s.outputCurrent, 4, 1) + " " + Fixed(s.power, 4, 0) + " " +
           Fixed(s.ratedVoltage, 5, 1) + " " + Fixed(s.ratedFrequency, 4, 1) + "\r";
}

std::string TextUpsRatingLine(const TextUpsStatus& s) {
    return "#" + Fixed(s.ratedVoltage, 5, 1) + " " + Fixed(s.ratedCurrent, 3, 0) + " " +
           Fixed(s.ratedBattery, 5, 1) + " " + Fixed(s.ratedFrequency, 4, 1) + "\r";
}

std::string TextUpsBatteryLine(const TextUpsStatus& s) {
    return "(" + Fixed(s.batteryVoltage, 5, 1) + " " + Fixed(s.charge, 3, 0) + " " +
           Fixed(s.minutesLeft, 4, 0) + " " + Fixed(s.cells, 2, 0) + "\r";
}

std::string TextUpsOutputLine(const TextUpsStatus& s) {
    return "(" + Fixed(s.outputVoltage, 5, 1) + " " + Fixed(s.outputCurrent, 4, 1) + " " +
           Fixed(s.load, 3, 0) + " " + Fixed(s.power, 4, 0) + "\r";
}

std::string TextUpsIdentityLine(int address) {
    char model[16];
    // Left-aligned and filled with spaces to ten characters, which keeps the version at position
    // 28: address 2 gives "TL-3000" and three spaces.
    std::snprintf(model, sizeof model, "%-10s", ("TL-" + std::to_string(1000 * (1 + address % 5))).c_str());
    return std::string("#") + "VARNEX-SIM     " + " " + model + " " + "V1.07     " + "\r";
}

}  // namespace varnex::sim
