// The command table of a device type: a profile file "config/<iniName>" in the
// host's folder, one section per signal.
#pragma once
#include <cstddef>

namespace varnex {

struct CommandEntry {
    char szSendCmd[16] = {};  // command code (9 characters, 2 in the bit variant; CR after it in the command-line variant)
    char szType[16] = {};     // value decoder name (9 characters)
    int nIndex = 0;           // field position in the answer text
    int nLen = 0;             // field length
    int nStaBit = 0;          // first bit (bit variant)
    int nEndBit = 0;          // last bit (bit variant)
};

// hostDir, separator, "config", separator, iniName. False (and `out` empty)
// when the path does not fit the platform's limit or `cap`.
bool CommandTablePath(const char* hostDir, const char* iniName, char* out, size_t cap);

// The keys of one section as a reader takes them: "SendCmd" (at most
// `sendCmdSize` - 1 characters, into `sendCmd` or, when that is null, the
// entry's own field), the decoder name spelt `typeKey` (null: not read),
// "Index", "Len", and with `bits` "StaBit" and "EndBit". Keys not read stay
// empty or 0.
struct SectionKeys {
    unsigned sendCmdSize = 10;
    char* sendCmd = nullptr;
    const char* typeKey = "type";
    bool bits = false;
};
// Reads the section's keys as `keys` says, finding the section once for all of them.
void ReadSectionKeys(const char* hostDir, const char* iniName, const char* section,
                     const SectionKeys& keys, CommandEntry* entry);

// "SendCmd", "type", "Index", "Len".
int ReadCommandEntry(const char* hostDir, const char* iniName, const char* section,
                     CommandEntry* entry);
// As ReadCommandEntry, with a carriage return after the "SendCmd" text.
int ReadCommandLineEntry(const char* hostDir, const char* iniName, const char* section,
                         CommandEntry* entry);
// "SendCmd" (2 characters), "Type", "Index", "Len", "StaBit", "EndBit".
int ReadBitCommandEntry(const char* hostDir, const char* iniName, const char* section,
                        CommandEntry* entry);

}  // namespace varnex
