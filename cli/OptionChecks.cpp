/*
 * Builds the validators that turn an option's text into a number and answer with an empty string
 * when it fits, else with a sentence naming the range and the text.
 */
#include "cli/OptionChecks.h"

#include <cstdlib>

namespace varnex::cli {

CLI::Validator WholeIn(long low, long high, const std::string& what) {
    const std::string range = "takes " + std::to_string(low) + " to " + std::to_string(high) + (what.empty() ? "" : " " + what);
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
            // Empty text must be caught by itself, as it parses to 0 with `end` at the terminator.
            // "12x" stops at the x and is refused.
            if (text.empty() || *end != '\0' || value < low || value > high) return range + "; \"" + text + "\" is not";
            return "";
        },
        std::to_string(low) + "-" + std::to_string(high));
}

CLI::Validator AboveZero(const std::string& what) {
    return CLI::Validator(
        [what](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // Written as !(value > 0) so that NaN is refused too.
            if (text.empty() || *end != '\0' || !(value > 0)) return "takes a number of " + what + " above 0; \"" + text + "\" is not";
            return "";
        },
        "above 0");
}

}  // namespace varnex::cli
