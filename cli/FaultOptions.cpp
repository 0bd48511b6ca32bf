/*
 * Registers the fault options with CLI11 and turns what was parsed into a sim::Faults. Plain
 * values go straight from the parser into the `given` member, while garbage, trailing and pieces
 * stay text until ToFaults decodes them over a copy of it. ToFaults therefore runs after parsing,
 * and the FaultOptions object must live until then, because the parser holds references to its
 * fields.
 */
#include "cli/FaultOptions.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <map>

namespace varnex::cli {
namespace {

// The value 0 to 15, or -1 for a character that is no hex digit, which Unescape tests before it
// uses the value.
int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes a whole decimal text from 0 to 1000000. Empty text is refused first, because strtol would
// return 0 with `end` at the terminator, just as for a valid number. A number too big for long is
// clamped by strtol and so fails the upper limit.
bool ParseCount(const std::string& text, int* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || n < 0 || n > 1000000) return false;
    *value = static_cast<int>(n);
    return true;
}

}  // namespace

void AddFaultOptions(CLI::App& command, FaultOptions* o) {
    command.add_flag("--silent", o->given.silent, "never answer");
    command.add_flag("--echo", o->given.echo, "send each request back before the answer, as a two-wire RS-485 adapter does");
    command.add_flag("--bad-checksum", o->given.badChecksum, "answer with wrong CHKSUM digits");
    command.add_flag("--bad-length", o->given.badLength, "answer with a wrong LENGTH checksum digit");
    // CLI11 takes an empty string from a check as success and any other text as the error message.
    command.add_option("--rtn", o->given.rtn, "answer with this RTN (two characters), INFO kept")
        ->check([](const std::string& text) {
            return text.size() == 2 ? std::string() : std::string("RTN is two characters");
        });
    command.add_option("--delay", o->given.delayMs, "wait MS milliseconds before answering")
        ->check(CLI::NonNegativeNumber);
    command.add_flag("--late", o->given.late,
                     "answer only after the host's answer window has closed: each answer reaches the line "
                     "after the host's next request, before that request's own answer");
    command.add_option("--truncate", o->given.truncate, "send only the first N bytes of each answer")
        ->check(CLI::NonNegativeNumber);
    command.add_option("--garbage", o->garbage, "send TEXT before each answer (\\r, \\n, \\xHH allowed)");
    command.add_option("--trailing", o->trailing, "send TEXT after each answer (\\r, \\n, \\xHH allowed)");
    command.add_option("--pieces", o->pieces, "send answers in pieces of SIZE bytes, GAPMS apart (SIZE[:GAPMS])");
    command.add_option("--fault-address", o->address, "apply the faults to this address only");
    const std::map<std::string, sim::UpsSupply> supplies = {{"battery", sim::UpsSupply::kOnBattery},
                                                            {"low-battery", sim::UpsSupply::kLowBattery}};
    // The transformer replaces the name with its enum value before the field is set, letter case
    // aside. It holds its own copy of the map, so the local one may go.
    command.add_option("--supply", o->given.supply, "a UPS runs on battery, or on battery with its battery low")
        ->transform(CLI::CheckedTransformer(supplies, CLI::ignore_case));
}

bool ToFaults(const FaultOptions& o, sim::Faults* faults, std::string* why) {
    // Work on a copy, so that *faults stays untouched when the pieces text is refused.
    sim::Faults f = o.given;
    f.garbage = Unescape(o.garbage);
    f.trailing = Unescape(o.trailing);
    if (!o.pieces.empty()) {
        const size_t colon = o.pieces.find(':');
        // Without a colon, substr takes the whole text and the gap is 0. "5:20" gives pieces of 5
        // bytes 20 ms apart; "5:" is refused for its empty gap.
        const std::string size = o.pieces.substr(0, colon);
        const std::string gap = colon == std::string::npos ? "0" : o.pieces.substr(colon + 1);
        if (!ParseCount(size, &f.pieceSize) || f.pieceSize == 0 || !ParseCount(gap, &f.pieceGapMs)) {
            *why = "--pieces takes SIZE[:GAPMS], SIZE at least 1, e.g. 5:20";
            return false;
        }
    }
    *faults = f;
    return true;
}

// Goes left to right in one pass and never fails: what is not a known escape is kept in some form.
// A lone backslash at the end stays a backslash.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r') {
            out += '\r';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < text.size() && HexNibble(text[i + 1]) >= 0 &&
                   HexNibble(text[i + 2]) >= 0) {
            // "\x41" gives 4 * 16 + 1 = 65, the letter A. `i` stands on the x, so two more steps
            // pass the digits.
            out += static_cast<char>(HexNibble(text[i + 1]) * 16 + HexNibble(text[i + 2]));
            i += 2;
        } else {
            // Any other character stands for itself: a doubled backslash gives one, and "\x4", a
            // digit short, gives "x4".
            out += c;
        }
    }
    return out;
}

}  // namespace varnex::cli
