#include "codec/CommandTable.h"

#include <cstring>

#include "platform/Profile.h"

namespace varnex {

namespace {

constexpr char kConfigDir[] = "config";
// Room for the longest path any platform opens; platform::kMaxPath is the
// limit that counts.
constexpr size_t kPathBuffer = 4096;

// Buffer sizes, terminator included.
constexpr unsigned kSendCmdSize = 10;
constexpr unsigned kBitSendCmdSize = 3;
constexpr unsigned kTypeSize = 10;
// The command-line text puts a CR where the terminator stood and needs the byte after it.
static_assert(kSendCmdSize + 1 <= sizeof CommandEntry::szSendCmd, "SendCmd and its CR must fit");
static_assert(kTypeSize <= sizeof CommandEntry::szType, "type must fit");

// strlen that gives up past `limit`.
size_t BoundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n <= limit && text[n] != '\0') ++n;
    return n;
}

// The table's path, or nullptr when it does not fit: then every key reads as
// missing and takes its default.
const char* TablePath(const char* hostDir, const char* iniName, char (&buffer)[kPathBuffer]) {
    return CommandTablePath(hostDir, iniName, buffer, sizeof buffer) ? buffer : nullptr;
}

}  // namespace

bool CommandTablePath(const char* hostDir, const char* iniName, char* out, size_t cap) {
    if (out != nullptr && cap > 0) out[0] = '\0';
    if (hostDir == nullptr || iniName == nullptr || out == nullptr) return false;
    const size_t limit = cap < platform::kMaxPath ? cap : platform::kMaxPath;
    const size_t dirLen = BoundedLength(hostDir, limit);
    const size_t nameLen = BoundedLength(iniName, limit);
    const size_t configLen = sizeof kConfigDir - 1;
    const size_t total = dirLen + 1 + configLen + 1 + nameLen + 1;  // two separators and the NUL
    if (total > limit) return false;

    char* p = out;
    std::memcpy(p, hostDir, dirLen);
    p += dirLen;
    *p++ = platform::kPathSeparator;
    std::memcpy(p, kConfigDir, configLen);
    p += configLen;
    *p++ = platform::kPathSeparator;
    std::memcpy(p, iniName, nameLen);
    p[nameLen] = '\0';
    return true;
}

// The keys every reader shares; `sendCmdSize` and the type key's spelling
// differ. The section is found once for all its keys (`extraInts` too, read
// into `ints`).
static void ReadCommonKeys(const char* hostDir, const char* iniName, const char* section,
                           unsigned sendCmdSize, const char* typeKey, const char* const* extraInts,
                           int* ints, CommandEntry* entry) {
    *entry = CommandEntry{};
    char pathBuffer[kPathBuffer];
    const platform::ProfileSection keys(TablePath(hostDir, iniName, pathBuffer), section);
    keys.String("SendCmd", "", entry->szSendCmd, sendCmdSize);
    keys.String(typeKey, "", entry->szType, kTypeSize);
    entry->nIndex = keys.Int("Index", 0);
    entry->nLen = keys.Int("Len", 0);
    for (int i = 0; extraInts != nullptr && extraInts[i] != nullptr; ++i) ints[i] = keys.Int(extraInts[i], 0);
}

int ReadCommandEntry(const char* hostDir, const char* iniName, const char* section, CommandEntry* entry) {
    if (entry == nullptr) return 0;
    ReadCommonKeys(hostDir, iniName, section, kSendCmdSize, "type", nullptr, nullptr, entry);
    return 0;
}

int ReadCommandLineEntry(const char* hostDir, const char* iniName, const char* section, CommandEntry* entry) {
    if (entry == nullptr) return 0;
    ReadCommandEntry(hostDir, iniName, section, entry);
    // The CR takes the terminator's place; the zeroed byte after it ends the text.
    entry->szSendCmd[std::strlen(entry->szSendCmd)] = '\r';
    return 0;
}

int ReadBitCommandEntry(const char* hostDir, const char* iniName, const char* section, CommandEntry* entry) {
    if (entry == nullptr) return 0;
    static const char* const kBitKeys[] = {"StaBit", "EndBit", nullptr};
    int bits[2] = {0, 0};
    ReadCommonKeys(hostDir, iniName, section, kBitSendCmdSize, "Type", kBitKeys, bits, entry);
    entry->nStaBit = bits[0];
    entry->nEndBit = bits[1];
    return 0;
}

}  // namespace varnex
