// Profile (INI) files read with the rules of the Windows profile calls, from
// the parsed tables of ProfileTable.h, kept per thread while their files stay
// as they were (see Profile.h for when the bytes are compared).
#include "platform/Profile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace varnex::platform {

const char kPathSeparator = '/';
const size_t kMaxPath = PATH_MAX;

namespace {

// A file one thread read, its parsed table, and what its last look at the
// file saw: the file itself (kept open to be read again), its size and times.
struct KeptFile {
    char* path = nullptr;
    int fd = -1;
    const ProfileTable* table = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    // The file system keeps the times of a page written through a mapping
    // once it has been written back.
    bool timesKept = false;
    // The bytes were last compared when no edit could hide from the times:
    // while the times stay, the table stands without a look at the bytes.
    bool timesTell = false;

    void Clear() {
        if (fd >= 0) ::close(fd);
        std::free(path);
        if (table != nullptr) table->Release();
        *this = KeptFile{};
    }
};

// A few files per thread: the tables of the types one host thread polls.
// Nothing is shared between threads, so lines polled from their own threads
// never wait on each other here. `fresh` is where a file is read to be
// compared with what is kept.
struct KeptFiles {
    static constexpr int kCount = 8;
    KeptFile files[kCount];
    char* fresh = nullptr;
    size_t freshCapacity = 0;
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
    std::free(fresh);
    t_keptGone = true;
}

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A small number from a file of the kernel's settings, or -1.
long SettingOf(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && value >= 0 ? value : -1;
}

// How long after a file's last change of times a write through a shared
// mapping may still leave them as they are, in nanoseconds; -1 when no time
// is long enough. A page written through a mapping moves the times when it
// turns dirty; further writes move nothing until it has been written back,
// which the kernel does once it is older than its expiry age, on its next
// periodic pass. Twice both, for a writer thread that runs late.
int64_t HiddenEditSpan() {
    static const int64_t span = [] {
        const long expire = SettingOf("/proc/sys/vm/dirty_expire_centisecs");
        const long pass = SettingOf("/proc/sys/vm/dirty_writeback_centisecs");
        if (expire < 0 || pass <= 0) return int64_t{-1};  // no periodic pass: a page may stay dirty for good
        return int64_t{2} * (expire + pass) * 10000000;
    }();
    return span;
}

// File systems that write dirty pages back (so that the next write through
// a mapping moves the file's times again): ext2/3/4, XFS, Btrfs.
bool KeepsTimes(int fd) {
#if defined(__linux__)
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    const unsigned long type = static_cast<unsigned long>(info.f_type);
    return type == 0xEF53ul || type == 0x58465342ul || type == 0x9123683Eul;
#else
    (void)fd;
    return false;
#endif
}

int64_t WallNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// Takes what a look at the file found; `lookedAt` is the wall time taken
// before its bytes were read.
void NoteLook(KeptFile* file, const struct stat& info, int64_t lookedAt) {
    file->size = info.st_size;
    file->modified = info.st_mtim;
    file->changed = info.st_ctim;
    const int64_t span = HiddenEditSpan();
    const int64_t lastChange =
        Nanoseconds(info.st_mtim) > Nanoseconds(info.st_ctim) ? Nanoseconds(info.st_mtim) : Nanoseconds(info.st_ctim);
    file->timesTell = file->timesKept && span >= 0 && lookedAt - lastChange >= span;
}

// Reads the first bytes (at most kMaxProfileBytes) of the open file `fd` of
// `fileSize` bytes into the thread's fresh buffer, grown as needed; false
// when it cannot be read. `*size` takes the number of bytes read.
bool ReadBytes(int fd, off_t fileSize, char** buffer, size_t* capacity, size_t* size) {
    *size = 0;
    const size_t total = fileSize > 0 ? static_cast<size_t>(fileSize) : 0;
    const size_t cap = total < kMaxProfileBytes ? total : kMaxProfileBytes;
    if (*capacity < cap + 1) {
        void* grown = std::realloc(*buffer, cap + 1);
        if (grown == nullptr) return false;  // no memory: read as a missing file
        *buffer = static_cast<char*>(grown);
        *capacity = cap + 1;
    }
    while (*size < cap) {
        ssize_t got = ::pread(fd, *buffer + *size, cap - *size, static_cast<off_t>(*size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        *size += static_cast<size_t>(got);
    }
    return true;
}

// Opens, reads and parses the file at `path` into the empty `file`, read
// through `*buffer`; with `keepOpen` the file stays open in it. False (and
// `file` empty) when it is missing, unreadable or not a regular file.
bool Load(const char* path, KeptFile* file, bool keepOpen, char** buffer, size_t* capacity) {
    // Opened without waiting: a FIFO (or a device) would otherwise hold the
    // open until a writer came. Anything but a regular file is a missing table.
    file->fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file->fd < 0) return false;
    const size_t pathSize = std::strlen(path) + 1;
    struct stat info {};
    size_t size = 0;
    const int64_t lookedAt = WallNow();
    bool ok = ::fstat(file->fd, &info) == 0 && S_ISREG(info.st_mode) &&
              ReadBytes(file->fd, info.st_size, buffer, capacity, &size);
    if (ok) {
        file->table = ProfileTable::Parse(*buffer, size);
        file->path = static_cast<char*>(std::malloc(pathSize));
        ok = file->table != nullptr && file->path != nullptr;
    }
    if (!ok) {
        file->Clear();
        return false;
    }
    std::memcpy(file->path, path, pathSize);
    file->device = info.st_dev;
    file->inode = info.st_ino;
    file->timesKept = KeepsTimes(file->fd);
    NoteLook(file, info, lookedAt);
    if (!keepOpen) {
        ::close(file->fd);
        file->fd = -1;
    }
    return true;
}

// Looks at the kept file again: true when `path` still names that file, with
// its table brought up to date (parsed anew when its bytes changed).
bool LookAgain(const char* path, KeptFile* slot, KeptFiles* kept) {
    struct stat info {};
    if (slot->fd < 0 || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_dev != slot->device || info.st_ino != slot->inode) return false;  // another file now
    if (slot->timesTell && info.st_size == slot->size && SameTime(info.st_mtim, slot->modified) &&
        SameTime(info.st_ctim, slot->changed))
        return true;
    const int64_t lookedAt = WallNow();
    size_t size = 0;
    if (!ReadBytes(slot->fd, info.st_size, &kept->fresh, &kept->freshCapacity, &size)) return false;
    if (!slot->table->SameBytes(kept->fresh, size)) {
        // Other bytes: they are parsed anew.
        const ProfileTable* table = ProfileTable::Parse(kept->fresh, size);
        if (table == nullptr) return false;
        slot->table->Release();
        slot->table = table;
    }
    NoteLook(slot, info, lookedAt);
    return true;
}

// The table of the file at `path` for this thread, with a reference for the
// caller, or nullptr when it is missing, unreadable or not a regular file.
// A kept file stays open while the path names it; a path that names another
// file (a rename put a new one in its place) or none is opened anew.
const ProfileTable* FileTable(const char* path) {
    if (path == nullptr) return nullptr;
    if (t_keptGone) {
        KeptFile spare;
        char* buffer = nullptr;
        size_t capacity = 0;
        const ProfileTable* table = nullptr;
        if (Load(path, &spare, false, &buffer, &capacity)) {
            table = spare.table;
            table->Retain();
        }
        spare.Clear();
        std::free(buffer);
        return table;
    }
    KeptFiles& kept = t_kept;
    KeptFile* slot = nullptr;
    for (KeptFile& file : kept.files) {
        if (file.path != nullptr && std::strcmp(file.path, path) == 0) {
            slot = &file;
            break;
        }
    }
    if (slot == nullptr) {
        slot = &kept.files[kept.next];
        kept.next = (kept.next + 1) % KeptFiles::kCount;
    } else if (LookAgain(path, slot, &kept)) {
        slot->table->Retain();
        return slot->table;
    }
    slot->Clear();
    if (!Load(path, slot, true, &kept.fresh, &kept.freshCapacity)) return nullptr;
    slot->table->Retain();
    return slot->table;
}

}  // namespace

ProfileTableRef ReadProfileTable(const char* path) { return ProfileTableRef(FileTable(path)); }

ProfileSection::ProfileSection(const char* path, const char* section) : m_path(path), m_section(section) {
    // Without a section the Windows call lists names; this reader gives defaults.
    if (section == nullptr) return;
    m_table = FileTable(path);
    if (m_table != nullptr) m_found = m_table->Find(section);
}

ProfileSection::~ProfileSection() {
    if (m_table != nullptr) m_table->Release();
}

unsigned ProfileSection::String(const char* key, const char* defaultValue, char* out, unsigned size) const {
    // Without a key the Windows call lists names; this reader gives the default.
    return ProfileCopy(m_found != nullptr ? m_found->Find(key) : nullptr, defaultValue, out, size);
}

int ProfileSection::Int(const char* key, int defaultValue) const {
    return ProfileNumber(m_found != nullptr ? m_found->Find(key) : nullptr, defaultValue);
}

bool ProfileFileExists(const char* path) {
    struct stat info;
    return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

unsigned ProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                       unsigned size, const char* path) {
    if (out == nullptr || size == 0) return 0;
    if (section == nullptr || key == nullptr) return ProfileCopy(nullptr, defaultValue, out, size);
    return ProfileSection(path, section).String(key, defaultValue, out, size);
}

int ProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    if (section == nullptr || key == nullptr) return defaultValue;
    return ProfileSection(path, section).Int(key, defaultValue);
}

}  // namespace varnex::platform
