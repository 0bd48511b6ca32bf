/*
 * Serves a fixed-length binary bus by converting AirReadings into scaled integers and packing them
 * into summed blocks. Answer recovers the address from the first byte, drops units outside the
 * served range, then sends control requests to Control and data requests through ReadingsOf and
 * DataAnswer. Control acts on the shared AirUnits, so later data answers draw on the same units.
 * Only the control counter has its own lock here.
 */
#include "sim/models/EmersonCmModel.h"

#include <cmath>

#include "codec/EmersonFrame.h"
#include "codec/Hex.h"

namespace varnex::sim {
namespace {

bool Serves(int address) { return address >= 1 && address <= AirUnits::kUnits; }

// One decimal digit per half byte: 35 becomes 0x35. Hundreds are dropped, so PutBcd splits the
// value first.
unsigned char Bcd(int value) { return static_cast<unsigned char>(((value / 10) % 10) << 4 | (value % 10)); }

// A value of 0 to 9999 as two BCD bytes at `at`.
void PutBcd(std::string* block, size_t at, int value) {
    // The format has no sign, so temperatures below zero are sent as 0.
    if (value < 0) value = 0;
    (*block)[at] = static_cast<char>(Bcd(value / 100));
    (*block)[at + 1] = static_cast<char>(Bcd(value % 100));
}

// Undoes the address coding: 0xF0 gives 1 and 0xE3 gives 20. Other bytes can give up to 256, hence
// the Serves check in Answer.
int AddressOfByte(unsigned char byte) { return ((byte ^ 0xF0) & 0xFF) + 1; }

int Rounded(float value) { return static_cast<int>(std::lround(value)); }

// The settings byte holds 17 to 32 C and 42 to 72 %RH.
int Clamped(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

EmersonReadings EmersonReadingsOf(const AirReadings& a) {
    EmersonReadings r;
    r.temperatureSetPoint = Clamped(Rounded(a.tempSet), 17, 32);
    // The wire carries humidity in steps of 2, so an odd set point drops to the even one below: 55
    // becomes 54. Both clamps leave 16 steps, which just fit four bits.
    r.humiditySetPoint = Clamped(Rounded(a.humSet), 42, 72) & ~1;
    r.returnTemperature = Rounded(a.returnTemp * 10.0f);
    r.returnHumidity = Rounded(a.returnHum * 10.0f);
    r.supplyTemperature = Rounded(a.supplyTemp * 10.0f);
    // Bits 3 and 5, the second compressor and second heater, stay 0.
    r.runStates = (a.on ? 0x01 : 0) | (a.fan ? 0x02 : 0) | (a.compressor ? 0x04 : 0) |
                  (a.heater ? 0x10 : 0) | (a.humidifier ? 0x40 : 0) | (a.dehumidifying ? 0x80 : 0);
    r.alarms1 = (a.highTemp ? 0x01 : 0) | (a.lowTemp ? 0x02 : 0) | (a.highHum ? 0x04 : 0) |
                (a.lowHum ? 0x08 : 0);
    r.alarms2 = (a.waterLeak ? 0x02 : 0) | (a.filter ? 0x04 : 0);
    return r;
}

RequestFraming EmersonCmModel::Framing() const {
    RequestFraming framing;
    framing.fixedLength = kEmersonRequestLength;
    // The sum is checked during framing, so Answer does not test it again.
    framing.sumChecked = true;
    return framing;
}

std::string EmersonCmModel::DataAnswer(int address, int function, const EmersonReadings& r) {
    // Zero filling matters: bytes that a block does not set go out as 0 and count as such in the
    // sum.
    std::string answer(kEmersonAnswerLength, '\0');
    answer[0] = static_cast<char>(EmersonAddressByte(address));
    answer[1] = static_cast<char>(kEmersonData);
    answer[2] = static_cast<char>(function);
    if (function == kOperating) {
        // Set points of 24 C and 54 %RH give 7 and 6, packed as 0x76.
        answer[3] = static_cast<char>(((r.temperatureSetPoint - 17) & 0x0F) << 4 |
                                      (((r.humiditySetPoint - 42) / 2) & 0x0F));
        answer[4] = static_cast<char>(r.runStates);
        PutBcd(&answer, 5, r.returnTemperature);
        PutBcd(&answer, 7, r.returnHumidity);
        PutBcd(&answer, 9, r.supplyTemperature);
    } else if (function == kAlarms) {
        answer[3] = static_cast<char>(r.alarms1);
        answer[4] = static_cast<char>(r.alarms2);
    } else {
        return std::string();
    }
    // Must come last, since it sums all the bytes before it.
    answer[kEmersonAnswerLength - 1] = static_cast<char>(
        EmersonSum(reinterpret_cast<const unsigned char*>(answer.data()), kEmersonAnswerLength - 1));
    return answer;
}

int EmersonCmModel::ControlsTaken() const {
    std::lock_guard<std::mutex> hold(m_countLock);
    return m_nControls;
}

int EmersonCmModel::AddressOf(const std::string& request) const {
    return request.size() == kEmersonRequestLength
               ? AddressOfByte(static_cast<unsigned char>(request[0]))
               : -1;
}

std::string EmersonCmModel::Answer(const std::string& request, const Faults& faults) {
    if (request.size() != kEmersonRequestLength) return std::string();
    const int address = AddressOf(request);
    if (!Serves(address)) return std::string();
    const unsigned char type = static_cast<unsigned char>(request[1]);
    const int function = static_cast<unsigned char>(request[3]);

    if (type == kEmersonControl) return Control(address, function, faults);
    if (type != kEmersonData) return std::string();
    std::string answer = DataAnswer(address, function, ReadingsOf(address));
    // Adding one makes the sum wrong by exactly one, modulo 256. The empty test comes first
    // because back() needs at least one byte.
    if (!answer.empty() && faults.badChecksum) answer.back() = static_cast<char>(answer.back() + 1);
    return answer;
}

std::string EmersonCmModel::Control(int address, int function, const Faults& faults) {
    const bool known = function == kUnitOn || function == kUnitOff || function == kAlarmReset;
    unsigned char status = known ? kEmersonAck : kEmersonNak;
    // An injected status replaces the unit's own before the command is decided on, so anything but
    // ACK also stops the command.
    if (faults.rtn.size() == 2)
        status = static_cast<unsigned char>(HexValue(faults.rtn[0]) * 16 + HexValue(faults.rtn[1]));
    // Testing known as well keeps an injected ACK from running a Function the unit lacks.
    if (status == kEmersonAck && known) {
        // An alarm reset sends no command but still counts as taken.
        if (function != kAlarmReset) m_units.Command(address, function == kUnitOn ? "10" : "1F");
        std::lock_guard<std::mutex> hold(m_countLock);
        ++m_nControls;
    }
    std::string reply(1, static_cast<char>(EmersonAddressByte(address)));
    reply += static_cast<char>(status);
    return reply;
}

}  // namespace varnex::sim
