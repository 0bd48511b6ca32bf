// Profile (INI) files read with the rules of the Windows profile calls.
//
// The file is read anew on every call. Lines end with LF, CR or CRLF; blanks
// at both ends of a line are dropped. A line starting with '[' and holding a
// ']' opens a section named by the text up to the last ']'; a '[' line without
// ']' is skipped. Any other line is a key: the text before the first '=' names
// it and the text after it is its value; a line without '=' is a key without a
// value, which reads as the default. ';' marks nothing. Lines before the first
// header belong to a section with the empty name. Names match in any ASCII
// letter case, and only the first section of a name and the first key of a
// name in it count.
#include "platform/Profile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace varnex::platform {

const char kPathSeparator = '/';
const size_t kMaxPath = PATH_MAX;

namespace {

// A command table is a few kilobytes. Only the first MiB of a larger file is
// read; what lies beyond it is not seen, as if the file ended there.
constexpr size_t kMaxFileBytes = size_t{1} << 20;

// The integer reader reads the value into a buffer of this size first, as the
// Windows call does: at most 29 characters of a value count.
constexpr unsigned kIntBufferSize = 30;

struct Span {
    const char* begin;
    const char* end;
    size_t size() const { return static_cast<size_t>(end - begin); }
};

// Blanks as the Windows reader sees them: white space and the end-of-file mark.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a';
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

Span TrimBlanks(Span s) {
    while (s.begin < s.end && IsBlank(*s.begin)) ++s.begin;
    while (s.end > s.begin && IsBlank(s.end[-1])) --s.end;
    return s;
}

// Text after an embedded NUL is not seen, as with the Windows reader.
Span UpToNul(Span s) {
    const void* nul = std::memchr(s.begin, '\0', s.size());
    if (nul != nullptr) s.end = static_cast<const char*>(nul);
    return s;
}

Span TrimmedName(const char* name) { return TrimBlanks(Span{name, name + std::strlen(name)}); }

bool SameName(Span fileName, Span wanted) {
    fileName = UpToNul(fileName);
    if (fileName.size() != wanted.size()) return false;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (LowerAscii(fileName.begin[i]) != LowerAscii(wanted.begin[i])) return false;
    }
    return true;
}

// The bytes of a profile file, at most kMaxFileBytes of them.
class FileBytes {
public:
    explicit FileBytes(const char* path) {
        if (path == nullptr) return;
        // Opened without waiting: a FIFO (or a device) would otherwise hold the
        // open until a writer came. Anything but a regular file is a missing table.
        int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) Load(fd, static_cast<size_t>(info.st_size));
        ::close(fd);
    }
    ~FileBytes() { std::free(m_pData); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    bool ok() const { return m_bOk; }
    Span bytes() const { return Span{m_pData, m_pData + m_nSize}; }

private:
    void Load(int fd, size_t fileSize) {
        size_t cap = fileSize < kMaxFileBytes ? fileSize : kMaxFileBytes;
        m_pData = static_cast<char*>(std::malloc(cap + 1));
        if (m_pData == nullptr) return;  // no memory: read as a missing file
        while (m_nSize < cap) {
            ssize_t got = ::read(fd, m_pData + m_nSize, cap - m_nSize);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return;
            if (got == 0) break;
            m_nSize += static_cast<size_t>(got);
        }
        m_bOk = true;
    }

    char* m_pData = nullptr;
    size_t m_nSize = 0;
    bool m_bOk = false;
};

enum class Lookup { kNotFound, kNoValue, kValue };

// Finds `key` in the first section named `section`; its value goes to `value`.
Lookup FindKey(Span file, Span section, Span key, Span* value) {
    const char* p = file.begin;
    if (file.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;  // UTF-8 byte order mark
    bool inSection = section.size() == 0;  // the lines before any header
    while (p < file.end) {
        Span line{p, p};
        while (line.end < file.end && *line.end != '\n' && *line.end != '\r') ++line.end;
        p = line.end;
        while (p < file.end && (*p == '\n' || *p == '\r')) ++p;
        line = TrimBlanks(line);
        if (line.size() == 0) continue;

        if (*line.begin == '[') {
            const char* close = line.end - 1;
            while (close > line.begin && *close != ']') --close;
            if (close == line.begin) continue;  // no ']': not a header, and no key either
            if (inSection) return Lookup::kNotFound;  // the first section of the name ends here
            inSection = SameName(TrimBlanks(Span{line.begin + 1, close}), section);
            continue;
        }
        if (!inSection) continue;

        const char* eq = static_cast<const char*>(std::memchr(line.begin, '=', line.size()));
        Span name = TrimBlanks(Span{line.begin, eq != nullptr ? eq : line.end});
        if (!SameName(name, key)) continue;
        if (eq == nullptr) return Lookup::kNoValue;
        *value = UpToNul(TrimBlanks(Span{eq + 1, line.end}));
        return Lookup::kValue;
    }
    return Lookup::kNotFound;
}

// Copies `value` into `out` (size > 0) the way the Windows reader does: one
// pair of matching quotes around it is dropped, and the text is cut to
// size - 1 characters. When the buffer holds the text inside the quotes but
// not the closing quote, the Windows reader also drops the text's last
// character; so does this copy.
unsigned CopyEntry(Span value, char* out, unsigned size) {
    bool quoted = false;
    if (value.size() >= 2 && (*value.begin == '"' || *value.begin == '\'') && value.end[-1] == *value.begin) {
        quoted = true;
        ++value.begin;  // the closing quote stays in the text until after the cut
    }
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(out, value.begin, n);
    out[n] = '\0';
    if (quoted && size >= value.size() && n > 0) out[--n] = '\0';
    return static_cast<unsigned>(n);
}

// The default without its trailing spaces (never its first character).
Span DefaultSpan(const char* defaultValue) {
    if (defaultValue == nullptr) return Span{"", ""};
    Span s = Span{defaultValue, defaultValue + std::strlen(defaultValue)};
    while (s.size() > 1 && s.end[-1] == ' ') --s.end;
    return s;
}

// Reads `text` as an integer with the base taken from its prefix, the way the
// Windows reader does: leading characters up to the space skipped, a sign,
// then "0x", "0o" or "0b" (lower case only) or decimal, digits up to the first
// character that is not one, wrapping at 32 bits.
int ParseProfileInt(const char* text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != '\0' && *s <= ' ') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint32_t base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
        base = s[1] == 'x' ? 16 : (s[1] == 'o' ? 8 : 2);
        s += 2;
    }
    uint32_t total = 0;
    for (;; ++s) {
        uint32_t digit = 0;
        if (*s >= '0' && *s <= '9') {
            digit = *s - '0';
        } else if (*s >= 'A' && *s <= 'Z') {
            digit = *s - 'A' + 10;
        } else if (*s >= 'a' && *s <= 'z') {
            digit = *s - 'a' + 10;
        } else {
            break;
        }
        if (digit >= base) break;
        total = total * base + digit;
    }
    if (negative) total = 0u - total;
    return total <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int>(total)
                                                      : static_cast<int>(static_cast<int64_t>(total) - (int64_t{1} << 32));
}

}  // namespace

unsigned ProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                       unsigned size, const char* path) {
    if (out == nullptr || size == 0) return 0;
    // Without a section or a key the Windows call lists names; this reader
    // gives the default instead.
    if (section != nullptr && key != nullptr) {
        FileBytes file(path);
        Span found{};
        if (file.ok() && FindKey(file.bytes(), TrimmedName(section), TrimmedName(key), &found) == Lookup::kValue) {
            return CopyEntry(found, out, size);  // while the file's bytes are still held
        }
    }
    return CopyEntry(DefaultSpan(defaultValue), out, size);
}

int ProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    char text[kIntBufferSize];
    if (ProfileString(section, key, "", text, sizeof text, path) == 0) return defaultValue;
    return ParseProfileInt(text);
}

}  // namespace varnex::platform
