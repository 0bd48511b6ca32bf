#include "service/ReadingValue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "service/SignalUnits.h"
#include "service/TextSafety.h"
#include "platform/Text.h"

namespace varnex::service {
namespace {

using platform::Trim;

// The decimals a number's text carries: digits after the point, less the exponent.
int DecimalsOf(const std::string& text) {
    const size_t e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    const size_t point = mantissa.find('.');
    int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    if (e != std::string::npos) decimals -= std::atoi(text.c_str() + e + 1);
    return decimals;
}

// "-12.345678": the library's form of a single-precision float.
bool FloatForm(const std::string& text) {
    const size_t point = text.find('.');
    if (point == std::string::npos || text.size() - point - 1 != 6) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == point || (i == 0 && text[i] == '-')) continue;
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// The decimals of the shortest text that reads back as the same float.
int FloatDecimals(double value) {
    const float f = static_cast<float>(value);
    char text[64];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(text, nullptr) == f) return std::max(0, DecimalsOf(text));
    }
    return 6;
}

// The decimals a factor adds to a product (0.1: 1), less the trailing zeros
// of its whole part it takes away (1000: -3, 60: -1).
int DecimalsOfScale(double scale) {
    int added = 0;
    double whole = scale;
    while (added < 9 && std::fabs(whole - std::round(whole)) > 1e-9 * std::max(1.0, std::fabs(whole))) {
        whole *= 10;
        ++added;
    }
    long long m = std::llround(whole);
    int zeros = 0;
    while (m != 0 && m % 10 == 0) {
        m /= 10;
        ++zeros;
    }
    return added - zeros;
}

}  // namespace

bool IsReading(const catalog::SignalInfo& info) {
    const std::string name = Trim(info.reading);
    return !name.empty() && name != "-";
}

std::vector<std::pair<std::string, std::string>> ReadingLabels(const std::string& labelText) {
    std::vector<std::pair<std::string, std::string>> labels;
    std::istringstream words(labelText);
    std::string word;
    while (words >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) labels.push_back({word, ""});
        else labels.push_back({word.substr(0, eq), word.substr(eq + 1)});
    }
    std::sort(labels.begin(), labels.end());
    return labels;
}

std::string ReadingKey(const catalog::SignalInfo& info) {
    std::string key = Trim(info.reading);
    const auto labels = ReadingLabels(info.label);
    if (labels.empty()) return key;
    key += '[';
    for (size_t i = 0; i < labels.size(); ++i) key += (i ? "," : "") + labels[i].first + "=" + labels[i].second;
    return key + ']';
}

bool DeviceNumber(const std::string& text, double scale, double* out) {
    const std::string t = Trim(text);
    double value = 0;
    if (!NumberOf(t, &value)) return false;
    const int decimals = (FloatForm(t) ? FloatDecimals(value) : std::max(0, DecimalsOf(t))) + DecimalsOfScale(scale);
    const double power = std::pow(10.0, std::max(0, std::min(decimals, 12)));
    double result = std::round(value * scale * power) / power;
    if (result == 0) result = 0;  // no "-0"
    *out = result;
    return true;
}

std::string ReadingUnit(const catalog::SignalInfo& info) { return UnitOf(info.unit).readingUnit; }

nlohmann::json ReadingValue(const catalog::SignalInfo& info, const std::string& text) {
    const SignalUnit unit = UnitOf(info.unit);
    double number = 0;
    if (Trim(info.kind) != "identity" && unit.numeric && DeviceNumber(text, unit.readingScale, &number)) return number;
    return ValidUtf8(Trim(text));
}

}  // namespace varnex::service
