#include "sim/models/SdaIiModel.h"

#include "codec/Hex.h"
#include "codec/SdaFrame.h"

namespace varnex::sim {
namespace {

constexpr char kAck = 0x06;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Two hexadecimal digits at `at`, or -1.
int HexPairAt(const std::string& text, size_t at) {
    if (at + 1 >= text.size() || !IsHexDigit(text[at]) || !IsHexDigit(text[at + 1])) return -1;
    return HexValue(text[at]) * 16 + HexValue(text[at + 1]);
}

std::string Hex2(int value) {
    std::string text;
    text += HexDigit(value >> 4);
    text += HexDigit(value);
    return text;
}

std::string Hex4(int value) { return Hex2(value >> 8) + Hex2(value); }

// STX, the body, its sum check (spoiled on demand), ETX.
std::string Framed(const std::string& body, bool badChecksum) {
    char sum[2];
    SdaSumText(body.data(), static_cast<int>(body.size()), sum);
    if (badChecksum) sum[1] = HexDigit(HexValue(sum[1]) + 1);
    std::string frame(1, kSdaStx);
    frame += body;
    frame.append(sum, 2);
    frame += kSdaEtx;
    return frame;
}

bool Serves(int address) {
    return address >= SdaIiModel::kFirstAddress && address <= SdaIiModel::kLastAddress;
}

}  // namespace

int SdaReadings::Function(int funid) const {
    switch (funid) {
        case 1: return supplyTemperature;
        case 2: return supplyHumidity;
        case 3: return temperatureSetPoint;
        case 4: return humiditySetPoint;
        case 5: return fanSpeed;
        case 6: return coolingDemand;
        default: return -1;
    }
}

SdaReadings SdaReadingsOf(int address, bool on) {
    SdaReadings r;
    r.returnTemperature = address % 5 == 0 ? 30 : 22 + address % 5;
    r.returnHumidity = 45 + address;
    r.temperatureSetPoint = 22 + address % 3;
    r.humiditySetPoint = 50;

    if (address % 5 == 0) r.alarms1 |= 0x01;   // high return-air temperature
    if (address == 11) r.alarms1 |= 0x10;      // compressor 1 high pressure
    if (address % 8 == 0) r.alarms2 |= 0x20;   // filter clogged
    if (address == 17) r.alarms2 |= 0x40;      // water under the floor
    if (address == 19) r.alarms3 |= 0x08;      // return-air sensor fault
    if (r.alarms1 != 0 || r.alarms2 != 0 || r.alarms3 != 0) r.alarms3 |= 0x80;

    if (!on) {
        r.supplyTemperature = r.returnTemperature;
        r.supplyHumidity = r.returnHumidity;
        return r;
    }
    r.supplyTemperature = r.returnTemperature - 8;
    r.supplyHumidity = r.returnHumidity + 10;
    r.fanSpeed = 60 + address;
    r.coolingDemand = 10 * (address % 10);
    r.runStates = 0x01 | 0x02 | 0x04;           // running, fan, compressor 1
    if (address % 2 == 0) r.runStates |= 0x08;  // compressor 2
    if (address % 4 == 3) r.runStates |= 0x10;  // heater 1
    if (address % 3 == 0) r.runStates |= 0x40;  // humidifier
    if (address % 7 == 0) r.runStates |= 0x80;  // dehumidifying
    return r;
}

RequestFraming SdaIiModel::Framing() const {
    RequestFraming framing;
    framing.startByte = kSdaStx;
    framing.startRestarts = true;
    framing.endByte = kSdaEtx;
    framing.maxLength = 16;
    return framing;
}

std::string SdaIiModel::StatusAnswer(int address, bool on) {
    const SdaReadings r = SdaReadingsOf(address, on);
    std::string body = "L" + Hex2(address) + Hex4(r.returnTemperature) + Hex4(r.returnHumidity) +
                       Hex2(r.runStates) + Hex2(r.alarms1) + Hex2(r.alarms2) + Hex2(r.alarms3) + "00";
    return Framed(body, false);
}

std::string SdaIiModel::FunctionAnswer(int address, int funid, bool on) {
    const int value = SdaReadingsOf(address, on).Function(funid);
    if (value < 0) return std::string();
    return Framed("R" + Hex2(address) + Hex2(funid) + Hex4(value), false);
}

bool SdaIiModel::IsOn(int address) const {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return !Serves(address) || !m_bOff[address];
}

int SdaIiModel::SetsTaken() const {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_nSets;
}

int SdaIiModel::AddressOf(const std::string& request) const {
    return request.size() >= 5 ? HexPairAt(request, 2) : -1;
}

std::string SdaIiModel::Answer(const std::string& request, const Faults& faults) {
    if (request.size() < 5 || request.front() != kSdaStx || request.back() != kSdaEtx)
        return std::string();
    const int address = HexPairAt(request, 2);
    if (!Serves(address)) return std::string();
    const char letter = request[1];
    const bool on = IsOn(address);

    if (letter == 'L' && request.size() == 5) {
        std::string answer = StatusAnswer(address, on);
        return faults.badChecksum ? Framed(answer.substr(1, answer.size() - 4), true) : answer;
    }
    if (letter == 'R' && request.size() == 7) {
        const int funid = HexPairAt(request, 4);
        std::string answer = funid >= 0 ? FunctionAnswer(address, funid, on) : std::string();
        if (answer.empty() || !faults.badChecksum) return answer;
        return Framed(answer.substr(1, answer.size() - 4), true);
    }
    if ((letter == 'O' || letter == 'F') && request.size() == 5) {
        {
            std::lock_guard<std::mutex> hold(m_stateLock);
            m_bOff[address] = letter == 'F';
            ++m_nSets;
        }
        std::string reply(1, kSdaStx);
        reply += letter;
        reply += request.substr(2, 2);
        reply += kAck;
        reply += kSdaEtx;
        return reply;
    }
    return std::string();
}

}  // namespace varnex::sim
