// Reads arbitrary bytes as a profile file: looks up sections and keys taken
// from the bytes themselves and a few fixed ones, with buffers of several
// sizes, and stops when a result runs past its buffer, disagrees with itself
// across sizes or disagrees with the integer reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "support/TempDir.h"

namespace {

constexpr unsigned kSizes[] = {0, 1, 3, 10, 300};
constexpr unsigned kFullSize = 300;
constexpr size_t kGuard = 64;
constexpr unsigned char kPoison = 0xA5;
constexpr size_t kMaxName = 40;
constexpr size_t kMaxDerived = 2;

// One folder for the whole run, removed when the process ends.
const varnex::test::TempDir& Folder() {
    static const varnex::test::TempDir dir;
    return dir;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

// Section names from header lines and key names from the other lines, at
// most kMaxDerived of each; a name ends at its first NUL, as a C string does.
void DeriveNames(const std::string& text, std::vector<std::string>* sections,
                 std::vector<std::string>* keys) {
    size_t at = 0;
    while (at < text.size() && (sections->size() < kMaxDerived || keys->size() < kMaxDerived)) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        if (line[first] == '[') {
            size_t close = line.rfind(']');
            size_t stop = (close != std::string::npos && close > first) ? close : line.size();
            if (sections->size() < kMaxDerived)
                sections->push_back(line.substr(first + 1, std::min(stop - first - 1, kMaxName)));
        } else if (keys->size() < kMaxDerived) {
            keys->push_back(line.substr(0, std::min(line.find('='), kMaxName)));
        }
    }
}

// One lookup with every buffer size. Each result fits its buffer with its
// terminator, leaves the bytes after the buffer alone and is the start of
// the result read with the largest buffer; the integer reader takes its
// default exactly when the text is empty.
void Query(const char* section, const char* key, const char* path) {
    unsigned char full[kFullSize + kGuard];
    std::memset(full, kPoison, sizeof full);
    char* fullText = reinterpret_cast<char*>(full);
    unsigned fullLength = varnex::platform::ProfileString(section, key, "", fullText, kFullSize, path);
    Check(fullLength < kFullSize && std::memchr(fullText, '\0', kFullSize) == fullText + fullLength);

    for (unsigned size : kSizes) {
        unsigned char buffer[kFullSize + kGuard];
        std::memset(buffer, kPoison, sizeof buffer);
        char* out = reinterpret_cast<char*>(buffer);
        unsigned length = varnex::platform::ProfileString(section, key, "", out, size, path);
        if (size == 0) {
            Check(length == 0);
        } else {
            Check(length < size && std::memchr(out, '\0', size) == out + length);
            Check(length <= fullLength && std::memcmp(out, fullText, length) == 0);
        }
        for (size_t i = size; i < sizeof buffer; ++i) Check(buffer[i] == kPoison);
    }

    int high = varnex::platform::ProfileInt(section, key, 7, path);
    int low = varnex::platform::ProfileInt(section, key, -3, path);
    if (fullLength == 0) {
        Check(high == 7 && low == -3);
    } else {
        Check(high == low);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = Folder().Write("fuzz.ini", text);

    std::vector<std::string> sections;
    std::vector<std::string> keys;
    DeriveNames(text, &sections, &keys);

    // The lines before the first header form the section with the empty name.
    std::vector<const char*> sectionNames = {"cmd-1", ""};
    std::vector<const char*> keyNames = {"SendCmd"};
    for (const std::string& s : sections) sectionNames.push_back(s.c_str());
    for (const std::string& k : keys) keyNames.push_back(k.c_str());

    for (const char* section : sectionNames)
        for (const char* key : keyNames) Query(section, key, path.c_str());
    Query(nullptr, "SendCmd", path.c_str());
    Query(" CMD-1 ", nullptr, path.c_str());
    return 0;
}
