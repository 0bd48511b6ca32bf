// Profile (INI) files through the system's own profile calls.
#include "platform/Profile.h"

#include <windows.h>

#include <cstdlib>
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

// The library's own reads go to the system; the tools that list a table's
// sections read the file here, at each call.
ProfileTableRef ReadProfileTable(const char* path) {
    if (path == nullptr || !ProfileFileExists(path)) return ProfileTableRef();
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ProfileTableRef();
    char* bytes = static_cast<char*>(std::malloc(kMaxProfileBytes));
    DWORD size = 0;
    bool ok = bytes != nullptr && GetFileType(file) == FILE_TYPE_DISK;
    while (ok && size < kMaxProfileBytes) {
        DWORD got = 0;
        ok = ReadFile(file, bytes + size, static_cast<DWORD>(kMaxProfileBytes) - size, &got, nullptr) != 0;
        if (got == 0) break;
        size += got;
    }
    CloseHandle(file);
    ProfileTableRef table = ok ? ParseProfileText(bytes, size) : ProfileTableRef();
    std::free(bytes);
    return table;
}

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
