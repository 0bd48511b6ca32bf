#include "platform/ProfileTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Text.h"

namespace varnex::platform {

namespace {

// The integer reader reads the value into a buffer of this size first, as the
// Windows call does: at most 29 characters of a value count.
constexpr unsigned kIntBufferSize = 30;

// Blanks as the Windows reader sees them: white space and the end-of-file mark.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a';
}

ProfileSpan TrimBlanks(ProfileSpan s) {
    while (s.begin < s.end && IsBlank(*s.begin)) ++s.begin;
    while (s.end > s.begin && IsBlank(s.end[-1])) --s.end;
    return s;
}

// Text after an embedded NUL is not seen, as with the Windows reader.
ProfileSpan UpToNul(ProfileSpan s) {
    const void* nul = std::memchr(s.begin, '\0', s.size());
    if (nul != nullptr) s.end = static_cast<const char*>(nul);
    return s;
}

ProfileSpan TrimmedName(const char* name) { return TrimBlanks(ProfileSpan{name, name + std::strlen(name)}); }

unsigned HashOf(ProfileSpan name) {
    unsigned hash = 2166136261u;
    for (const char* p = name.begin; p < name.end; ++p) hash = (hash ^ static_cast<unsigned char>(LowerAscii(*p))) * 16777619u;
    return hash;
}

bool SameName(ProfileSpan a, ProfileSpan b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a.begin[i]) != LowerAscii(b.begin[i])) return false;
    return true;
}

// The next line of `*rest` with its blanks dropped; false at the end.
bool NextLine(ProfileSpan* rest, ProfileSpan* line) {
    const char* p = rest->begin;
    if (p >= rest->end) return false;
    ProfileSpan text{p, p};
    while (text.end < rest->end && *text.end != '\n' && *text.end != '\r') ++text.end;
    p = text.end;
    while (p < rest->end && (*p == '\n' || *p == '\r')) ++p;
    rest->begin = p;
    *line = TrimBlanks(text);
    return true;
}

// The text between a header's '[' and its last ']', or false when the line is none.
bool HeaderName(ProfileSpan line, ProfileSpan* name) {
    if (line.size() == 0 || *line.begin != '[') return false;
    const char* close = line.end - 1;
    while (close > line.begin && *close != ']') --close;
    if (close == line.begin) return false;
    *name = UpToNul(TrimBlanks(ProfileSpan{line.begin + 1, close}));
    return true;
}

// An array grown by doubling with malloc; false when memory runs out.
template <class T>
bool Append(T** items, size_t* count, size_t* capacity, const T& item) {
    if (*count == *capacity) {
        const size_t grown = *capacity == 0 ? 16 : *capacity * 2;
        void* more = std::realloc(*items, grown * sizeof(T));
        if (more == nullptr) return false;
        *items = static_cast<T*>(more);
        *capacity = grown;
    }
    (*items)[(*count)++] = item;
    return true;
}

// The default without its trailing spaces (never its first character).
ProfileSpan DefaultSpan(const char* defaultValue) {
    if (defaultValue == nullptr) return ProfileSpan{};
    ProfileSpan s{defaultValue, defaultValue + std::strlen(defaultValue)};
    while (s.size() > 1 && s.end[-1] == ' ') --s.end;
    return s;
}

// Copies `value` into `out` (size > 0) the way the Windows reader does: one
// pair of matching quotes around it is dropped, and the text is cut to
// size - 1 characters. When the buffer holds the text inside the quotes but
// not the closing quote, the Windows reader also drops the text's last
// character; so does this copy.
unsigned CopyEntry(ProfileSpan value, char* out, unsigned size) {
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

ProfileSpan ProfileKey::Text() const {
    ProfileSpan text = value;
    if (text.size() >= 2 && (*text.begin == '"' || *text.begin == '\'') && text.end[-1] == *text.begin) {
        ++text.begin;
        --text.end;
    }
    return text;
}

const ProfileKey* ProfileTableSection::Find(const char* key) const {
    if (key == nullptr) return nullptr;
    const ProfileSpan wanted = TrimmedName(key);
    for (size_t i = 0; i < keyCount; ++i)
        if (SameName(keys[i].name, wanted)) return &keys[i];
    return nullptr;
}

ProfileTable* ProfileTable::Parse(const char* bytes, size_t size) {
    void* room = std::malloc(sizeof(ProfileTable));
    if (room == nullptr) return nullptr;
    ProfileTable* table = new (room) ProfileTable();
    if (!table->Build(bytes, size > kMaxProfileBytes ? kMaxProfileBytes : size)) {
        table->Release();
        return nullptr;
    }
    return table;
}

ProfileTable::~ProfileTable() {
    std::free(m_bytes);
    std::free(m_sections);
    std::free(m_keys);
}

void ProfileTable::Retain() const { m_references.fetch_add(1, std::memory_order_relaxed); }

void ProfileTable::Release() const {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ProfileTable* self = const_cast<ProfileTable*>(this);
    self->~ProfileTable();
    std::free(self);
}

bool ProfileTable::SameBytes(const char* bytes, size_t size) const {
    return size == m_size && (size == 0 || std::memcmp(bytes, m_bytes, size) == 0);
}

// Builds the sections and their keys. The keys of all sections lie in one
// array, each section's together and in section order (only the section last
// opened takes keys), so that each section's share is found once it is done.
bool ProfileTable::Build(const char* bytes, size_t size) {
    m_bytes = static_cast<char*>(std::malloc(size + 1));
    if (m_bytes == nullptr) return false;
    if (size > 0) std::memcpy(m_bytes, bytes, size);
    m_bytes[size] = '\0';
    m_size = size;

    ProfileSpan rest{m_bytes, m_bytes + size};
    if (rest.size() >= 3 && std::memcmp(rest.begin, "\xEF\xBB\xBF", 3) == 0) rest.begin += 3;  // UTF-8 byte order mark
    size_t sectionCapacity = 0, keyCount = 0, keyCapacity = 0;
    ProfileTableSection leading;
    leading.hash = HashOf(leading.name);
    if (!Append(&m_sections, &m_sectionCount, &sectionCapacity, leading)) return false;
    // The section the lines go to, or none: a later section of a name seen
    // before, or a header with an empty name, takes no keys.
    ProfileTableSection* current = &m_sections[0];
    size_t currentFirstKey = 0;
    ProfileSpan line;
    while (NextLine(&rest, &line)) {
        ProfileSpan name;
        if (HeaderName(line, &name)) {
            current = nullptr;
            if (name.size() == 0) continue;
            const unsigned hash = HashOf(name);
            bool seen = false;
            for (size_t i = 1; i < m_sectionCount && !seen; ++i)
                seen = m_sections[i].hash == hash && SameName(m_sections[i].name, name);
            if (seen) continue;
            ProfileTableSection section;
            section.name = name;
            section.hash = hash;
            if (!Append(&m_sections, &m_sectionCount, &sectionCapacity, section)) return false;
            current = &m_sections[m_sectionCount - 1];
            currentFirstKey = keyCount;
            continue;
        }
        if (current == nullptr || line.size() == 0 || *line.begin == '[') continue;  // no ']': no key either
        const char* eq = static_cast<const char*>(std::memchr(line.begin, '=', line.size()));
        ProfileKey key;
        key.name = UpToNul(TrimBlanks(ProfileSpan{line.begin, eq != nullptr ? eq : line.end}));
        bool seen = false;
        for (size_t i = currentFirstKey; i < keyCount && !seen; ++i) seen = SameName(m_keys[i].name, key.name);
        if (seen) continue;
        if (eq != nullptr) {
            key.value = UpToNul(TrimBlanks(ProfileSpan{eq + 1, line.end}));
            key.hasValue = true;
        }
        if (!Append(&m_keys, &keyCount, &keyCapacity, key)) return false;
        ++current->keyCount;
    }
    size_t first = 0;
    for (size_t i = 0; i < m_sectionCount; ++i) {
        ProfileTableSection& section = m_sections[i];
        section.keys = section.keyCount > 0 ? m_keys + first : nullptr;
        first += section.keyCount;
    }
    return true;
}

const ProfileTableSection* ProfileTable::Find(const char* section) const {
    if (section == nullptr) return nullptr;
    const ProfileSpan wanted = TrimmedName(section);
    if (wanted.size() == 0) return &m_sections[0];
    const unsigned hash = HashOf(wanted);
    for (size_t i = 1; i < m_sectionCount; ++i)
        if (m_sections[i].hash == hash && SameName(m_sections[i].name, wanted)) return &m_sections[i];
    return nullptr;
}

ProfileTableRef& ProfileTableRef::operator=(ProfileTableRef&& other) noexcept {
    if (this != &other) {
        Reset();
        m_table = other.m_table;
        other.m_table = nullptr;
    }
    return *this;
}

void ProfileTableRef::Reset() {
    if (m_table != nullptr) m_table->Release();
    m_table = nullptr;
}

ProfileTableRef ParseProfileText(const char* bytes, size_t size) {
    return ProfileTableRef(bytes != nullptr ? ProfileTable::Parse(bytes, size) : nullptr);
}

unsigned ProfileCopy(const ProfileKey* key, const char* defaultValue, char* out, unsigned size) {
    if (out == nullptr || size == 0) return 0;
    if (key != nullptr && key->hasValue) return CopyEntry(key->value, out, size);
    return CopyEntry(DefaultSpan(defaultValue), out, size);
}

int ProfileNumber(const ProfileKey* key, int defaultValue) {
    char text[kIntBufferSize];
    if (ProfileCopy(key, "", text, sizeof text) == 0) return defaultValue;
    return ParseProfileInt(text);
}

}  // namespace varnex::platform
