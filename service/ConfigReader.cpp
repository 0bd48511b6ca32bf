/*
 * Turns YAML configuration text into a ServiceConfig, or into a list of mistakes that carry their
 * line and column. ReadConfig loads a file and passes its text to ParseConfig, which hands one
 * shared Checker to a reader for each section. A mistake is added to the Checker and reading
 * mostly goes on, so one run can report many, and the caller's ServiceConfig is assigned only when
 * none was recorded. The order of reading matters: host comes before the lines that look up tables
 * in it, site and collector before the MQTT client id built from them, and the lines before the
 * SNMP default unit. The equality operators compare two configurations section by section.
 */
#include "service/ConfigReader.h"

#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "catalog/AddressList.h"
#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "comm/lines/LineUrl.h"
#include "service/ListenAddress.h"
#include "service/SignalFilter.h"
#include "service/upsd/Listener.h"
#include "service/upsd/Users.h"
#include "platform/Text.h"

namespace varnex::service {

// portNumber is not compared by itself: ReadLine derives it from the port text, so comparing port
// covers it. The two signal lists are vectors, so the same patterns in another order count as a
// difference.
bool operator==(const LineConfig& a, const LineConfig& b) {
    return a.name == b.name && a.port == b.port && a.devicePath == b.devicePath && a.url == b.url && a.table == b.table &&
           a.description == b.description && a.settings == b.settings && a.addresses == b.addresses && a.everyMs == b.everyMs &&
           a.slowEveryMs == b.slowEveryMs && a.maxAgeMs == b.maxAgeMs && a.maxBackoff == b.maxBackoff &&
           a.sets == b.sets && a.hostDir == b.hostDir && a.signalsInclude == b.signalsInclude &&
           a.signalsExclude == b.signalsExclude;
}

// The password compared is the one in force, also when it was read from a password file. New
// contents in that file therefore make two configurations differ although their YAML is the same.
bool operator==(const MqttConfig& a, const MqttConfig& b) {
    return a.enabled == b.enabled && a.host == b.host && a.port == b.port && a.clientId == b.clientId &&
           a.username == b.username && a.password == b.password && a.caFile == b.caFile &&
           a.certFile == b.certFile && a.keyFile == b.keyFile && a.keepaliveS == b.keepaliveS &&
           a.prefix == b.prefix && a.onChangeOnly == b.onChangeOnly && a.discovery == b.discovery &&
           a.discoveryPrefix == b.discoveryPrefix && a.qos == b.qos;
}

bool operator==(const MetricsConfig& a, const MetricsConfig& b) {
    return a.enabled == b.enabled && a.host == b.host && a.port == b.port && a.requestTimeoutMs == b.requestTimeoutMs;
}

// Both the password and the path it came from count, so moving the same password to another file
// makes the user unequal.
bool operator==(const UpsdUser& a, const UpsdUser& b) {
    return a.name == b.name && a.password == b.password && a.passwordFile == b.passwordFile && a.primary == b.primary;
}

bool operator==(const UpsdConfig& a, const UpsdConfig& b) {
    return a.enabled == b.enabled && a.listen == b.listen && a.users == b.users &&
           a.maxLineLength == b.maxLineLength && a.idleTimeoutMs == b.idleTimeoutMs &&
           a.requestTimeoutMs == b.requestTimeoutMs && a.maxClients == b.maxClients &&
           a.maxPendingOutput == b.maxPendingOutput;
}

bool operator==(const SnmpConfig& a, const SnmpConfig& b) {
    return a.enabled == b.enabled && a.agentx == b.agentx && a.defaultUps == b.defaultUps &&
           a.pingIntervalMs == b.pingIntervalMs;
}

// A line of 0 or less marks an error without a position, such as an empty file, and then just the
// path goes before the message. Otherwise the result has the form path:12:3: message, with line
// and column counted from 1.
std::string FormatError(const std::string& path, const ConfigError& error) {
    if (error.line <= 0) return path + ": " + error.message;
    return path + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message;
}

namespace {

// Accepts an optional sign followed by decimal digits and nothing else, so "+5" and "007" pass
// while "", "-", " 5" and "0x10" do not. *value is left alone on failure.
bool ParseInt(const std::string& text, long long* value) {
    if (text.empty()) return false;
    size_t at = 0;
    if (text[0] == '-' || text[0] == '+') at = 1;
    if (at == text.size()) return false;
    for (size_t i = at; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    // Twelve characters, sign included, bound the value by 999999999999, which fits a long long,
    // so strtoll cannot overflow.
    if (text.size() > 12) return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

// Returns true when the name is bad, the reverse of the parsers here, and puts the reason in *why.
// The reason is worded to follow the quoted name in a message, and it covers the first offending
// character alone.
bool TopicNameProblem(const std::string& name, std::string* why) {
    if (name.empty()) {
        *why = "is empty";
        return true;
    }
    for (char c : name) {
        // isalnum is undefined for negative values other than EOF, and a plain char above 0x7f can
        // be negative, hence the unsigned byte.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_' || c == '-') continue;
        if (c == '.') *why = "holds '.', which some brokers carry as '/' (no subscriber would match its topics)";
        else if (c == '/') *why = "holds '/', which would split it into two topic levels";
        else if (c == '+' || c == '#') *why = std::string("holds '") + c + "', a wildcard in topic filters";
        else if (c == '$') *why = "holds '$' (topics beginning with it are the broker's own)";
        else *why = "holds " + (byte < 0x20 || byte >= 0x7f ? std::string("a byte outside printable ASCII") : "'" + std::string(1, c) + "'");
        return true;
    }
    return false;
}

// Reads a number with an optional unit, seconds when there is none: "5" and "5 s" give 5000,
// "1.5m" gives 90000, "250ms" gives 250. A sign is refused because the text must begin with a
// digit or a dot. *milliseconds is written on success alone.
bool ParseDuration(const std::string& text, int* milliseconds) {
    size_t digits = 0;
    while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
        ++digits;
    if (digits == 0 || digits > 12) return false;
    const std::string numeral = text.substr(0, digits);
    char* end = nullptr;
    const double number = std::strtod(numeral.c_str(), &end);
    // The scan above lets several dots through. For "1.2.3" strtod stops at the second dot, and
    // for "." it converts nothing; either way *end is not the terminator and the text is refused.
    if (end == nullptr || *end != '\0') return false;
    std::string suffix = text.substr(digits);
    while (!suffix.empty() && suffix[0] == ' ') suffix.erase(0, 1);
    double scale = 0;
    if (suffix.empty() || suffix == "s") scale = 1000;
    else if (suffix == "ms") scale = 1;
    else if (suffix == "m" || suffix == "min") scale = 60000;
    else if (suffix == "h") scale = 3600000;
    else return false;
    const double ms = number * scale;
    // The seven-day limit is tested before the cast: 604800000 fits an int, while a larger product
    // might not. Adding 0.5 then rounds to the nearest millisecond, so "0.0015s" becomes 2 and
    // "0.4ms" becomes 0.
    if (ms > 86400000.0 * 7) return false;
    *milliseconds = static_cast<int>(ms + 0.5);
    return true;
}

namespace {

// Collects the mistakes of one file.
class Checker {
public:
    // Grows as the readers go. Its size also serves as a marker: a caller notes it before reading
    // an item, and a larger size afterwards means that the item had a mistake.
    std::vector<ConfigError> errors;

    // yaml-cpp counts lines and columns from 0 and uses -1 for an unknown position. Adding 1 gives
    // the numbers an editor shows, and 0 is kept for "unknown", which FormatError tests for.
    void Fail(const YAML::Node& at, const std::string& message) {
        const YAML::Mark mark = at.Mark();
        errors.push_back({mark.line >= 0 ? mark.line + 1 : 0, mark.column >= 0 ? mark.column + 1 : 0, message});
    }
    // Takes a bare mark for a syntax error, where the parser threw and there is no node to point
    // at.
    void Fail(const YAML::Mark& mark, const std::string& message) {
        errors.push_back({mark.line >= 0 ? mark.line + 1 : 0, mark.column >= 0 ? mark.column + 1 : 0, message});
    }

    // The map's entries by key, each key a known one and given once; false
    // (after the messages) when the node is not a map.
    bool Entries(const YAML::Node& map, const std::string& what, const std::vector<std::string>& known,
                 std::map<std::string, std::pair<YAML::Node, YAML::Node>>* entries) {
        if (!map.IsMap()) {
            Fail(map, what + " must be a map of keys");
            return false;
        }
        // A bad key is reported and skipped, and the result is still true, so the caller goes on
        // to check the good keys in the same run. For a key given twice the first value stays in
        // the map.
        for (auto it = map.begin(); it != map.end(); ++it) {
            const YAML::Node key = it->first;
            if (!key.IsScalar()) {
                Fail(key, "a key of " + what + " must be a plain name");
                continue;
            }
            const std::string name = key.Scalar();
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                Fail(key, "unknown key \"" + name + "\" in " + what + " (known: " + Join(known) + ")");
                continue;
            }
            if (entries->count(name) != 0) {
                Fail(key, "key \"" + name + "\" is given twice in " + what);
                continue;
            }
            (*entries)[name] = {key, it->second};
        }
        return true;
    }

    // The base of the typed readers below. A list, a map or a key with nothing after it is not a
    // scalar and fails, leaving *out as it was. Numbers and booleans arrive as the text written in
    // the file.
    bool Text(const YAML::Node& node, const std::string& key, std::string* out) {
        if (!node.IsScalar()) {
            Fail(node, key + " must be a single value");
            return false;
        }
        *out = node.Scalar();
        return true;
    }

    // A name used in topics and labels, in what every broker carries as it
    // is: letters, digits, '_' and '-'. Not '.', which some brokers turn into
    // '/' (a subscriber then matches nothing), nor '/', '+', '#' or a leading '$'.
    bool Name(const YAML::Node& node, const std::string& key, std::string* out) {
        // Text stores the value before the characters are checked, so *out holds a refused name as
        // well. The recorded error is what keeps it out of the final configuration.
        if (!Text(node, key, out)) return false;
        std::string why;
        if (!TopicNameProblem(*out, &why)) return true;
        Fail(node, key + " \"" + *out + "\" " + why + "; a name is letters, digits, '_' and '-' (it is part of topics and labels)");
        return false;
    }

    // Both limits are inclusive and must themselves fit an int, since the range check is what
    // makes the narrowing cast lossless. On failure *out keeps its earlier value, normally the
    // default.
    bool Int(const YAML::Node& node, const std::string& key, long long low, long long high, int* out) {
        std::string text;
        if (!Text(node, key, &text)) return false;
        long long value = 0;
        if (!ParseInt(text, &value)) {
            Fail(node, key + " must be a whole number, not \"" + text + "\"");
            return false;
        }
        if (value < low || value > high) {
            Fail(node, key + " " + text + " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
            return false;
        }
        *out = static_cast<int>(value);
        return true;
    }

    // Works on the scalar's text, not on YAML's own booleans, so just these six lower-case words
    // count; "True" and "1" are refused.
    bool Bool(const YAML::Node& node, const std::string& key, bool* out) {
        std::string text;
        if (!Text(node, key, &text)) return false;
        if (text == "true" || text == "yes" || text == "on") *out = true;
        else if (text == "false" || text == "no" || text == "off") *out = false;
        else {
            Fail(node, key + " must be true or false, not \"" + text + "\"");
            return false;
        }
        return true;
    }

    // The caller sets just the lower limit; the upper one is the seven days of ParseDuration. The
    // limit is applied to the rounded milliseconds, so "49.6ms" passes a lowMs of 50.
    bool Duration(const YAML::Node& node, const std::string& key, int lowMs, int* out) {
        std::string text;
        if (!Text(node, key, &text)) return false;
        int ms = 0;
        if (!ParseDuration(text, &ms)) {
            Fail(node, key + " must be a duration such as 500ms, 5s, 2m or 1h, not \"" + text + "\"");
            return false;
        }
        if (ms < lowMs) {
            Fail(node, key + " " + text + " is shorter than " + std::to_string(lowMs) + "ms");
            return false;
        }
        *out = ms;
        return true;
    }

    static std::string Join(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
        return text;
    }
};

using Entries = std::map<std::string, std::pair<YAML::Node, YAML::Node>>;

// Gives the value node of an entry, or null when the key is absent. The pointer leads into the
// map, so it is valid while that Entries object lives. A key written without a value is present
// and gives a pointer to a null node.
const YAML::Node* Find(const Entries& entries, const std::string& key) {
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second.second;
}

// Tests with the process's real user id, as access() does, rather than the effective one.
bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

using platform::Lower;

// `signals: {include: [...], exclude: [...]}`; with the table at hand, each
// entry must pick at least one of its signals (a misspelt name picks none).
void ReadSignalFilter(Checker& check, const YAML::Node& node, bool tableKnown, LineConfig* line) {
    Entries e;
    if (!check.Entries(node, "signals", {"include", "exclude"}, &e)) return;
    const std::vector<catalog::SignalInfo> signals =
        tableKnown ? catalog::TableSignals(line->hostDir, line->table) : std::vector<catalog::SignalInfo>{};
    // Pairs each key with the list it fills, so both go through the same loop and the key's name
    // can appear in the messages.
    const std::pair<const char*, std::vector<std::string>*> lists[] = {{"include", &line->signalsInclude},
                                                                      {"exclude", &line->signalsExclude}};
    for (const auto& list : lists) {
        const YAML::Node* n = Find(e, list.first);
        if (n == nullptr) continue;
        if (!n->IsSequence()) {
            check.Fail(*n, std::string("signals ") + list.first +
                               " must be a list such as [input.voltage, \"alarm.*\", cmd-40]");
            continue;
        }
        for (const YAML::Node& item : *n) {
            std::string pattern;
            if (!check.Text(item, std::string("an entry of signals ") + list.first, &pattern)) continue;
            const bool picks = std::any_of(signals.begin(), signals.end(), [&](const catalog::SignalInfo& info) {
                return SignalPatternMatches(pattern, info);
            });
            if (tableKnown && !picks)
                check.Fail(item, "signals " + std::string(list.first) + ": \"" + pattern + "\" is no reading or signal of " +
                                     line->table + " (a reading's name such as input.voltage, \"alarm.*\", or cmd-N)");
            else
                list.second->push_back(pattern);
        }
    }
}

// Fills *line from one list item, and reports through check rather than by a result: the caller
// compares the error count before and after. hostUsable is just read here; false means that the
// host folder has already been reported.
void ReadLine(Checker& check, const YAML::Node& node, const std::string& hostDir, LineConfig* line,
              bool* hostUsable) {
    Entries e;
    static const std::vector<std::string> kKeys = {"name", "port", "table", "description", "baud", "bits",
                                                   "parity", "stop", "addresses", "every", "slow_every",
                                                   "max_age", "max_backoff", "sets", "signals"};
    if (!check.Entries(node, "a line", kKeys, &e)) return;
    line->hostDir = hostDir;
    // Missing keys are reported at the line itself, as they have no node of their own. Reading
    // continues, so mistakes in the keys that are present come out in the same run.
    for (const char* required : {"name", "port", "table", "addresses"})
        if (!Find(e, required)) check.Fail(node, std::string("the line has no \"") + required + "\"");

    if (auto n = Find(e, "name")) check.Name(*n, "name", &line->name);
    if (auto n = Find(e, "description")) check.Text(*n, "description", &line->description);
    if (auto n = Find(e, "port")) {
        std::string text;
        if (check.Text(*n, "port", &text)) {
            // The text is kept as written for messages and comparison; the branches below derive
            // one of url, devicePath or portNumber from it. "://" is looked for first, then a
            // leading '/', and what remains must be a COM number, so "3" gives portNumber 3.
            line->port = text;
            long long number = 0;
            if (text.find("://") != std::string::npos) {
                LineUrl url;
                std::string why;
                // A URL that parses but names a serial path is refused too. In that case why may
                // be empty, and the message names the two accepted forms instead.
                if (!ParseLineUrl(text, &url, &why) || url.kind == LineUrl::kSerialPath)
                    check.Fail(*n, "port " + (why.empty() ? text + ": a network line is tcp://HOST:PORT or rfc2217://HOST:PORT" : why));
                else
                    line->url = text;
            } else if (!text.empty() && text[0] == '/') {
                line->devicePath = text;
            } else if (!ParseInt(text, &number) || number < 1 || number > 255) {
                check.Fail(*n, "port must be a COM port number from 1 to 255 or a device path such as /dev/ttyUSB0, not \"" +
                                   text + "\"");
            } else {
                line->portNumber = static_cast<int>(number);
            }
        }
    }
    // Stays null unless the table passes its checks. The address range, sets and signals checks
    // further down test it first, so a wrong table does not bring a string of follow-up messages.
    // It is used after row has gone out of scope, so row.facts must point to storage that outlives
    // the row.
    const catalog::TypeFacts* facts = nullptr;
    if (auto n = Find(e, "table")) {
        if (check.Text(*n, "table", &line->table)) {
            catalog::TypeRow row;
            if (!catalog::FindType(hostDir, line->table, &row)) {
                const std::vector<catalog::TypeRow> types = catalog::AllTypes(hostDir);
                std::string message = "\"" + line->table + "\" is not one of the " + std::to_string(types.size()) +
                                      " device types";
                // Looks for a type that differs in letter case alone and adds its exact spelling,
                // since the lookup itself is case-sensitive.
                for (const catalog::TypeRow& r : types)
                    if (Lower(r.name) == Lower(line->table)) message += " (names are case-sensitive: " + r.name + ")";
                check.Fail(*n, message + "; `varnex list` shows them");
            } else if (!row.reads) {
                // The table file is looked for just when the host folder is usable. With an
                // unusable host the chain falls through to the last branch and still sets facts,
                // so the address range is checked all the same.
                check.Fail(*n, line->table + " has no read operation: there is nothing to poll");
            } else if (*hostUsable && !catalog::TableExists(hostDir, line->table)) {
                check.Fail(*n, "no command table " + catalog::TablePath(hostDir, line->table));
            } else {
                facts = row.facts;
            }
        }
    }
    if (auto n = Find(e, "baud")) {
        int baud = 0;
        if (check.Int(*n, "baud", 50, 4000000, &baud)) line->settings.baudRate = static_cast<uint32_t>(baud);
    }
    if (auto n = Find(e, "bits")) {
        int bits = 0;
        if (check.Int(*n, "bits", 5, 8, &bits)) line->settings.byteSize = static_cast<uint8_t>(bits);
    }
    if (auto n = Find(e, "parity")) {
        std::string text;
        if (check.Text(*n, "parity", &text) && !platform::ParseParity(text, &line->settings.parity))
            check.Fail(*n, "parity must be none, odd, even, mark or space, not \"" + text + "\"");
    }
    if (auto n = Find(e, "stop")) {
        std::string text;
        if (check.Text(*n, "stop", &text) && !platform::ParseStopBits(text, &line->settings.stopBits))
            check.Fail(*n, "stop must be 1, 1.5 or 2, not \"" + text + "\"");
    }
    if (auto n = Find(e, "addresses")) {
        std::string text, why;
        // Both forms end up as one comma-separated text for the same parser: the list [1, 2]
        // becomes "1,2". An item that is not a scalar is reported and left out, and the others are
        // still parsed.
        if (n->IsSequence()) {
            for (const YAML::Node& item : *n) {
                std::string one;
                if (!check.Text(item, "an address", &one)) continue;
                text += (text.empty() ? "" : ",") + one;
            }
        } else {
            check.Text(*n, "addresses", &text);
        }
        // If Text refused the value, text is empty and parsing is skipped, so the mistake is
        // reported once. An empty list gives empty text as well but is still passed on, leaving
        // ParseAddressList to judge it.
        if (!text.empty() || n->IsSequence()) {
            if (!catalog::ParseAddressList(text, &line->addresses, &why)) {
                check.Fail(*n, why);
            } else if (facts != nullptr) {
                for (int a : line->addresses) {
                    if (a < facts->firstAddress || a > facts->lastAddress) {
                        check.Fail(*n, "address " + std::to_string(a) + " is outside the range of " + line->table + " (" +
                                           std::to_string(facts->firstAddress) + " to " +
                                           std::to_string(facts->lastAddress) + ")");
                        // One message per line is enough; a wrong range could otherwise produce
                        // one for each address.
                        break;
                    }
                }
            }
        }
    }
    bool maxAgeGiven = false;
    // Has to be read before max_age and slow_every, which are compared with it and take their
    // defaults from it.
    if (auto n = Find(e, "every")) check.Duration(*n, "every", 50, &line->everyMs);
    if (auto n = Find(e, "max_age")) {
        maxAgeGiven = check.Duration(*n, "max_age", 50, &line->maxAgeMs);
        if (maxAgeGiven && line->maxAgeMs < line->everyMs)
            check.Fail(*n, "max_age must be at least the poll period (every)");
    }
    // Without a max_age, a value may be three poll periods old: every at 5s gives 15000. At the
    // longest duration accepted, 3 * 604800000 = 1814400000 still fits an int.
    if (!maxAgeGiven) line->maxAgeMs = 3 * line->everyMs;
    bool slowGiven = false;
    if (auto n = Find(e, "slow_every")) {
        slowGiven = check.Duration(*n, "slow_every", 50, &line->slowEveryMs);
        if (slowGiven && line->slowEveryMs < line->everyMs)
            check.Fail(*n, "slow_every must be at least the poll period (every)");
    }
    // The usual default applies unless the poll period is longer, in which case the period itself
    // is used. This keeps the rule that slow_every is at least every without the user having to
    // set both.
    if (!slowGiven) line->slowEveryMs = std::max(LineConfig{}.slowEveryMs, line->everyMs);
    if (auto n = Find(e, "max_backoff")) check.Int(*n, "max_backoff", 1, 1024, &line->maxBackoff);
    if (auto n = Find(e, "sets")) {
        // Refused just when sets is switched on for a type known to lack a set command; "sets:
        // false" is fine for any type.
        if (check.Bool(*n, "sets", &line->sets) && line->sets && facts != nullptr && !facts->sets)
            check.Fail(*n, "sets: " + line->table + " has no set command");
    }
    if (auto n = Find(e, "signals")) ReadSignalFilter(check, *n, facts != nullptr && *hostUsable, line);
}

// Needs top.site and top.collector to be filled in already, for the default client id. Warnings go
// to a list of their own and do not make the configuration fail.
void ReadMqtt(Checker& check, const YAML::Node& node, const ServiceConfig& top, MqttConfig* mqtt,
              std::vector<std::string>* warnings) {
    Entries e;
    static const std::vector<std::string> kKeys = {"host", "port", "client_id", "username", "password",
                                                   "password_file", "tls", "keepalive", "prefix", "publish",
                                                   "discovery", "discovery_prefix", "qos"};
    if (!check.Entries(node, "mqtt", kKeys, &e)) return;
    mqtt->enabled = true;
    if (auto n = Find(e, "host")) check.Text(*n, "mqtt host", &mqtt->host);
    else check.Fail(node, "mqtt has no \"host\" (the broker's name or address)");
    bool portGiven = false;
    if (auto n = Find(e, "port")) portGiven = check.Int(*n, "mqtt port", 1, 65535, &mqtt->port);
    // The default is set first and then replaced if client_id is given. Site "plant" and collector
    // "pi" give "varnex-plant-pi", so collectors with different names get different ids.
    mqtt->clientId = "varnex-" + top.site + "-" + top.collector;
    if (auto n = Find(e, "client_id")) check.Text(*n, "client_id", &mqtt->clientId);
    if (auto n = Find(e, "username")) check.Text(*n, "username", &mqtt->username);
    const YAML::Node* password = Find(e, "password");
    const YAML::Node* passwordFile = Find(e, "password_file");
    if (password && passwordFile) {
        check.Fail(*passwordFile, "give password or password_file, not both");
    } else if (password) {
        check.Text(*password, "password", &mqtt->password);
    } else if (passwordFile) {
        std::string path, why, warning;
        if (check.Text(*passwordFile, "password_file", &path)) {
            // Recorded once the path has been read as text, before the file is opened. The
            // password itself goes into the same field as one written inline.
            mqtt->passwordFromFile = true;
            if (!upsd::ReadPasswordFile(path, &mqtt->password, &why, &warning)) check.Fail(*passwordFile, why);
            if (!warning.empty()) warnings->push_back("mqtt: " + warning);
        }
    }
    // Tests for the keys, not for the password's contents, so an empty password without a username
    // is reported too.
    if ((password || passwordFile) && mqtt->username.empty())
        check.Fail(password ? *password : *passwordFile, "a password needs a username");
    if (auto n = Find(e, "tls")) {
        Entries t;
        if (check.Entries(*n, "mqtt tls", {"ca_file", "cert_file", "key_file"}, &t)) {
            const std::pair<const char*, std::string*> files[] = {
                {"ca_file", &mqtt->caFile}, {"cert_file", &mqtt->certFile}, {"key_file", &mqtt->keyFile}};
            for (const auto& f : files) {
                auto v = Find(t, f.first);
                // Text must succeed first, because it fills the field whose path Readable then
                // tests. The files are checked for read access here, not for their contents.
                if (v && check.Text(*v, f.first, f.second) && !Readable(*f.second))
                    check.Fail(*v, std::string(f.first) + " " + *f.second + " cannot be read");
            }
            if (mqtt->caFile.empty()) check.Fail(*n, "mqtt tls needs ca_file (the certificate authority to trust)");
            // Comparing the two empty() results is an exclusive or: both given or both absent is
            // accepted, one alone is not.
            if (mqtt->certFile.empty() != mqtt->keyFile.empty())
                check.Fail(*n, "mqtt tls: cert_file and key_file go together");
            // TLS moves the default to 8883, the registered port for MQTT over TLS. A port set by
            // the user stands, which is why portGiven is kept instead of comparing the value with
            // the default.
            if (!portGiven) mqtt->port = 8883;
        }
    }
    if (auto n = Find(e, "keepalive")) {
        int ms = 0;
        // The remainder is dropped, so "7500ms" becomes 7 seconds. The lower limit of 5000 ms
        // keeps the result at 5 or more.
        if (check.Duration(*n, "keepalive", 5000, &ms)) mqtt->keepaliveS = ms / 1000;
    }
    if (auto n = Find(e, "prefix")) {
        if (check.Text(*n, "prefix", &mqtt->prefix)) {
            // Levels split by '/', each a name as a site's.
            std::string why;
            std::stringstream levels(mqtt->prefix);
            std::string level;
            // Two cases the loop below would miss: getline yields no level at all for an empty
            // prefix, and no empty last level for "a/". An empty level elsewhere, as in "/a" or
            // "a//b", does come out of getline and is refused by TopicNameProblem.
            bool bad = mqtt->prefix.empty() || mqtt->prefix.back() == '/';
            while (!bad && std::getline(levels, level, '/')) bad = TopicNameProblem(level, &why);
            if (bad)
                check.Fail(*n, "prefix \"" + mqtt->prefix + "\" must be topic levels split by '/', each letters, digits, '_' and '-'" +
                                   (why.empty() ? std::string() : " (a level " + why + ")"));
        }
    }
    if (auto n = Find(e, "publish")) {
        std::string text;
        if (check.Text(*n, "publish", &text)) {
            if (text == "every") mqtt->onChangeOnly = false;
            else if (text == "change") mqtt->onChangeOnly = true;
            else check.Fail(*n, "publish must be every (each cycle) or change (only when a value changed), not \"" + text + "\"");
        }
    }
    if (auto n = Find(e, "discovery")) check.Bool(*n, "discovery", &mqtt->discovery);
    // Read as a Name, so unlike prefix it is a single topic level and may not contain '/'.
    if (auto n = Find(e, "discovery_prefix")) check.Name(*n, "discovery_prefix", &mqtt->discoveryPrefix);
    if (auto n = Find(e, "qos")) check.Int(*n, "qos", 0, 2, &mqtt->qos);
}

// The section must be a map: "metrics:" with nothing after it is an error, while "metrics: {}"
// switches metrics on with the defaults.
void ReadMetrics(Checker& check, const YAML::Node& node, MetricsConfig* metrics) {
    Entries e;
    if (!check.Entries(node, "metrics", {"listen", "request_timeout"}, &e)) return;
    metrics->enabled = true;
    if (auto n = Find(e, "listen")) {
        std::string text, why;
        ListenAddress address;
        if (check.Text(*n, "listen", &text)) {
            // The default port is passed in for an address that gives none. Host and port are
            // taken over together, and just when the address parses, so a bad one leaves both
            // defaults in place.
            if (ParseListenAddress(text, MetricsConfig{}.port, &address, &why)) {
                metrics->host = address.host;
                metrics->port = address.port;
            } else {
                check.Fail(*n, why);
            }
        }
    }
    if (auto n = Find(e, "request_timeout")) check.Duration(*n, "request_timeout", 100, &metrics->requestTimeoutMs);
}

// Exactly one of password and password_file must be given. Whichever it is, user->password ends up
// holding the password; passwordFile additionally keeps the path.
void ReadUpsdUser(Checker& check, const YAML::Node& node, UpsdUser* user, std::vector<std::string>* warnings) {
    Entries e;
    if (!check.Entries(node, "an upsd user", {"name", "password", "password_file", "primary"}, &e)) return;
    if (auto n = Find(e, "name")) {
        if (check.Text(*n, "user name", &user->name) &&
            (user->name.empty() || user->name.find_first_of(" \t\"\\") != std::string::npos))
            check.Fail(*n, "user name \"" + user->name + "\" must be one word without quotes or backslashes");
    } else {
        check.Fail(node, "the upsd user has no \"name\"");
    }
    const YAML::Node* password = Find(e, "password");
    const YAML::Node* passwordFile = Find(e, "password_file");
    if (password && passwordFile) {
        check.Fail(*passwordFile, "give password or password_file, not both");
    } else if (password) {
        if (check.Text(*password, "password", &user->password) && user->password.empty())
            check.Fail(*password, "the password is empty");
    } else if (passwordFile) {
        std::string why, warning;
        // The && order matters: the file is read after its path has been stored, and not at all if
        // the path was no single value. The warning below is added even when reading failed.
        if (check.Text(*passwordFile, "password_file", &user->passwordFile) &&
            !upsd::ReadPasswordFile(user->passwordFile, &user->password, &why, &warning))
            check.Fail(*passwordFile, why);
        if (!warning.empty()) warnings->push_back("upsd user " + user->name + ": " + warning);
    } else {
        check.Fail(node, "the upsd user has no \"password\" or \"password_file\"");
    }
    if (auto n = Find(e, "primary")) check.Bool(*n, "primary", &user->primary);
}

void ReadUpsd(Checker& check, const YAML::Node& node, UpsdConfig* upsd, std::vector<std::string>* warnings) {
    // Set before anything is checked, so the mere presence of the key enables the section.
    upsd->enabled = true;
    if (node.IsNull()) return;  // "upsd:" alone: the defaults
    Entries e;
    static const std::vector<std::string> kKeys = {"listen",       "users",           "max_line_length",
                                                   "idle_timeout", "request_timeout", "max_clients",
                                                   "max_pending_output"};
    if (!check.Entries(node, "upsd", kKeys, &e)) return;
    if (auto n = Find(e, "listen")) {
        std::string why;
        ListenAddress address;
        if (check.Text(*n, "listen", &upsd->listen) &&
            !ParseListenAddress(upsd->listen, upsd::kDefaultPort, &address, &why))
            check.Fail(*n, why);
    }
    if (auto n = Find(e, "users")) {
        if (!n->IsSequence()) {
            check.Fail(*n, "users must be a list (each starting with \"- name:\")");
        } else {
            for (const YAML::Node& item : *n) {
                UpsdUser user;
                const size_t before = check.errors.size();
                ReadUpsdUser(check, item, &user, warnings);
                // A user with a mistake is not added and does not take part in the duplicate
                // check, so a later entry with the same name is not called a repeat of it.
                if (check.errors.size() != before) continue;
                const bool twice = std::any_of(upsd->users.begin(), upsd->users.end(),
                                               [&](const UpsdUser& u) { return u.name == user.name; });
                // The lookup by key relies on the entry having a name. ReadUpsdUser reports an
                // entry without one, and such an entry has been skipped above; asking a missing
                // node for its position would make yaml-cpp throw.
                if (twice) check.Fail(item["name"], "user \"" + user.name + "\" is given twice");
                else upsd->users.push_back(user);
            }
        }
    }
    if (auto n = Find(e, "max_line_length")) check.Int(*n, "max_line_length", 64, 65536, &upsd->maxLineLength);
    if (auto n = Find(e, "idle_timeout")) check.Duration(*n, "idle_timeout", 1000, &upsd->idleTimeoutMs);
    if (auto n = Find(e, "request_timeout")) check.Duration(*n, "request_timeout", 100, &upsd->requestTimeoutMs);
    if (auto n = Find(e, "max_clients")) check.Int(*n, "max_clients", 1, 4096, &upsd->maxClients);
    if (auto n = Find(e, "max_pending_output"))
        check.Int(*n, "max_pending_output", 4096, 1 << 30, &upsd->maxPendingOutput);
}

// config must already hold its lines, because default_ups is checked against the unit names they
// produce.
void ReadSnmp(Checker& check, const YAML::Node& node, const ServiceConfig& config, SnmpConfig* snmp) {
    snmp->enabled = true;
    if (node.IsNull()) return;  // "snmp:" alone: the defaults
    Entries e;
    if (!check.Entries(node, "snmp", {"agentx", "default_ups", "ping_interval"}, &e)) return;
    if (auto n = Find(e, "agentx")) {
        if (check.Text(*n, "agentx", &snmp->agentx) && snmp->agentx.empty())
            check.Fail(*n, "agentx is the master's AgentX socket: a path, or tcp:host:port");
    }
    if (auto n = Find(e, "default_ups")) {
        if (check.Text(*n, "default_ups", &snmp->defaultUps)) {
            // Builds the name of each address of each line and compares it with the text, so the
            // match is exact, letter case included.
            const bool known = std::any_of(config.lines.begin(), config.lines.end(), [&](const LineConfig& line) {
                return std::any_of(line.addresses.begin(), line.addresses.end(),
                                   [&](int address) { return line.UnitName(address) == snmp->defaultUps; });
            });
            if (!known) check.Fail(*n, "default_ups \"" + snmp->defaultUps + "\" is no unit of the lines (<line>-<address>)");
        }
    }
    if (auto n = Find(e, "ping_interval")) check.Duration(*n, "ping_interval", 1000, &snmp->pingIntervalMs);
}

// Supplies the default collector name: the part of the host name before the first dot, so
// "pi4.example.org" gives "pi4". This also removes dots, which a collector name in the file may
// not contain.
std::string HostName() {
    // The buffer is zeroed and gethostname is told one byte less than its size, so the text stays
    // terminated even if a long name is cut off without a terminator.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "collector";
    std::string text = name;
    const size_t dot = text.find('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

}  // namespace

// On failure *out is untouched and the result is false with the mistakes in *errors. Warnings
// travel inside ServiceConfig, so they reach the caller just when parsing succeeds.
bool ParseConfig(const std::string& text, const std::string& path, const std::string& defaultHost,
                 ServiceConfig* out, std::vector<ConfigError>* errors) {
    Checker check;
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& error) {
        // A syntax error ends the run at once, as there is no tree to check further. It is the one
        // message whose position comes from the exception.
        check.Fail(error.mark, "not valid YAML: " + error.msg);
        *errors = check.errors;
        return false;
    }
    ServiceConfig config;
    config.path = path;
    Entries e;
    if (!root.IsDefined() || root.IsNull()) {
        errors->push_back({0, 0, "the file is empty"});
        return false;
    }
    if (!check.Entries(root, "the file", {"site", "collector", "host", "lines", "mqtt", "metrics", "upsd", "snmp"}, &e)) {
        *errors = check.errors;
        return false;
    }
    if (auto n = Find(e, "site")) check.Name(*n, "site", &config.site);
    else check.Fail(root, "the file has no \"site\" (the name of the place, part of every topic)");
    // The host name goes in first and is replaced by a collector given in the file.
    config.collector = HostName();
    if (auto n = Find(e, "collector")) check.Name(*n, "collector", &config.collector);
    config.hostDir = defaultHost;
    bool hostUsable = true;
    if (auto n = Find(e, "host")) {
        // A folder needs read permission to be listed and execute permission to be entered, hence
        // both flags. This test applies to a host given in the file; defaultHost is taken as it
        // comes.
        if (check.Text(*n, "host", &config.hostDir) && access((config.hostDir + "/config").c_str(), R_OK | X_OK) != 0) {
            check.Fail(*n, "host " + config.hostDir + " has no readable config/ folder of command tables");
            hostUsable = false;
        }
    }
    if (auto n = Find(e, "lines")) {
        if (!n->IsSequence()) {
            check.Fail(*n, "lines must be a list of lines (each starting with \"- name:\"), or [] for none yet");
        } else {
            std::map<std::string, YAML::Node> names;
            std::map<std::string, std::string> ports;  // port -> the line that polls it
            for (const YAML::Node& item : *n) {
                LineConfig line;
                const size_t before = check.errors.size();
                ReadLine(check, item, config.hostDir, &line, &hostUsable);
                // A line with a mistake is left out before the duplicate checks, so its
                // half-filled name or port cannot clash with a good line. Passing this point also
                // means that name and port are present, which item["name"] and item["port"] below
                // depend on.
                if (check.errors.size() != before) continue;
                if (names.count(line.name)) {
                    check.Fail(item["name"], "line name \"" + line.name + "\" is used twice (first at line " +
                                                 std::to_string(names[line.name].Mark().line + 1) + ")");
                    continue;
                }
                // What the line leads to: two spellings of one server port are one port.
                LineUrl url;
                // Three kinds of key share one map. Without a Spec() the port number is used, so
                // "3" and "03" both become "#3"; a Spec() that parses as a line URL is reduced to
                // its identity; anything else stands for itself. Device paths are compared as
                // text, so two links to one device count as two ports.
                const std::string portKey = line.Spec().empty()                 ? "#" + std::to_string(line.portNumber)
                                            : ParseLineUrl(line.Spec(), &url, nullptr) ? LineIdentity(url)
                                                                                  : line.Spec();
                if (ports.count(portKey)) {
                    check.Fail(item["port"], "port " + line.port + " is polled by line \"" + ports[portKey] +
                                                 "\" already (one line per port)");
                    continue;
                }
                // Entered after both checks have passed, so the "first at line" message and the
                // name of the polling line refer to a line that was accepted. The node is kept for
                // its position.
                names[line.name] = item;
                ports[portKey] = line.name;
                config.lines.push_back(line);
            }
        }
    } else {
        check.Fail(root, "the file has no \"lines\" (the serial lines to poll)");
    }
    // These run even if lines had mistakes, to report their own in the same pass. They follow the
    // lines because ReadSnmp searches config.lines, and ReadMqtt uses the site and collector read
    // above.
    if (auto n = Find(e, "mqtt")) ReadMqtt(check, *n, config, &config.mqtt, &config.warnings);
    if (auto n = Find(e, "metrics")) ReadMetrics(check, *n, &config.metrics);
    if (auto n = Find(e, "upsd")) ReadUpsd(check, *n, &config.upsd, &config.warnings);
    if (auto n = Find(e, "snmp")) ReadSnmp(check, *n, config, &config.snmp);
    if (!check.errors.empty()) {
        // The readers go through keys in their own order, not the file's, so the messages are
        // sorted by position. The sort is stable: messages at the same place, such as two missing
        // keys of one line, stay in the order they were found.
        std::stable_sort(check.errors.begin(), check.errors.end(), [](const ConfigError& a, const ConfigError& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        *errors = check.errors;
        return false;
    }
    *out = config;
    return true;
}

// Opening is the one failure reported here, without a position; what happens to the text after
// that is up to ParseConfig, including the result.
bool ReadConfig(const std::string& path, const std::string& defaultHost, ServiceConfig* config,
                std::vector<ConfigError>* errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // assign replaces whatever the caller's list held with this single message. errno is read
        // straight after the failed open, before another call can change it.
        errors->assign(1, {0, 0, std::string("cannot read the file: ") + std::strerror(errno)});
        return false;
    }
    std::stringstream text;
    // Copies the whole file. An empty file inserts nothing and sets the stream's fail bit, but
    // str() still returns "", which ParseConfig reports as an empty file.
    text << in.rdbuf();
    return ParseConfig(text.str(), path, defaultHost, config, errors);
}

}  // namespace varnex::service
