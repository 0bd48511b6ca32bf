/*
 * Turns the text of an answer into a number and the count of decimals worth showing. TakeValue
 * stores the text and calls ParseNumber, which takes the decimals from the written digits or, for
 * text shaped like a printed float, from FloatDecimals.
 */
#include "service/Reading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "service/SignalUnits.h"
#include "platform/Text.h"

namespace varnex::service {
namespace {

// The decimals a number's text carries: digits after the point, less the exponent.
int DecimalsOf(const std::string& text) {
    const size_t e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    const size_t point = mantissa.find('.');
    int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    // "1.25e-3" has 2 digits and exponent -3, giving 5; "1.5e3" gives -2, which the callers raise
    // to 0.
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
    // Nine significant digits identify any finite float, so the loop finds a match: 41.200001
    // fails as 4e+01 and 41, then 41.2 reads back equal.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(text, nullptr) == f) return std::max(0, DecimalsOf(text));
    }
    return 6;
}

}  // namespace

bool ParseNumber(const std::string& text, double* value, int* decimals) {
    const std::string t = platform::Trim(text);
    if (t.empty()) return false;
    // Hexadecimal, infinities and NaN are not readings.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // "1-2" passes the character test but leaves "-2" unread, and "1e999" overflows to infinity;
    // both are refused with the outputs untouched.
    if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    if (decimals != nullptr) *decimals = FloatForm(t) ? FloatDecimals(v) : std::max(0, DecimalsOf(t));
    return true;
}

void TakeValue(std::string text, Reading* reading) {
    reading->value = std::move(text);
    // Reset first, because a failed parse writes neither.
    reading->number = 0;
    reading->decimals = 0;
    reading->numeric = ParseNumber(reading->value, &reading->number, &reading->decimals);
    if (!reading->numeric) reading->number = 0;
}

}  // namespace varnex::service
