// Profile (INI) files through the system's own profile calls.
#include "platform/Profile.h"

#include <windows.h>

#include <cstring>

namespace varnex::platform {

const char kPathSeparator = '\\';
const size_t kMaxPath = MAX_PATH;

namespace {

// The default, cut to the buffer, for calls the system would read otherwise.
unsigned CopyDefault(const char* defaultValue, char* out, unsigned size) {
    size_t n = defaultValue != nullptr ? std::strlen(defaultValue) : 0;
    if (n > size - 1) n = size - 1;
    if (n > 0) std::memcpy(out, defaultValue, n);
    out[n] = '\0';
    return static_cast<unsigned>(n);
}

}  // namespace

bool ProfileFileExists(const char* path) {
    if (path == nullptr) return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
}

unsigned ProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                       unsigned size, const char* path) {
    if (out == nullptr || size == 0) return 0;
    // A null section or key would list names instead of reading a value, and a
    // null path would read win.ini: all three give the default.
    if (section == nullptr || key == nullptr || path == nullptr) return CopyDefault(defaultValue, out, size);
    return GetPrivateProfileStringA(section, key, defaultValue != nullptr ? defaultValue : "", out, size, path);
}

int ProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) return defaultValue;
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, path));
}

// The system keeps its own copy of a profile file; each key is asked of it.
ProfileSection::ProfileSection(const char* path, const char* section) : m_path(path), m_section(section) {}

ProfileSection::~ProfileSection() = default;

unsigned ProfileSection::String(const char* key, const char* defaultValue, char* out, unsigned size) const {
    return ProfileString(m_section, key, defaultValue, out, size, m_path);
}

int ProfileSection::Int(const char* key, int defaultValue) const {
    return ProfileInt(m_section, key, defaultValue, m_path);
}

}  // namespace varnex::platform
