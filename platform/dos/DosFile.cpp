// Files by handle, names in directories, attributes and file times of the machine's DOS.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/dos/Dos.h"
#include "platform/dos/DosState.h"

namespace {

// The permission, set-id and sticky bits of a host file's mode: what chmod takes.
constexpr unsigned HostModeBits = S_ISUID | S_ISGID | S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO;

// Looks a DOS path up; code is 3 for a missing directory or an unmapped drive.
struct Lookup {
    uint16_t code = DosOk;
    uint8_t drive = 0;
    std::string host;
    bool exists = false;
    struct stat info {};
};

// Splits the DOS path and has HostPathOf resolve it to a host path. A path with no components,
// such as "C:\", gives 3. When the host entry is reported to exist but stat then fails, exists is
// cleared, so callers only read info when it was filled.
Lookup Find(const std::string& path) {
    Lookup result;
    DosPathParts parts;
    if (!SplitDosPath(path, parts) || parts.components.empty()) {
        result.code = DosErrPathNotFound;
        return result;
    }
    result.drive = parts.drive;
    result.code = HostPathOf(parts, result.host, result.exists);
    if (result.code == DosOk && result.exists && stat(result.host.c_str(), &result.info) != 0) {
        result.exists = false;
    }
    return result;
}

// Only the owner's write bit counts. The read-only attribute is derived from this test here and in
// DosAttributesOf.
bool WritableOnHost(const struct stat& info) {
    return (info.st_mode & S_IWUSR) != 0;
}

// Only handles 5 to 39 whose slot holds an open descriptor are files. A standard device handle
// such as 3, or a closed slot, gives null, which callers turn into 6.
DosOpenFile* FileOf(DosHandle handle) {
    if (handle < DosFirstFileHandle || handle >= DosMaxHandles) {
        return nullptr;
    }
    DosOpenFile& file = Dos().files[handle];
    return file.fd >= 0 ? &file : nullptr;
}

// Takes the lowest free slot from 5 up, so at most 35 files are open at once; false becomes 4 (too
// many open files).
bool FreeHandle(DosHandle& handle) {
    DosMachine& dos = Dos();
    for (DosHandle h = DosFirstFileHandle; h < DosMaxHandles; h++) {
        if (dos.files[h].fd < 0) {
            handle = h;
            return true;
        }
    }
    return false;
}

// The slot is reset first, so a time set by an earlier user of the slot does not carry over to the
// new file.
DosHandle Install(int fd, uint8_t access, DosHandle handle) {
    DosOpenFile& file = Dos().files[handle];
    file = DosOpenFile{};
    file.fd = fd;
    file.access = access;
    return handle;
}

// Creates the host file at a looked-up path; exclusive refuses an existing one.
uint16_t CreateAt(const Lookup& found, uint8_t attributes, bool exclusive, DosHandle& handle) {
    // Shared by DosCreate, DosCreateNew and DosCreateUnique; a lookup failure (3) passes straight
    // through.
    if (found.code != DosOk) {
        return found.code;
    }
    // An existing directory or read-only file is refused before open. This means O_TRUNC never
    // empties a read-only file, even for a host user allowed to write it.
    if (found.exists) {
        if (exclusive) {
            return DosErrFileExists;
        }
        if (S_ISDIR(found.info.st_mode) || !WritableOnHost(found.info)) {
            return DosErrAccessDenied;
        }
    }
    if ((attributes & (FaDirectory | FaVolumeId)) != 0) {
        return DosErrAccessDenied;
    }
    DosHandle slot = 0;
    if (!FreeHandle(slot)) {
        return DosErrTooManyOpenFiles;
    }
    // O_EXCL makes open itself fail when the name appeared after the lookup. That EEXIST is
    // reported as 80 below, as when the lookup had found it.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = open(found.host.c_str(), flags, 0666);
    if (fd < 0) {
        return errno == EEXIST && exclusive ? DosErrFileExists
                                            : DosErrorOf(errno, DosErrAccessDenied);
    }
    // The read-only attribute is applied only after the file is open. The returned handle can
    // still write; all three write bits are cleared, so later opens for writing give 5.
    if ((attributes & FaReadOnly) != 0) {
        struct stat info {};
        if (fstat(fd, &info) == 0) {
            fchmod(fd, info.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
        }
    }
    // Created files are always read-write, whatever the attributes.
    handle = Install(fd, DosAccessReadWrite, slot);
    return DosOk;
}

// The packed date and time are read as local time. tm_isdst = -1 lets mktime choose whether
// daylight saving applies. The nanoseconds stay 0.
timespec HostTimeOf(uint32_t packed) {
    const LocalDateTime when = UnpackDosDateTime(packed);
    std::tm local{};
    local.tm_year = when.year - 1900;
    local.tm_mon = when.month - 1;
    local.tm_mday = when.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = when.second;
    local.tm_isdst = -1;
    timespec result{};
    result.tv_sec = mktime(&local);
    return result;
}

} // namespace

uint16_t DosOpen(const std::string& path, uint8_t mode, DosHandle& handle) {
    // Only the low three bits select access; sharing bits are dropped. Mode 0x42 (deny none,
    // read-write) gives access 2. Values 3 to 7 give 12.
    const uint8_t access = mode & DosAccessMask;
    if (access > DosAccessReadWrite) {
        return NoteIo(DosErrInvalidAccess);
    }
    const Lookup found = Find(path);
    if (found.code != DosOk) {
        return NoteIo(found.code);
    }
    if (!found.exists) {
        return NoteIo(DosErrFileNotFound);
    }
    if (S_ISDIR(found.info.st_mode)) {
        return NoteIo(DosErrAccessDenied);
    }
    // The read-only attribute holds for every user, the host's superuser included.
    if (access != DosAccessRead && !WritableOnHost(found.info)) {
        return NoteIo(DosErrAccessDenied);
    }
    DosHandle slot = 0;
    if (!FreeHandle(slot)) {
        return NoteIo(DosErrTooManyOpenFiles);
    }
    const int flags = (access == DosAccessRead    ? O_RDONLY
                       : access == DosAccessWrite ? O_WRONLY
                                                  : O_RDWR) |
                      O_CLOEXEC;
    const int fd = open(found.host.c_str(), flags);
    if (fd < 0) {
        return NoteIo(DosErrorOf(errno, DosErrAccessDenied));
    }
    handle = Install(fd, access, slot);
    return DosOk;
}

uint16_t DosCreate(const std::string& path, uint8_t attributes, DosHandle& handle) {
    return NoteIo(CreateAt(Find(path), attributes, false, handle));
}

uint16_t DosCreateNew(const std::string& path, uint8_t attributes, DosHandle& handle) {
    return NoteIo(CreateAt(Find(path), attributes, true, handle));
}

uint16_t DosCreateUnique(const std::string& directory, uint8_t attributes, std::string& fullName,
                         DosHandle& handle) {
    // A "\" is added unless the directory already ends in "\", ":" or "/". So "C:\TMP" gives
    // "C:\TMP\" and "C:" stays "C:". An empty directory gives a bare name in the current
    // directory.
    std::string prefix = directory;
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != ':' && prefix.back() != '/') {
        prefix += '\\';
    }
    DosMachine& dos = Dos();
    // Names from the time of day and a counter; a taken name is passed over.
    const uint32_t seed = static_cast<uint32_t>(time(nullptr)) ^ static_cast<uint32_t>(getpid());
    // Up to 4096 names are tried. A taken name (80) moves on to the next. Any other failure stops
    // at once, and if every name is taken the result is 5.
    for (int attempt = 0; attempt < 4096; attempt++) {
        // The shared counter advances on every attempt, so two calls within the same second still
        // get different values. The arithmetic wraps modulo 2^32.
        const uint32_t value = seed * 2654435761u + ++dos.uniqueCounter * 40503u;
        char name[9];
        static constexpr char Hex[] = "0123456789ABCDEF";
        for (int i = 0; i < 8; i++) {
            // Eight hex digits, most significant nibble first, with no extension: value 0x1234ABCD
            // gives the name "1234ABCD".
            name[i] = Hex[(value >> (28 - 4 * i)) & 0x0F];
        }
        name[8] = '\0';
        const std::string candidate = prefix + name;
        const uint16_t code =
            CreateAt(Find(candidate.empty() ? name : candidate), attributes, true, handle);
        if (code == DosOk) {
            // fullName is written only on success; on failure it keeps whatever the caller had.
            fullName = candidate;
            return DosOk;
        }
        if (code != DosErrFileExists) {
            return NoteIo(code);
        }
    }
    return NoteIo(DosErrAccessDenied);
}

// A write-only handle gives 5.
uint16_t DosRead(DosHandle handle, void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    DosOpenFile* file = FileOf(handle);
    if (file == nullptr) {
        return NoteIo(DosErrInvalidHandle);
    }
    if (file->access == DosAccessWrite) {
        return NoteIo(DosErrAccessDenied);
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    // The loop retries after EINTR and repeats short reads until count bytes are in. It stops
    // early only at end of file.
    while (done < count) {
        const ssize_t got = read(file->fd, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return NoteIo(DosErrorOf(errno, DosErrDiskRead));
        }
        // End of file leaves done below count and still returns 0, as the header promises.
        if (got == 0) {
            break;
        }
        done += static_cast<uint32_t>(got);
    }
    return DosOk;
}

// A read-only handle gives 5. On failure, done keeps the bytes written before it.
uint16_t DosWrite(DosHandle handle, const void* buffer, uint32_t count, uint32_t& done) {
    done = 0;
    DosOpenFile* file = FileOf(handle);
    if (file == nullptr) {
        return NoteIo(DosErrInvalidHandle);
    }
    if (file->access == DosAccessRead) {
        return NoteIo(DosErrAccessDenied);
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (done < count) {
        const ssize_t put = write(file->fd, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return NoteIo(DosErrorOf(errno, DosErrDiskWrite));
        }
        // A write that accepts no bytes is taken as a full disk (101).
        if (put == 0) {
            return NoteIo(DosErrDiskWrite);
        }
        done += static_cast<uint32_t>(put);
    }
    return DosOk;
}

uint16_t DosSeek(DosHandle handle, int64_t offset, DosSeekFrom from, int64_t& position) {
    DosOpenFile* file = FileOf(handle);
    if (file == nullptr) {
        return NoteIo(DosErrInvalidHandle);
    }
    const int whence = from == DosSeekFrom::Start     ? SEEK_SET
                       : from == DosSeekFrom::Current ? SEEK_CUR
                                                      : SEEK_END;
    // A failed seek, such as one to a negative position, gives 25 and leaves position untouched.
    const off_t result = lseek(file->fd, static_cast<off_t>(offset), whence);
    if (result < 0) {
        return NoteIo(DosErrSeek);
    }
    position = result;
    return DosOk;
}

// fstat reads the size without touching the file position.
uint16_t DosFileSize(DosHandle handle, int64_t& size) {
    DosOpenFile* file = FileOf(handle);
    if (file == nullptr) {
        return NoteIo(DosErrInvalidHandle);
    }
    struct stat info {};
    if (fstat(file->fd, &info) != 0) {
        return NoteIo(DosErrorOf(errno, DosErrDiskRead));
    }
    size = info.st_size;
    return DosOk;
}

uint16_t DosTruncate(DosHandle handle) {
    DosOpenFile* file = FileOf(handle);
    if (file == nullptr) {
        return NoteIo(DosErrInvalidHandle);
    }
    if (file->access == DosAccessRead) {
        return NoteIo(DosErrAccessDenied);
    }
    // The cut is made at the current position, and ftruncate does not move it. At position 100 in
    // a 300-byte file, 100 bytes remain and the position stays 100.
    const off_t at = lseek(file->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(file->fd, at) != 0) {
        return NoteIo(DosErrorOf(errno, DosErrDiskWrite));
    }
    return DosOk;
}

uint16_t DosClose(DosHandle handle) {
    DosOpenFile* file = FileOf(handle);
    if (file == nullptr) {
        return NoteIo(DosErrInvalidHandle);
    }
    // Writes after setting the time would move it on; the set time is the one that stays.
    if (file->timeSet) {
        const timespec when = HostTimeOf(file->time);
        const timespec times[2] = {when, when};
        futimens(file->fd, times);
    }
    const int result = close(file->fd);
    *file = DosOpenFile{};
    // EINTR from close is treated as a successful close.
    if (result != 0 && errno != EINTR) {
        return NoteIo(DosErrorOf(errno, DosErrDiskWrite));
    }
    return DosOk;
}

int DosOpenHandleCount() {
    int count = 0;
    for (const DosOpenFile& file : Dos().files) {
        count += file.fd >= 0 ? 1 : 0;
    }
    return count;
}

// A missing name gives 2; a directory or a read-only file gives 5.
uint16_t DosErase(const std::string& path) {
    const Lookup found = Find(path);
    if (found.code != DosOk) {
        return NoteIo(found.code);
    }
    if (!found.exists) {
        return NoteIo(DosErrFileNotFound);
    }
    if (S_ISDIR(found.info.st_mode) || !WritableOnHost(found.info)) {
        return NoteIo(DosErrAccessDenied);
    }
    if (unlink(found.host.c_str()) != 0) {
        return NoteIo(DosErrorOf(errno, DosErrAccessDenied));
    }
    return DosOk;
}

namespace {

// The source is looked up first, so a missing source gives 2 before the target is examined.
uint16_t RenameFile(const std::string& from, const std::string& to, bool replace) {
    const Lookup source = Find(from);
    if (source.code != DosOk) {
        return source.code;
    }
    if (!source.exists) {
        return DosErrFileNotFound;
    }
    const Lookup target = Find(to);
    if (target.code != DosOk) {
        return target.code;
    }
    // The drives are compared, not the host folders: two drives mapped onto one folder still give
    // 17.
    if (target.drive != source.drive) {
        return DosErrNotSameDevice;
    }
    // The target lookup finds the source itself when the new name differs only in case. For
    // example, renaming "notes.txt" to "NOTES.TXT" matches the existing entry without regard to
    // case.
    const bool sameEntry = target.exists && target.host == source.host;
    if (target.exists && !sameEntry) {
        // A different existing target refuses a plain rename (5). Replace refuses only a directory
        // or a read-only target; rename(2) then swaps the file in one step.
        if (!replace || S_ISDIR(target.info.st_mode) || !WritableOnHost(target.info)) {
            return DosErrAccessDenied;
        }
    }
    // A name that differs only in case replaces the entry's spelling.
    std::string destination = target.host;
    if (sameEntry) {
        // The host directory of the entry is kept, and the last component of the new name is used
        // as spelled. Host "/srv/mail/NOTES.TXT" renamed to "C:\MAIL\Notes.txt" becomes
        // "/srv/mail/Notes.txt".
        const size_t slash = target.host.rfind('/');
        const size_t backslash = to.find_last_of("\\/:");
        destination = target.host.substr(0, slash + 1) +
                      (backslash == std::string::npos ? to : to.substr(backslash + 1));
    }
    if (rename(source.host.c_str(), destination.c_str()) != 0) {
        return DosErrorOf(errno, DosErrAccessDenied);
    }
    return DosOk;
}

} // namespace

uint16_t DosRename(const std::string& from, const std::string& to) {
    return NoteIo(RenameFile(from, to, false));
}

uint16_t DosReplace(const std::string& from, const std::string& to) {
    return NoteIo(RenameFile(from, to, true));
}

// An existing name of any kind gives 5; the 0777 mode is reduced by the process umask.
uint16_t DosMakeDir(const std::string& path) {
    const Lookup found = Find(path);
    if (found.code != DosOk) {
        return NoteIo(found.code);
    }
    if (found.exists) {
        return NoteIo(DosErrAccessDenied);
    }
    if (mkdir(found.host.c_str(), 0777) != 0) {
        return NoteIo(DosErrorOf(errno, DosErrAccessDenied));
    }
    return DosOk;
}

uint16_t DosRemoveDir(const std::string& path) {
    const Lookup found = Find(path);
    if (found.code != DosOk) {
        return NoteIo(found.code);
    }
    // A missing name and a plain file both give 3.
    if (!found.exists || !S_ISDIR(found.info.st_mode)) {
        return NoteIo(DosErrPathNotFound);
    }
    if (rmdir(found.host.c_str()) != 0) {
        return NoteIo(DosErrorOf(errno, DosErrAccessDenied));
    }
    return DosOk;
}

// Each entry is either directory or archive, never both; read-only comes from the owner write bit
// and hidden from a leading ".". A read-only ".profile" gives archive, hidden and read-only, 0x23.
uint8_t DosAttributesOf(const std::string& hostName, const struct stat& info) {
    uint8_t attributes = S_ISDIR(info.st_mode) ? FaDirectory : FaArchive;
    if (!WritableOnHost(info)) {
        attributes |= FaReadOnly;
    }
    if (!hostName.empty() && hostName[0] == '.') {
        attributes |= FaHidden;
    }
    return attributes;
}

uint16_t DosGetAttributes(const std::string& path, uint8_t& attributes) {
    const Lookup found = Find(path);
    if (found.code != DosOk) {
        return NoteDos(found.code);
    }
    if (!found.exists) {
        return NoteDos(DosErrFileNotFound);
    }
    // The host name after the last "/" decides the hidden bit; with no "/", rfind's npos plus one
    // is 0 and the whole path is used.
    attributes = DosAttributesOf(found.host.substr(found.host.rfind('/') + 1), found.info);
    return NoteDos(DosOk);
}

uint16_t DosSetAttributes(const std::string& path, uint8_t attributes) {
    const Lookup found = Find(path);
    if (found.code != DosOk) {
        return NoteDos(found.code);
    }
    if (!found.exists) {
        return NoteDos(DosErrFileNotFound);
    }
    // The directory and volume bits are accepted only on a directory; asking for them on a file
    // gives 5.
    if ((attributes & (FaDirectory | FaVolumeId)) != 0 && !S_ISDIR(found.info.st_mode)) {
        return NoteDos(DosErrAccessDenied);
    }
    // File-type bits are dropped, keeping only what chmod takes. Setting read-only clears every
    // write bit, while clearing it restores only the owner's. For example, 0664 goes to 0444 and
    // then back to 0644.
    mode_t mode = found.info.st_mode & static_cast<mode_t>(HostModeBits);
    if ((attributes & FaReadOnly) != 0) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    if (chmod(found.host.c_str(), mode) != 0) {
        return NoteDos(DosErrorOf(errno, DosErrAccessDenied));
    }
    return NoteDos(DosOk);
}

uint32_t PackDosDateTime(const LocalDateTime& when) {
    using D = DosDateField;
    using T = DosTimeField;
    int year = when.year;
    if (year < D::EpochYear) {
        // A year before 1980 gives 1 January 1980 at midnight, packed 0x00210000.
        return (1u << D::MonthShift | 1u) << DosDateWordShift; // 1 January 1980, midnight
    }
    // Years past 2107 are clamped, since the year field has seven bits. Month, day and time are
    // packed unchecked.
    year = std::min(year, D::LastYear);
    // For 15 March 2024 10:30:45, the date is 44 << 9 | 3 << 5 | 15 = 0x586F and the time is 10 <<
    // 11 | 30 << 5 | 22 = 0x53D6, giving 0x586F53D6.
    const uint32_t date = static_cast<uint32_t>((year - D::EpochYear) << D::YearShift |
                                                when.month << D::MonthShift | when.day);
    const uint32_t time = static_cast<uint32_t>(when.hour << T::HourShift |
                                                when.minute << T::MinuteShift | when.second / 2);
    return date << DosDateWordShift | time;
}

LocalDateTime UnpackDosDateTime(uint32_t packed) {
    LocalDateTime when;
    using D = DosDateField;
    using T = DosTimeField;
    const uint32_t date = packed >> DosDateWordShift;
    const uint32_t time = packed & DosTimeWordMask;
    when.year = D::EpochYear + static_cast<int>(date >> D::YearShift);
    when.month = static_cast<int>((date >> D::MonthShift) & D::MonthMask);
    when.day = static_cast<int>(date & D::DayMask);
    when.hour = static_cast<int>(time >> T::HourShift);
    when.minute = static_cast<int>((time >> T::MinuteShift) & T::MinuteMask);
    // Seconds are stored in two-second steps, so a packed 45 seconds comes back as 44.
    when.second = static_cast<int>((time & T::TwoSecondsMask) * 2);
    when.milliseconds = 0;
    return when;
}

// Host seconds are converted through the local time zone before packing, the reverse of
// HostTimeOf.
uint32_t PackHostTime(time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    LocalDateTime when;
    when.year = local.tm_year + 1900;
    when.month = local.tm_mon + 1;
    when.day = local.tm_mday;
    when.hour = local.tm_hour;
    when.minute = local.tm_min;
    when.second = local.tm_sec;
    return PackDosDateTime(when);
}

uint16_t DosGetFileTime(DosHandle handle, uint32_t& packed) {
    DosOpenFile* file = FileOf(handle);
    if (file == nullptr) {
        return NoteDos(DosErrInvalidHandle);
    }
    // A time set on the handle is reported from the slot. Writes since then may have moved the
    // host time, which DosClose only corrects when closing.
    if (file->timeSet) {
        packed = file->time;
        return NoteDos(DosOk);
    }
    struct stat info {};
    if (fstat(file->fd, &info) != 0) {
        return NoteDos(DosErrorOf(errno, DosErrAccessDenied));
    }
    packed = PackHostTime(info.st_mtime);
    return NoteDos(DosOk);
}

// The time is recorded in the slot before futimens, so DosClose applies it again even when this
// host update fails.
uint16_t DosSetFileTime(DosHandle handle, uint32_t packed) {
    DosOpenFile* file = FileOf(handle);
    if (file == nullptr) {
        return NoteDos(DosErrInvalidHandle);
    }
    file->timeSet = true;
    file->time = packed;
    const timespec when = HostTimeOf(packed);
    const timespec times[2] = {when, when};
    if (futimens(file->fd, times) != 0) {
        return NoteDos(DosErrorOf(errno, DosErrAccessDenied));
    }
    return NoteDos(DosOk);
}
