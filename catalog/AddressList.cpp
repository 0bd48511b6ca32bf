/*
 * Turns address text such as "1-2, 5" into numbers, refusing the whole text at its first fault.
 * The text is cut at commas and each part at its first dash; each piece must pass the digit check
 * before range and duplicates are tested. The result gathers in a local list and reaches the
 * caller only once the last part has passed.
 */
#include "catalog/AddressList.h"

#include <algorithm>

namespace varnex::catalog {
namespace {

constexpr int kLowest = 0;
constexpr int kHighest = 255;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A number of digits only; a long one is kept out of range, never wrapped.
bool Number(const std::string& text, int* value) {
    const std::string digits = Trimmed(text);
    if (digits.empty()) return false;
    long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        // Digits stop being added once the number passes 255, so "99999" ends at 999: still out of
        // range for the caller, and no length of text can overflow.
        if (number <= kHighest) number = number * 10 + (c - '0');
    }
    *value = static_cast<int>(number);
    return true;
}

}  // namespace

bool ParseAddressList(const std::string& text, std::vector<int>* out, std::string* why) {
    if (Trimmed(text).empty()) {
        *why = "no address given";
        return false;
    }
    std::vector<int> list;
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // Only the first dash splits, so "1-2-3" leaves "2-3" as the second number, which the
        // digit check refuses.
        const size_t dash = part.find('-');
        int first = 0, last = 0;
        const bool ok = dash == std::string::npos
                            ? Number(part, &first) && (last = first, true)
                            : Number(part.substr(0, dash), &first) && Number(part.substr(dash + 1), &last);
        if (!ok) {
            *why = "addresses are written 1, 1-4 or 1,3,7; \"" + Trimmed(part) + "\" is none of these";
            return false;
        }
        if (first < kLowest || last > kHighest || first > last) {
            *why = "address " + Trimmed(part) + ": addresses run from 0 to 255, a range from low to high";
            return false;
        }
        for (int a = first; a <= last; ++a) {
            if (std::find(list.begin(), list.end(), a) != list.end()) {
                *why = "address " + std::to_string(a) + " is given twice";
                return false;
            }
            list.push_back(a);
        }
        if (comma == std::string::npos) break;
        // After a trailing comma this equals the text's size, which substr still takes; the empty
        // part then fails the digit check.
        at = comma + 1;
    }
    *out = list;
    return true;
}

}  // namespace varnex::catalog
