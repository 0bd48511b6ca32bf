// Profile (INI) files read with the rules of the Windows profile calls.
//
// The file is read on every call. Where its sections lie is kept by the
// thread that found them, and used again only while the file holds the same
// bytes, so any edit takes effect on the next read, also one that leaves the
// file's size and times as they were. Lines end with LF, CR or CRLF; blanks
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
#include <utility>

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

// One section of a file: its name and its lines up to the next header.
struct SectionSpan {
    Span name;
    Span body;
};

// The bytes of one profile file (at most kMaxFileBytes of them), as a thread
// last read them, where its sections are (in file order), and the file
// itself, kept open to be read again.
struct KeptFile {
    char* path = nullptr;
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;  // of data
    SectionSpan* sections = nullptr;
    size_t sectionCount = 0;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;

    void Clear() {
        if (fd >= 0) ::close(fd);
        std::free(path);
        std::free(data);
        std::free(sections);
        *this = KeptFile{};
    }
    Span bytes() const { return Span{data, data + size}; }
};

// A few files per thread: the tables of the types one host thread polls.
// Nothing is shared between threads, so lines polled from their own threads
// never wait on each other here. `fresh` is where a file is read to be
// compared with what is kept.
struct KeptFiles {
    static constexpr int kCount = 8;
    KeptFile files[kCount];
    KeptFile fresh;
    int next = 0;
    ~KeptFiles();
};
thread_local KeptFiles t_kept;
// Set once the thread's kept files are gone: a read from a host's exit
// handler (after the main thread's own objects went) reads the file for
// itself. Trivially destructible, so it outlives every call.
thread_local bool t_keptGone = false;

KeptFiles::~KeptFiles() {
    for (KeptFile& file : files) file.Clear();
    fresh.Clear();
    t_keptGone = true;
}

bool IndexSections(KeptFile* file);

// Reads the first bytes (at most kMaxFileBytes) of the open file `fd` of
// `fileSize` bytes into `into->data`, grown as needed.
bool ReadBytes(int fd, off_t fileSize, KeptFile* into) {
    into->size = 0;
    const size_t total = fileSize > 0 ? static_cast<size_t>(fileSize) : 0;
    const size_t cap = total < kMaxFileBytes ? total : kMaxFileBytes;
    if (into->capacity < cap + 1) {
        void* grown = std::realloc(into->data, cap + 1);
        if (grown == nullptr) return false;  // no memory: read as a missing file
        into->data = static_cast<char*>(grown);
        into->capacity = cap + 1;
    }
    while (into->size < cap) {
        ssize_t got = ::pread(fd, into->data + into->size, cap - into->size, static_cast<off_t>(into->size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        into->size += static_cast<size_t>(got);
    }
    return true;
}

// Opens, reads and indexes the file at `path` into the empty `file`; with
// `keepOpen` the file stays open in it. False (and `file` empty) when it is
// missing, unreadable or not a regular file.
bool Load(const char* path, KeptFile* file, bool keepOpen) {
    // Opened without waiting: a FIFO (or a device) would otherwise hold the
    // open until a writer came. Anything but a regular file is a missing table.
    file->fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file->fd < 0) return false;
    const size_t pathSize = std::strlen(path) + 1;
    struct stat info {};
    bool ok = ::fstat(file->fd, &info) == 0 && S_ISREG(info.st_mode) && ReadBytes(file->fd, info.st_size, file) &&
              IndexSections(file);
    if (ok) {
        file->path = static_cast<char*>(std::malloc(pathSize));
        ok = file->path != nullptr;
    }
    if (!ok) {
        file->Clear();
        return false;
    }
    std::memcpy(file->path, path, pathSize);
    file->device = info.st_dev;
    file->inode = info.st_ino;
    if (!keepOpen) {
        ::close(file->fd);
        file->fd = -1;
    }
    return true;
}

// Reads the kept file again: true when `path` still names that file, with
// the new bytes in `fresh`.
bool ReadAgain(const char* path, const KeptFile& slot, KeptFile* fresh) {
    struct stat info {};
    if (slot.fd < 0 || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_dev != slot.device || info.st_ino != slot.inode) return false;  // another file now
    return ReadBytes(slot.fd, info.st_size, fresh);
}

// The bytes of the file at `path` for this thread, or nullptr when it is
// missing, unreadable or not a regular file. Valid until the thread's next
// call. The file is read on every call; what was found in it last time (its
// sections) is used again only when it holds the very same bytes, whatever
// its size and times say: an edit through a shared mapping changes neither.
// A kept file stays open while the path names it; a path that names another
// file (a rename put a new one in its place) or none is opened anew.
// `spare` (empty) takes the file once the thread's kept files are gone.
const KeptFile* FileBytes(const char* path, KeptFile* spare) {
    if (path == nullptr) return nullptr;
    if (t_keptGone) return Load(path, spare, false) ? spare : nullptr;
    KeptFiles& kept = t_kept;
    KeptFile* slot = nullptr;
    for (KeptFile& file : kept.files) {
        if (file.path != nullptr && std::strcmp(file.path, path) == 0) {
            slot = &file;
            break;
        }
    }
    if (slot != nullptr && ReadAgain(path, *slot, &kept.fresh)) {
        KeptFile& fresh = kept.fresh;
        if (fresh.size == slot->size && std::memcmp(fresh.data, slot->data, fresh.size) == 0) return slot;
        // Other bytes: they become the kept ones, and are indexed anew.
        std::swap(fresh.data, slot->data);
        std::swap(fresh.capacity, slot->capacity);
        slot->size = fresh.size;
        std::free(slot->sections);
        slot->sections = nullptr;
        slot->sectionCount = 0;
        if (IndexSections(slot)) return slot;
    }
    if (slot == nullptr) {
        slot = &kept.files[kept.next];
        kept.next = (kept.next + 1) % KeptFiles::kCount;
    }
    slot->Clear();
    return Load(path, slot, true) ? slot : nullptr;
}

enum class Lookup { kNotFound, kNoValue, kValue };

// The next line of `*rest` with its blanks dropped; false at the end.
bool NextLine(Span* rest, Span* line) {
    const char* p = rest->begin;
    if (p >= rest->end) return false;
    Span text{p, p};
    while (text.end < rest->end && *text.end != '\n' && *text.end != '\r') ++text.end;
    p = text.end;
    while (p < rest->end && (*p == '\n' || *p == '\r')) ++p;
    rest->begin = p;
    *line = TrimBlanks(text);
    return true;
}

// The text between a header's '[' and its last ']', or false when the line is none.
bool HeaderName(Span line, Span* name) {
    if (line.size() == 0 || *line.begin != '[') return false;
    const char* close = line.end - 1;
    while (close > line.begin && *close != ']') --close;
    if (close == line.begin) return false;
    *name = TrimBlanks(Span{line.begin + 1, close});
    return true;
}

// Where each section of the file lies: the lines before any header first
// (a section with the empty name), then every header's lines in file order.
bool IndexSections(KeptFile* file) {
    Span rest = file->bytes();
    if (rest.size() >= 3 && std::memcmp(rest.begin, "\xEF\xBB\xBF", 3) == 0) rest.begin += 3;  // UTF-8 byte order mark
    size_t cap = 16;
    file->sections = static_cast<SectionSpan*>(std::malloc(cap * sizeof(SectionSpan)));
    if (file->sections == nullptr) return false;
    file->sectionCount = 1;
    file->sections[0] = SectionSpan{Span{"", ""}, Span{rest.begin, rest.begin}};
    Span line{};
    for (;;) {
        const char* lineStart = rest.begin;
        if (!NextLine(&rest, &line)) break;
        Span name{};
        if (!HeaderName(line, &name)) continue;  // a key, or a '[' line without ']'
        file->sections[file->sectionCount - 1].body.end = lineStart;
        if (file->sectionCount == cap) {
            cap *= 2;
            void* grown = std::realloc(file->sections, cap * sizeof(SectionSpan));
            if (grown == nullptr) return false;
            file->sections = static_cast<SectionSpan*>(grown);
        }
        file->sections[file->sectionCount++] = SectionSpan{name, Span{rest.begin, rest.begin}};
    }
    file->sections[file->sectionCount - 1].body.end = rest.begin;
    return true;
}

// The lines of the first section named `section`, or false when the file has
// none of that name.
bool FindSection(const KeptFile& file, Span section, Span* body) {
    // The lines before any header are the section with the empty name; a
    // header with an empty name is never found.
    if (section.size() == 0) {
        *body = file.sections[0].body;
        return true;
    }
    for (size_t i = 1; i < file.sectionCount; ++i) {
        if (SameName(file.sections[i].name, section)) {
            *body = file.sections[i].body;
            return true;
        }
    }
    return false;
}

// Finds `key` in a section's lines; its value goes to `value`.
Lookup FindKeyIn(Span body, Span key, Span* value) {
    Span rest = body;
    Span line{};
    while (NextLine(&rest, &line)) {
        if (line.size() == 0 || *line.begin == '[') continue;  // no ']': not a header, and no key either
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

ProfileSection::ProfileSection(const char* path, const char* section) : m_path(path), m_section(section) {
    // Without a section the Windows call lists names; this reader gives defaults.
    if (section == nullptr) return;
    KeptFile spare;
    const KeptFile* file = FileBytes(path, &spare);
    Span body{};
    // The section's own copy: the thread's next file read may drop the file's bytes.
    if (file != nullptr && FindSection(*file, TrimmedName(section), &body)) {
        m_body = static_cast<char*>(std::malloc(body.size() + 1));
        if (m_body != nullptr) {  // no memory: read as a missing section
            std::memcpy(m_body, body.begin, body.size());
            m_size = body.size();
            m_found = true;
        }
    }
    spare.Clear();
}

ProfileSection::~ProfileSection() { std::free(m_body); }

unsigned ProfileSection::String(const char* key, const char* defaultValue, char* out, unsigned size) const {
    if (out == nullptr || size == 0) return 0;
    // Without a key the Windows call lists names; this reader gives the default.
    Span found{};
    if (m_found && key != nullptr &&
        FindKeyIn(Span{m_body, m_body + m_size}, TrimmedName(key), &found) == Lookup::kValue)
        return CopyEntry(found, out, size);
    return CopyEntry(DefaultSpan(defaultValue), out, size);
}

int ProfileSection::Int(const char* key, int defaultValue) const {
    char text[kIntBufferSize];
    if (String(key, "", text, sizeof text) == 0) return defaultValue;
    return ParseProfileInt(text);
}

bool ProfileFileExists(const char* path) {
    struct stat info;
    return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

unsigned ProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                       unsigned size, const char* path) {
    if (out == nullptr || size == 0) return 0;
    if (section == nullptr || key == nullptr) return CopyEntry(DefaultSpan(defaultValue), out, size);
    return ProfileSection(path, section).String(key, defaultValue, out, size);
}

int ProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    char text[kIntBufferSize];
    if (ProfileString(section, key, "", text, sizeof text, path) == 0) return defaultValue;
    return ParseProfileInt(text);
}

}  // namespace varnex::platform
