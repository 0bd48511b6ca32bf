// Decodes arbitrary fields by arbitrary types and table numbers into an
// 80-byte value buffer, and stops when a byte past the output window changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/FieldView.h"
#include "codec/ValueDecoder.h"

namespace {

constexpr int kValueMax = 80;
constexpr int kGuard = 64;
constexpr unsigned char kPoison = 0xA5;

const char* const kTypes[] = {"FLOAT", "WORD", "SHORT", "BYTE", "CHAR", "BIT", "UINT", "ONEBYTE"};

// Reads the input front to back; runs out into zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
    uint8_t Byte() { return m_nAt < m_nSize ? m_pData[m_nAt++] : 0; }
    // Small numbers mostly, with the extremes and negatives reachable.
    int Number() {
        switch (Byte() % 4) {
            case 0: return static_cast<int8_t>(Byte());
            case 1: {
                uint8_t low = Byte();
                uint8_t high = Byte();
                return static_cast<int16_t>(low | high << 8);
            }
            case 2: {
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
                int32_t n;
                std::memcpy(&n, &v, sizeof n);
                return n;
            }
            default: return Byte() % 16;
        }
    }
    const uint8_t* Rest(size_t* size) {
        *size = m_nSize - m_nAt;
        return m_pData + m_nAt;
    }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    uint8_t pick = in.Byte();
    int outCap = in.Byte() % (kValueMax + 1);
    int len = in.Number();
    int firstBit = in.Number();
    int lastBit = in.Number();
    int index = in.Number();

    // A type from the list, or a short name taken from the input.
    char ownType[9] = {};
    const char* type = kTypes[pick % 8];
    if (pick >= 0xF0) {
        for (int i = 0; i < 8; ++i) ownType[i] = static_cast<char>(in.Byte());
        type = ownType;
    }

    // The answer in a block of its own size, so that a read past it is caught.
    size_t answerSize = 0;
    const uint8_t* rest = in.Rest(&answerSize);
    std::vector<char> answer(rest, rest + answerSize);
    varnex::FieldView field(answer.data(), static_cast<int>(answer.size()), index);

    unsigned char buffer[kValueMax + kGuard];
    std::memset(buffer, 0, kValueMax);
    std::memset(buffer + outCap, kPoison, sizeof buffer - static_cast<size_t>(outCap));
    char* out = reinterpret_cast<char*>(buffer);
    if (varnex::DecodeValue(type, field, out, outCap, len, firstBit, lastBit) != 0) std::abort();
    for (size_t i = static_cast<size_t>(outCap); i < sizeof buffer; ++i) {
        if (buffer[i] != kPoison) std::abort();
    }
    return 0;
}
