/*
 * Turns a command table into the signal mappings that a unit's protocol variables are composed
 * from. ReadTableMapping walks the sections and hands each key to TakeKey, which passes a status
 * rule on to ParseStatusRule. The first malformed key ends the reading, and its message gains the
 * path and section on the way up. The protocol's own rules come last, once the sections are all
 * in, because they apply only if some signal is mapped.
 */
#include "service/upsd/TableMapping.h"

#include "service/upsd/ProtocolNames.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/Profile.h"
#include "platform/Text.h"

namespace varnex::upsd {
namespace {

using platform::Lower;
using platform::Trim;

std::string TextOf(platform::ProfileSpan span) { return std::string(span.begin, span.end); }

bool ParseNumber(const std::string& text, double* value) {
    const std::string t = Trim(text);
    // strtod turns an empty text into 0 and leaves `end` on the terminator, so without this check
    // "" would pass as a number. The test on `end` refuses a partial number: "12abc" stops at the
    // 'a'.
    if (t.empty()) return false;
    char* end = nullptr;
    *value = std::strtod(t.c_str(), &end);
    return end != nullptr && *end == '\0';
}

bool IsFlag(const std::string& flag) {
    if (flag.empty()) return false;
    for (char c : flag)
        if (!std::isupper(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::vector<std::string> Blanks(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Takes one key of a section into its mapping; false with `why` when malformed.
bool TakeKey(const std::string& key, const std::string& value, SignalMapping* s, std::string* why) {
    // `key` must already be in lower case. A key that matches no branch is accepted and ignored,
    // so the table's other keys do not make it malformed.
    if (key == "name") {
        s->name = value;
    } else if (key == "unit") {
        s->unit = value;
    } else if (key == "reading") {
        s->reading = value;
    } else if (key == "kind") {
        // Lower case because IsText() compares with "identity" exactly.
        s->kind = Lower(value);
    } else if (key == "label") {
        s->label = value;
    } else if (key == "upsvar") {
        s->variables = Blanks(value);
        if (s->variables.empty()) {
            *why = "UpsVar is empty";
            return false;
        }
        for (const std::string& v : s->variables)
            if (!IsVariableName(v)) {
                *why = "UpsVar \"" + v + "\" is not a variable name";
                return false;
            }
    } else if (key == "upsscale") {
        if (!ParseNumber(value, &s->scale) || s->scale == 0) {
            *why = "UpsScale \"" + value + "\" is not a number other than 0";
            return false;
        }
        // Tells a written UpsScale=1 from the default 1, since the Unit gives the factor only
        // where UpsScale gives none.
        s->scaled = true;
    } else if (key == "upsstatus") {
        return ParseStatusRule(value, &s->status, why);
    }
    return true;
}

}  // namespace

// A signal with only a Unit, a Reading or an UpsScale does not count.
bool TableMapping::MapsAnySignal() const {
    for (const SignalMapping& s : signals)
        if (!s.variables.empty() || !s.status.empty()) return true;
    return false;
}

bool TableMapping::TellsStatus() const {
    for (const SignalMapping& s : signals)
        if (!s.status.empty()) return true;
    return false;
}

// Names go into an answer line unquoted, between blanks, so a blank or a quote in one would break
// the line apart.
bool IsVariableName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

bool ParseStatusRule(const std::string& text, std::vector<StatusCase>* cases, std::string* why) {
    // "0:OL,2:OB DISCHRG" is cut at the comma: the first pass stores value 0 with OL, the second
    // value 2 with OB and DISCHRG. A part without a colon becomes a "not 0" case, and both forms
    // may stand in one rule. An empty part names no flag, so an empty text or a trailing comma is
    // refused.
    cases->clear();
    std::string rest = text;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string part = Trim(rest.substr(0, comma));
        StatusCase c;
        const size_t colon = part.find(':');
        if (colon == std::string::npos) {
            c.whenNonZero = true;
            c.flags = Blanks(part);
        } else {
            if (!ParseNumber(part.substr(0, colon), &c.value)) {
                *why = "UpsStatus case \"" + part + "\" does not start with a number";
                return false;
            }
            c.flags = Blanks(part.substr(colon + 1));
        }
        if (c.flags.empty()) {
            *why = "UpsStatus case \"" + part + "\" names no flag";
            return false;
        }
        for (const std::string& f : c.flags)
            if (!IsFlag(f)) {
                *why = "UpsStatus flag \"" + f + "\" is not upper-case letters";
                return false;
            }
        cases->push_back(c);
        if (comma == std::string::npos) break;
        rest = rest.substr(comma + 1);
    }
    return true;
}

bool ReadTableMapping(const std::string& path, TableMapping* out, std::string* why) {
    // After a failure the signals read so far are still in `out`, so its content counts only when
    // the result is true.
    out->signals.clear();
    // A path that names no regular file (a FIFO would hold the open) is no
    // table; the reader does not open one.
    const platform::ProfileTableRef table = platform::ReadProfileTable(path.c_str());
    if (!table) {
        *why = "cannot read " + path + ": no command table there";
        return false;
    }
    // The sections and keys as the library reads them: each section and each
    // key of a section once (the first), names in any letter case, values
    // without their blanks and one pair of quotes. The lines before the first
    // header belong to no signal.
    for (size_t i = 1; i < table->SectionCount(); ++i) {
        const platform::ProfileTableSection& section = table->SectionAt(i);
        out->signals.emplace_back();
        // Holds only until the next emplace_back, which may move the elements.
        SignalMapping* current = &out->signals.back();
        // The readings are later looked up by this name with an exact match, so their keys must be
        // in lower case too.
        current->section = Lower(TextOf(section.name));
        for (size_t k = 0; k < section.keyCount; ++k) {
            const platform::ProfileKey& key = section.keys[k];
            if (!key.hasValue) continue;
            std::string problem;
            if (!TakeKey(Lower(TextOf(key.name)), TextOf(key.Text()), current, &problem)) {
                *why = path + " [" + current->section + "]: " + problem;
                return false;
            }
        }
    }
    if (out->MapsAnySignal()) ApplyProtocolRules(out);
    return true;
}

}  // namespace varnex::upsd
