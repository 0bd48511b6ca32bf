/*
 * Scales a parsed reading into its output unit and builds the key it is listed under. ReadingValue
 * asks ReadingNumber, which rules out identity and non-numeric units before DeviceNumber scales
 * and rounds; when one of these says no, the text is used instead. Rounding depends on both the
 * decimals of the text and those DecimalsOfScale finds in the factor.
 */
#include "service/ReadingValue.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "service/SignalUnits.h"
#include "service/TextSafety.h"
#include "platform/Text.h"

namespace varnex::service {
namespace {

using platform::Trim;

// The decimals a factor adds to a product (0.1: 1), less the trailing zeros
// of its whole part it takes away (1000: -3, 60: -1).
int DecimalsOfScale(double scale) {
    int added = 0;
    double whole = scale;
    // The tolerance absorbs binary error in the products, and nine steps bound a factor that never
    // becomes whole, such as a third.
    while (added < 9 && std::fabs(whole - std::round(whole)) > 1e-9 * std::max(1.0, std::fabs(whole))) {
        whole *= 10;
        ++added;
    }
    long long m = std::llround(whole);
    int zeros = 0;
    // Zero would divide by ten forever, so it is excluded.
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
    // Makes the key independent of the order in which the table lists the labels.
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

bool DeviceNumber(const Reading& reading, double scale, double* out) {
    if (!reading.numeric) return false;
    const int decimals = reading.decimals + DecimalsOfScale(scale);
    // 1.234 times 10 keeps 3 - 1 = 2 decimals, 12.34; 1.5 times 1000 comes to -2, raised to 0 so
    // that whole units survive.
    const double power = std::pow(10.0, std::max(0, std::min(decimals, 12)));
    double result = std::round(reading.number * scale * power) / power;
    if (result == 0) result = 0;  // no "-0"
    *out = result;
    return true;
}

std::string ReadingUnit(const catalog::SignalInfo& info) { return UnitOf(info.unit).readingUnit; }

bool ReadingNumber(bool identity, const SignalUnit& unit, const Reading& reading, double* number) {
    return !identity && unit.numeric && DeviceNumber(reading, unit.readingScale, number);
}

nlohmann::json ReadingValue(const catalog::SignalInfo& info, const Reading& reading) {
    double number = 0;
    if (ReadingNumber(Trim(info.kind) == "identity", UnitOf(info.unit), reading, &number)) return number;
    // The JSON library by default throws when it dumps a string that is not valid UTF-8.
    return ValidUtf8(Trim(reading.value));
}

}  // namespace varnex::service
