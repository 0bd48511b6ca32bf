#include "sim/models/EmersonCmModel.h"

#include "codec/EmersonFrame.h"
#include "codec/Hex.h"

namespace varnex::sim {
namespace {

bool Serves(int address) {
    return address >= EmersonCmModel::kFirstAddress && address <= EmersonCmModel::kLastAddress;
}

unsigned char Bcd(int value) { return static_cast<unsigned char>(((value / 10) % 10) << 4 | (value % 10)); }

// A value of 0 to 9999 as two BCD bytes at `at`.
void PutBcd(std::string* block, size_t at, int value) {
    (*block)[at] = static_cast<char>(Bcd(value / 100));
    (*block)[at + 1] = static_cast<char>(Bcd(value % 100));
}

int AddressOfByte(unsigned char byte) { return ((byte ^ 0xF0) & 0xFF) + 1; }

}  // namespace

EmersonReadings EmersonReadingsOf(int address, bool on, bool reset) {
    EmersonReadings r;
    r.temperatureSetPoint = 20 + address % 6;
    r.humiditySetPoint = 44 + 2 * (address % 5);
    r.returnTemperature = 220 + 5 * address;
    r.returnHumidity = 450 + 7 * address;
    r.supplyTemperature = on ? r.returnTemperature - 80 : r.returnTemperature;

    if (r.returnTemperature > 300) r.alarms1 |= 0x01;  // high return-air temperature
    if (address == 11 && !reset) r.alarms1 |= 0x10;    // compressor high pressure, latched
    if (address == 13) r.alarms2 |= 0x02;              // water under the floor
    if (address % 8 == 0) r.alarms2 |= 0x04;           // filter clogged

    if (on) {
        r.runStates = 0x01 | 0x02 | 0x04;           // unit on, fan, compressor 1
        if (address % 2 == 0) r.runStates |= 0x08;  // compressor 2
        if (address % 4 == 3) r.runStates |= 0x10;  // heater 1
        if (address % 3 == 0) r.runStates |= 0x40;  // humidifier
        if (address % 7 == 0) r.runStates |= 0x80;  // dehumidifying
    }
    return r;
}

RequestFraming EmersonCmModel::Framing() const {
    RequestFraming framing;
    framing.fixedLength = kEmersonRequestLength;
    framing.sumChecked = true;
    return framing;
}

std::string EmersonCmModel::DataAnswer(int address, int function, const EmersonReadings& r) {
    std::string answer(kEmersonAnswerLength, '\0');
    answer[0] = static_cast<char>(EmersonAddressByte(address));
    answer[1] = static_cast<char>(kEmersonData);
    answer[2] = static_cast<char>(function);
    if (function == kOperating) {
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
    answer[kEmersonAnswerLength - 1] = static_cast<char>(
        EmersonSum(reinterpret_cast<const unsigned char*>(answer.data()), kEmersonAnswerLength - 1));
    return answer;
}

bool EmersonCmModel::IsOn(int address) const {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return !Serves(address) || !m_bOff[address];
}

int EmersonCmModel::ControlsTaken() const {
    std::lock_guard<std::mutex> hold(m_stateLock);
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
    EmersonReadings readings;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        readings = EmersonReadingsOf(address, !m_bOff[address], m_bReset[address]);
    }
    std::string answer = DataAnswer(address, function, readings);
    if (!answer.empty() && faults.badChecksum) answer.back() = static_cast<char>(answer.back() + 1);
    return answer;
}

std::string EmersonCmModel::Control(int address, int function, const Faults& faults) {
    const bool known = function == kUnitOn || function == kUnitOff || function == kAlarmReset;
    unsigned char status = known ? kEmersonAck : kEmersonNak;
    if (faults.rtn.size() == 2)
        status = static_cast<unsigned char>(HexValue(faults.rtn[0]) * 16 + HexValue(faults.rtn[1]));
    if (status == kEmersonAck) {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (function == kUnitOn) m_bOff[address] = false;
        if (function == kUnitOff) m_bOff[address] = true;
        if (function == kAlarmReset) m_bReset[address] = true;
        ++m_nControls;
    }
    std::string reply(1, static_cast<char>(EmersonAddressByte(address)));
    reply += static_cast<char>(status);
    return reply;
}

}  // namespace varnex::sim
