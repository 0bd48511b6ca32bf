#include "oracle/Forms.h"

#include <cstring>
#include <vector>

#include "codec/EmersonFrame.h"
#include "codec/FieldView.h"
#include "codec/SdaFrame.h"
#include "codec/ValueDecoder.h"
#include "sim/YdtModel.h"
#include "varnex/varnex.h"

namespace varnex::test::oracle {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char RandomOf(const char* alphabet, int size, std::mt19937& rng) {
    return alphabet[std::uniform_int_distribution<int>(0, size - 1)(rng)];
}

// The digits of `text` from `from` on drawn again.
std::string RedrawDigits(std::string text, size_t from, std::mt19937& rng) {
    for (size_t i = from; i < text.size(); ++i)
        if (IsDigit(text[i])) text[i] = RandomOf(kHexDigits, 10, rng);
    return text;
}

// YD/T frame parts.
struct YdtParts {
    std::string ver, cid1, rtn, info;
    int address = 0;
};
bool SplitYdt(const std::string& frame, YdtParts* parts) {
    if (frame.size() < 18 || frame[0] != '~' || frame.back() != '\r') return false;
    parts->ver = frame.substr(1, 2);
    parts->address = static_cast<int>(std::strtol(frame.substr(3, 2).c_str(), nullptr, 16));
    parts->cid1 = frame.substr(5, 2);
    parts->rtn = frame.substr(7, 2);
    parts->info = frame.substr(13, frame.size() - 18);
    return true;
}

std::string RedrawYdt(const std::string& frame, std::mt19937& rng) {
    YdtParts parts;
    if (!SplitYdt(frame, &parts) || parts.rtn != "00") return std::string();
    for (char& c : parts.info)
        if (IsHexDigit(c)) c = RandomOf(kHexDigits, 16, rng);
    return sim::BuildYdtAnswer(parts.ver, parts.address, parts.cid1, parts.rtn, parts.info);
}

// The field list's header "~00Dnnn": the count of what follows it.
constexpr size_t kListHeader = 7;

std::string WithCount(std::string frame) {
    if (frame.size() < kListHeader) return frame;
    const size_t count = frame.size() - kListHeader;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03zu", count % 1000);
    frame.replace(4, 3, digits);
    return frame;
}

std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        size_t sep = text.find(';', from);
        fields.push_back(text.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
        if (sep == std::string::npos) break;
        from = sep + 1;
    }
    return fields;
}

std::string JoinFields(const std::vector<std::string>& fields) {
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) text += (i == 0 ? "" : ";") + fields[i];
    return text;
}

// The positions of the blanks that part the fields of a text line.
std::vector<size_t> Blanks(const std::string& line) {
    std::vector<size_t> at;
    for (size_t i = 1; i < line.size(); ++i)
        if (line[i] == ' ' && line[i - 1] != ' ') at.push_back(i);
    return at;
}

std::string RedrawBinary(const std::string& frame, std::mt19937& rng) {
    std::string out = frame;
    auto bytes = [&](size_t i) { return static_cast<unsigned char>(out[i]); };
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> seven(0, 127);
    if (out.size() == 4) {  // command, value's high and low seven bits, check
        out[1] = static_cast<char>(seven(rng));
        out[2] = static_cast<char>(seven(rng));
        out[3] = static_cast<char>((bytes(0) + bytes(1) + bytes(2)) & 0x7F);
        return out;
    }
    if (out.size() == static_cast<size_t>(kEmersonAnswerLength)) {  // address, type, function, block, sum
        for (size_t i = 3; i + 1 < out.size(); ++i) out[i] = static_cast<char>(byte(rng));
        out.back() = static_cast<char>(
            EmersonSum(reinterpret_cast<const unsigned char*>(out.data()), kEmersonAnswerLength - 1));
        return out;
    }
    if (out.size() >= 8 && out.front() == kSdaStx && out.back() == kSdaEtx) {
        // STX letter ADR(2) [FUNID(2)] value digits, sum (2), ETX
        const size_t first = out[1] == 'R' ? 6 : 4;
        const size_t sumAt = out.size() - 3;
        for (size_t i = first; i < sumAt; ++i)
            if (IsHexDigit(out[i])) out[i] = RandomOf(kHexDigits, 16, rng);
        char sum[2];
        SdaSumText(out.data() + 1, static_cast<int>(sumAt - 1), sum);
        out[sumAt] = sum[0];
        out[sumAt + 1] = sum[1];
        return out;
    }
    return std::string();
}

}  // namespace

Family FamilyOf(const TypeLayout& layout) {
    if (layout.ver != nullptr) return Family::kYdt;
    if (layout.answerEnd == AnswerRule::kCounted) return Family::kFieldList;
    if (layout.answerEnd == AnswerRule::kEndByte || layout.answerEnd == AnswerRule::kNextLine)
        return Family::kTextLine;
    return Family::kBinary;
}

const char* FamilyName(Family family) {
    switch (family) {
        case Family::kYdt: return "YD/T frame";
        case Family::kFieldList: return "field list";
        case Family::kTextLine: return "text line";
        case Family::kBinary: return "binary frame";
    }
    return "";
}

bool IsText(Family family) { return family == Family::kFieldList || family == Family::kTextLine; }

std::string Redraw(Family family, const std::string& frame, std::mt19937& rng) {
    switch (family) {
        case Family::kYdt: return RedrawYdt(frame, rng);
        case Family::kFieldList: {
            const size_t first = frame.find(';');
            return first == std::string::npos ? std::string() : RedrawDigits(frame, first, rng);
        }
        case Family::kTextLine: return frame.size() < 2 ? std::string() : RedrawDigits(frame, 1, rng);
        case Family::kBinary: return RedrawBinary(frame, rng);
    }
    return std::string();
}

std::string Refusal(Family family, const std::string& frame) {
    YdtParts parts;
    if (family == Family::kYdt && SplitYdt(frame, &parts))
        return sim::BuildYdtAnswer(parts.ver, parts.address, parts.cid1, sim::kRtnCommand, "");
    return std::string();
}

Shaped WithoutLastFields(Family family, const std::string& frame) {
    Shaped shaped{frame};
    if (family == Family::kTextLine) {
        const std::vector<size_t> blanks = Blanks(frame);
        if (blanks.empty()) return shaped;
        const size_t cut = blanks[blanks.size() / 2];
        shaped.bytes = frame.substr(0, cut) + "\r";
        shaped.cut = static_cast<int>(cut);
    } else if (family == Family::kFieldList) {
        std::vector<std::string> fields = SplitFields(frame);
        if (fields.size() < 3) return shaped;
        const size_t keep = (fields.size() + 1) / 2;
        fields.resize(keep);
        shaped.bytes = WithCount(JoinFields(fields));
        shaped.cut = static_cast<int>(keep) + 1;  // fields are numbered from 1
    }
    return shaped;
}

Shaped WithEmptyField(Family family, const std::string& frame) {
    Shaped shaped{frame};
    if (family == Family::kTextLine) {
        const std::vector<size_t> blanks = Blanks(frame);
        if (blanks.size() < 2) return shaped;
        shaped.bytes = frame.substr(0, blanks[0] + 1) + frame.substr(blanks[1]);
        shaped.emptyFirst = static_cast<int>(blanks[0] + 1);
        shaped.emptyEnd = static_cast<int>(blanks[1]);
    } else if (family == Family::kFieldList) {
        std::vector<std::string> fields = SplitFields(frame);
        if (fields.size() < 4) return shaped;
        fields[2].clear();  // the second data field
        shaped.bytes = WithCount(JoinFields(fields));
        shaped.emptyFirst = 3;
        shaped.emptyEnd = 4;
    }
    return shaped;
}

std::string FieldOf(Family family, const FieldLayout& field, const std::string& frame, const Shaped& shape,
                    bool* missing, bool* emptied) {
    *missing = false;
    *emptied = false;
    char out[VARNEX_VALUE_MAX + 8] = {};
    if (family == Family::kFieldList) {
        const std::vector<std::string> fields = SplitFields(frame);
        if (field.index < 1 || field.index > static_cast<int>(fields.size()) ||
            (shape.cut >= 0 && field.index >= shape.cut)) {
            *missing = true;
            return std::string();
        }
        if (field.index >= shape.emptyFirst && field.index < shape.emptyEnd) {
            *emptied = true;
            return std::string();
        }
        const std::string& text = fields[static_cast<size_t>(field.index - 1)];
        return text.substr(0, field.len > 0 ? static_cast<size_t>(field.len) : 0);
    }
    if (family == Family::kTextLine) {
        if (shape.cut >= 0 && field.index + field.len > shape.cut) {
            *missing = true;
            return std::string();
        }
        if (shape.emptyFirst >= 0 && field.index < shape.emptyEnd && field.index + field.len > shape.emptyFirst) {
            *emptied = true;
            return std::string();
        }
    }
    const FieldView view(frame.data(), static_cast<int>(frame.size()), field.index);
    if (field.type.empty()) {
        view.CopyTo(out, field.len, VARNEX_VALUE_MAX - 1);
    } else {
        DecodeValue(field.type.c_str(), view, out, VARNEX_VALUE_MAX, field.len, field.bits ? field.firstBit : 0,
                    field.bits ? field.lastBit : 0);
    }
    return std::string(out, strnlen(out, sizeof out));
}

}  // namespace varnex::test::oracle
