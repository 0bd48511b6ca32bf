/*
 * Finds the line a port number stands for in the map file that an environment variable names. The
 * file is read and parsed again at each lookup that needs it, so an edit counts from the next
 * lookup on. One bad line refuses the whole map, even for numbers that other lines map correctly.
 * The local port is the answer when there are no network lines, no map is named, or the map does
 * not list the number.
 */
#include "comm/lines/PortMap.h"

#include <cstdio>
#include <map>

#include "platform/Env.h"
#include "platform/SocketHandle.h"

namespace varnex {
namespace {

constexpr const char* kMapVariable = "VARNEX_PORTS";
// A map is a short list of lines; a larger file is not one.
constexpr long kMapLimitBytes = 1 << 20;

// The file is read in binary mode, so a carriage return before the newline arrives here and must
// count as blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into blank-separated words.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        size_t end = at;
        while (end < line.size() && !IsBlank(line[end])) ++end;
        // Blanks at the end of a line leave at and end equal, so no empty word is stored.
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// 1 to 255 in decimal digits, or 0.
unsigned PortNumber(const std::string& word) {
    // Leading zeros are accepted within three digits: "003" is 3, while "256" and "0003" give 0.
    if (word.empty() || word.size() > 3) return 0;
    unsigned n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n <= 255 ? n : 0;
}

bool ReadWholeFile(const char* path, std::string* text, std::string* why) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *why = std::string("the port map ") + path + " cannot be read";
        return false;
    }
    text->clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text->append(chunk, n);
        // Stops soon after the limit, so a huge file costs at most one chunk more than the limit
        // in memory.
        if (static_cast<long>(text->size()) > kMapLimitBytes) break;
    }
    // fread gives 0 at the end and on an error alike; the stream has to be asked before fclose
    // ends it.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || static_cast<long>(text->size()) > kMapLimitBytes) {
        *why = std::string("the port map ") + path + (failed ? " cannot be read" : " is too large to be a port map");
        return false;
    }
    return true;
}

}  // namespace

bool ParsePortMap(const std::string& text, const std::string& fileName, std::vector<PortMapEntry>* entries,
                  std::string* why) {
    std::vector<PortMapEntry> parsed;
    std::string errors;
    std::map<unsigned, int> seen;  // number -> line it was first named on
    int lineNumber = 0;
    size_t at = 0;
    // With <=, text that ends in a newline gets one more, empty pass, which is skipped below. The
    // last pass sets at to size + 1, which ends the loop.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Counted before blank and comment lines are skipped, so messages give the line's true
        // place in the file.
        ++lineNumber;
        const std::vector<std::string> words = Words(line);
        auto bad = [&](const std::string& what) {
            if (!errors.empty()) errors += "\n";
            errors += fileName + ":" + std::to_string(lineNumber) + ": " + what;
        };
        // A # starts a comment only as the first character of the first word; "3 /dev/ttyUSB0 # x"
        // has four words and is refused.
        if (words.empty() || words[0][0] == '#') continue;
        if (words.size() != 2) {
            bad("expected a port number and a line (\"3 tcp://10.0.0.5:4001\"), found " +
                std::to_string(words.size()) + (words.size() == 1 ? " word" : " words"));
            continue;
        }
        const unsigned number = PortNumber(words[0]);
        if (number == 0) {
            bad("\"" + words[0] + "\" is not a port number (1 to 255)");
            continue;
        }
        PortMapEntry entry;
        entry.number = number;
        entry.lineNumber = lineNumber;
        std::string urlWhy;
        if (!ParseLineUrl(words[1], &entry.url, &urlWhy)) {
            bad(urlWhy);
            continue;
        }
        auto first = seen.find(number);
        if (first != seen.end()) {
            bad("port " + std::to_string(number) + " is already mapped on line " + std::to_string(first->second));
            continue;
        }
        // Noted only once the whole entry is accepted, so a line refused for its address does not
        // make a later line for the same number a duplicate.
        seen[number] = lineNumber;
        parsed.push_back(entry);
    }
    // Errors are gathered over the whole text, so one attempt reports every bad line, and entries
    // is left untouched.
    if (!errors.empty()) {
        if (why) *why = errors;
        return false;
    }
    *entries = parsed;
    return true;
}

PortLookup LookUpPort(unsigned number, LineUrl* url, std::string* why) {
    // Where the build has no network lines the system's own ports are all there is.
    if (!platform::SocketHandle::Available()) return PortLookup::kLocal;
    const char* path = platform::EnvValue(kMapVariable);
    if (path == nullptr || path[0] == '\0') return PortLookup::kLocal;
    std::string text, error;
    std::vector<PortMapEntry> entries;
    if (!ReadWholeFile(path, &text, &error) || !ParsePortMap(text, path, &entries, &error)) {
        if (why) *why = error;
        return PortLookup::kRefused;
    }
    for (const PortMapEntry& entry : entries) {
        if (entry.number == number) {
            *url = entry.url;
            return PortLookup::kMapped;
        }
    }
    return PortLookup::kLocal;
}

}  // namespace varnex
