/*
 * Answers STX/ETX letter requests for simulated air-conditioning units. Answer checks the frame,
 * address and letter, then either builds a reading reply or passes a switching command to m_units,
 * the same AirUnits the readings come from. On the reading side, SdaReadingsOf turns AirReadings
 * into whole numbers and bit masks, the answer methods spell those as hex digits, and Framed adds
 * the sum check. An empty string means silence throughout. StatusAnswer and FunctionAnswer frame
 * with a good sum; a spoiled one is made afterwards in Answer.
 */
#include "sim/models/SdaIiModel.h"

#include <cmath>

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
    // The bound is written as at + 1 >= size rather than size - 1, which would wrap round for an
    // empty text. A valid pair is 0 to 255, so -1 cannot be mistaken for one.
    if (at + 1 >= text.size() || !IsHexDigit(text[at]) || !IsHexDigit(text[at + 1])) return -1;
    return HexValue(text[at]) * 16 + HexValue(text[at + 1]);
}

std::string Hex2(int value) {
    std::string text;
    text += HexDigit(value >> 4);
    text += HexDigit(value);
    return text;
}

// High byte first: 24 gives "00" from 24 >> 8 and "18" from 24 itself, so "0018".
std::string Hex4(int value) { return Hex2(value >> 8) + Hex2(value); }

// STX, the body, its sum check (spoiled on demand), ETX.
std::string Framed(const std::string& body, bool badChecksum) {
    // There is no room for a terminator, so the append below must give the length 2.
    char sum[2];
    SdaSumText(body.data(), static_cast<int>(body.size()), sum);
    // Just the last digit changes, 9 to A for example, so length and frame characters stay right
    // and the receiver can object to nothing but the sum.
    if (badChecksum) sum[1] = HexDigit(HexValue(sum[1]) + 1);
    std::string frame(1, kSdaStx);
    frame += body;
    frame.append(sum, 2);
    frame += kSdaEtx;
    return frame;
}

// Also turns away the -1 of HexPairAt, so Answer needs no separate test for bad address digits.
bool Serves(int address) { return address >= 1 && address <= AirUnits::kUnits; }

// Rounds to nearest, halves away from zero: 23.5 becomes 24, where a bare cast would give 23.
int Whole(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// Return air temperature and humidity have no number here; they travel in the status answer alone.
int SdaReadings::Function(int funid) const {
    switch (funid) {
        case 1: return supplyTemperature;
        case 2: return supplyHumidity;
        case 3: return temperatureSetPoint;
        case 4: return humiditySetPoint;
        case 5: return fanSpeed;
        case 6: return outdoorTemperature;
        default: return -1;
    }
}

SdaReadings SdaReadingsOf(const AirReadings& a) {
    SdaReadings r;
    r.returnTemperature = Whole(a.returnTemp);
    r.returnHumidity = Whole(a.returnHum);
    r.supplyTemperature = Whole(a.supplyTemp);
    r.supplyHumidity = Whole(a.supplyHum);
    r.temperatureSetPoint = Whole(a.tempSet);
    r.humiditySetPoint = Whole(a.humSet);
    r.fanSpeed = Whole(a.fanSpeed);
    r.outdoorTemperature = Whole(a.outdoorTemp);
    // A unit that is on with fan and heater gives 0x01 + 0x02 + 0x10 = 0x13.
    r.runStates = (a.on ? 0x01 : 0) | (a.fan ? 0x02 : 0) | (a.compressor ? 0x04 : 0) |
                  (a.heater ? 0x10 : 0) | (a.humidifier ? 0x40 : 0) | (a.dehumidifying ? 0x80 : 0);
    r.alarms1 = (a.highTemp ? 0x01 : 0) | (a.lowTemp ? 0x02 : 0) | (a.highHum ? 0x04 : 0) |
                (a.lowHum ? 0x08 : 0);
    r.alarms2 = (a.filter ? 0x20 : 0) | (a.waterLeak ? 0x40 : 0);
    r.alarms3 = a.AnyAlarm() ? 0x80 : 0;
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

std::string SdaIiModel::StatusAnswer(int address) const {
    const SdaReadings r = ReadingsOf(address);
    // The body is 1 + 2 + 4 + 4 + 4 * 2 + 2 = 21 characters; Framed adds four more, which makes
    // 25. Receivers read by position, so the order and widths must stay.
    std::string body = "L" + Hex2(address) + Hex4(r.returnTemperature) + Hex4(r.returnHumidity) +
                       Hex2(r.runStates) + Hex2(r.alarms1) + Hex2(r.alarms2) + Hex2(r.alarms3) + "00";
    return Framed(body, false);
}

std::string SdaIiModel::FunctionAnswer(int address, int funid) const {
    const int value = ReadingsOf(address).Function(funid);
    if (value < 0) return std::string();
    return Framed("R" + Hex2(address) + Hex2(funid) + Hex4(value), false);
}

// Reads the digits without checking the frame characters or the 1 to 20 range; Answer makes those
// checks itself.
int SdaIiModel::AddressOf(const std::string& request) const {
    return request.size() >= 5 ? HexPairAt(request, 2) : -1;
}

std::string SdaIiModel::Answer(const std::string& request, const Faults& faults) {
    // Five is the shortest request: STX, letter, two digits, ETX. The size test comes first
    // because front and back must not be called on an empty string.
    if (request.size() < 5 || request.front() != kSdaStx || request.back() != kSdaEtx)
        return std::string();
    const int address = HexPairAt(request, 2);
    if (!Serves(address)) return std::string();
    const char letter = request[1];

    std::string answer;
    if (letter == 'L' && request.size() == 5) {
        answer = StatusAnswer(address);
    } else if (letter == 'R' && request.size() == 7) {
        const int funid = HexPairAt(request, 4);
        if (funid >= 0) answer = FunctionAnswer(address, funid);
    } else if ((letter == 'O' || letter == 'F') && request.size() == 5) {
        // This reply carries no sum check, so it returns here and badChecksum has no effect on it.
        // The address digits are echoed as they came, keeping their case.
        m_units.Command(address, letter == 'O' ? "10" : "1F");
        std::string reply(1, kSdaStx);
        reply += letter;
        reply += request.substr(2, 2);
        reply += kAck;
        reply += kSdaEtx;
        return reply;
    }
    if (answer.empty() || !faults.badChecksum) return answer;
    // Cuts off the STX in front and the two sum digits and ETX behind, then frames the same body
    // again: 25 - 4 leaves the 21 characters of a status body.
    return Framed(answer.substr(1, answer.size() - 4), true);
}

}  // namespace varnex::sim
