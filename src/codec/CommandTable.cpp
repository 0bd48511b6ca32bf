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

void ReadSectionKeys(const char* hostDir, const char* iniName, const char* section,
                     const SectionKeys& keys, CommandEntry* entry) {
    *entry = CommandEntry{};
    char pathBuffer[kPathBuffer];
    const platform::ProfileSection table(TablePath(hostDir, iniName, pathBuffer), section);
    if (keys.sendCmd != nullptr) {
        table.String("SendCmd", "", keys.sendCmd, keys.sendCmdSize);
    } else {
        const unsigned room = static_cast<unsigned>(sizeof entry->szSendCmd);
        table.String("SendCmd", "", entry->szSendCmd, keys.sendCmdSize < room ? keys.sendCmdSize : room);
    }
    if (keys.typeKey != nullptr) table.String(keys.typeKey, "", entry->szType, kTypeSize);
    entry->nIndex = table.Int("Index", 0);
    entry->nLen = table.Int("Len", 0);
    if (keys.bits) {
        entry->nStaBit = table.Int("StaBit", 0);
        entry->nEndBit = table.Int("EndBit", 0);
    }
}

int ReadCommandEntry(const char* hostDir, const char* iniName, const char* section, CommandEntry* entry) {
    if (entry == nullptr) return 0;
    SectionKeys keys;
    keys.sendCmdSize = kSendCmdSize;
    ReadSectionKeys(hostDir, iniName, section, keys, entry);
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
    SectionKeys keys;
    keys.sendCmdSize = kBitSendCmdSize;
    keys.typeKey = "Type";
    keys.bits = true;
    ReadSectionKeys(hostDir, iniName, section, keys, entry);
    return 0;
}

}  // namespace varnex
