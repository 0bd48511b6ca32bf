// What a simulated text-line UPS measures, and the text lines it reports it
// in. The values depend on the unit's address and move a little from poll to
// poll, so tests can compute what a unit says at its n-th poll.
//
// Lines (positions count from 0; numbers are fixed-width, zero-padded):
//
// "Q1" status  "(220.3 000.0 219.6 031 50.0 2.26 28.5 00000001" CR
//   1 input voltage V   7 input fault voltage V   13 output voltage V
//   19 load %   23 output frequency Hz   28 battery voltage per cell V
//   33 temperature C   38..45 status bits, "1" on: 38 utility failed,
//   39 battery low, 40 bypass active, 41 UPS failed, 42 standby UPS,
//   43 test in progress, 44 shutdown active, 45 beeper on
// "QF" rating  "#220.0 020 048.0 50.0" CR
//   1 rated voltage V   7 rated current A   11 rated battery voltage V
//   17 rated frequency Hz
// "QB" battery "(054.2 100 0046 24" CR
//   1 battery voltage V   7 charge %   11 backup time left, min   16 cells
// "QL" output  "(219.6 06.2 031 1089" CR
//   1 output voltage V   7 output current A   12 load %   16 active power W
// "QI" identity "#VARNEX-SIM      TL-3000    V1.07     " CR
//   1 maker (15)   17 model (10)   28 firmware version (10)
// The status line a unit that talks by itself sends (77 characters):
//       "(220.1 219.5 021 50.0 2.26 28.5 00000000 054.2 100 0031 02.1 0369 220.0 50.0" CR
//   1 input voltage   7 output voltage   13 load   17 output frequency
//   22 battery voltage per cell   27 temperature   32..39 the eight status bits
//   41 battery voltage   47 charge   51 backup time left   56 output current
//   61 active power   66 rated voltage   72 rated frequency
//
// Units whose address is divisible by 7 run on battery (utility failed,
// beeper on, charge falling); by 5 (and not 7) on bypass.
#pragma once
#include <string>

#include "sim/Faults.h"

namespace varnex::sim {

struct TextUpsStatus {
    double inputVoltage = 0, faultVoltage = 0, outputVoltage = 0;
    int load = 0;
    double frequency = 0, cellVoltage = 0, temperature = 0;
    int bits[8] = {};  // utility failed, battery low, bypass, failed, standby, test, shutdown, beeper

    double ratedVoltage = 0;
    int ratedCurrent = 0;
    double ratedBattery = 0, ratedFrequency = 0;

    double batteryVoltage = 0;
    int charge = 0, minutesLeft = 0, cells = 0;

    double outputCurrent = 0;
    int power = 0;
};

// The unit at `address` at its poll number `poll` (0 for the first). A
// supply other than kAsAddressSays puts it on battery, battery low only with
// kLowBattery (charge 15 %).
TextUpsStatus TextUpsStatusOf(int address, int poll, UpsSupply supply = UpsSupply::kAsAddressSays);

std::string TextUpsStatusLine(const TextUpsStatus& s);    // "Q1"
std::string TextUpsRatingLine(const TextUpsStatus& s);    // "QF"
std::string TextUpsBatteryLine(const TextUpsStatus& s);   // "QB"
std::string TextUpsOutputLine(const TextUpsStatus& s);    // "QL"
std::string TextUpsIdentityLine(int address);             // "QI"
std::string TextUpsBroadcastLine(const TextUpsStatus& s);  // sent unprompted

// A number as the lines print it: `width` characters, zero-padded, `decimals` places.
std::string Fixed(double value, int width, int decimals);

}  // namespace varnex::sim
