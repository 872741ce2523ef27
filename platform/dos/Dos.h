#pragma once
// The machine's DOS: drive letters mapped onto host folders, DOS paths looked up
// case-insensitively, files by handle with DOS error numbers, find first/next with DOS masks,
// create-unique-file, the environment, the path search and the program's own path.
//
// Paths given to these calls are DOS paths ("C:\MAIL\IN.FLD", "NOTES.TXT", "..\X"); "/" is
// accepted as a separator too. Every call returns 0 or a DOS error number. Failures of the file
// calls (open ... rename) also stay pending as the runtime's I/O result until taken; the find,
// attribute and file-time calls leave their result as the pending DOS error until cleared. The
// helpers of util/FileHelpers.h (IoFailed) collect both.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"

// DOS error numbers, and the runtime's I/O error numbers from 100 on.
constexpr uint16_t DosOk = 0;
constexpr uint16_t DosErrInvalidFunction = 1;
constexpr uint16_t DosErrFileNotFound = 2;
constexpr uint16_t DosErrPathNotFound = 3;
constexpr uint16_t DosErrTooManyOpenFiles = 4;
constexpr uint16_t DosErrAccessDenied = 5;
constexpr uint16_t DosErrInvalidHandle = 6;
constexpr uint16_t DosErrNotEnoughMemory = 8;
constexpr uint16_t DosErrInvalidAccess = 12;
constexpr uint16_t DosErrInvalidDrive = 15;
constexpr uint16_t DosErrNotSameDevice = 17;
constexpr uint16_t DosErrSeek = 25;
constexpr uint16_t DosErrNoMoreFiles = 18;
constexpr uint16_t DosErrFileExists = 80;
constexpr uint16_t DosErrDiskRead = 100;  // also: read past the end of a file of records
constexpr uint16_t DosErrDiskWrite = 101; // also: disk full
constexpr uint16_t DosErrFileNotOpen = 103;

// File attributes.
constexpr uint8_t FaReadOnly = 0x01;
constexpr uint8_t FaHidden = 0x02; // host names starting with "."
constexpr uint8_t FaSysFile = 0x04;
constexpr uint8_t FaVolumeId = 0x08;
constexpr uint8_t FaDirectory = 0x10;
constexpr uint8_t FaArchive = 0x20;
constexpr uint8_t FaAnyFile = 0x3F;

// Open modes: access in the low bits, sharing above (accepted; the host does not enforce it).
constexpr uint8_t DosAccessRead = 0x00;
constexpr uint8_t DosAccessWrite = 0x01;
constexpr uint8_t DosAccessReadWrite = 0x02;
constexpr uint8_t DosAccessMask = 0x07;
constexpr uint8_t DosShareCompat = 0x00;
constexpr uint8_t DosShareDenyAll = 0x10;
constexpr uint8_t DosShareDenyWrite = 0x20;
constexpr uint8_t DosShareDenyRead = 0x30;
constexpr uint8_t DosShareDenyNone = 0x40;

// Handles 0-4 are the standard devices; files get 5 up to DosMaxHandles - 1.
constexpr uint16_t DosMaxHandles = 40;
constexpr uint16_t DosFirstFileHandle = 5;

using DosHandle = uint16_t;

enum class DosSeekFrom : uint8_t { Start = 0, Current = 1, End = 2 };

// --- Configuration -------------------------------------------------------------------------

// Sets the drive map ("C=/;D=/srv/dos"; empty means "C=/") and takes the current drive and
// directory from hostWorkingDir (empty: the process's working directory). A working directory
// outside every mapped drive makes C: (or the first mapped drive) current at its root. Closes
// every open handle and clears the pending results. False when the map does not parse; the
// default map is then in force.
bool DosConfigure(const std::string& driveMap, const std::string& hostWorkingDir = {});
// DosConfigure from the environment variable CORVID_DRIVES; run once at start-up (and lazily
// by the first call of any operation below if nobody did).
bool DosStartup();

// --- Drives, directories, paths ------------------------------------------------------------

// Current drive, 1 = A ... 26 = Z.
uint8_t DosCurrentDrive();
// True when the drive (1 = A ...) has a host folder.
bool DosDriveMapped(uint8_t drive);
// Current directory of a drive (0 = current drive, 1 = A ...) as "C:\" or "C:\DIR\SUB".
uint16_t DosGetCurrentDir(uint8_t drive, std::string& directory);
// Changes the current directory of the drive the path names (and makes that drive current).
// The process's host working directory is not changed.
uint16_t DosSetCurrentDir(const std::string& path);
// Full DOS path of a name: drive and current directory filled in, "." and ".." resolved,
// separators made "\". The name is not looked up. Empty on an unmapped drive letter.
std::string DosFullPath(const std::string& name);
// Host path of a DOS path: every directory component must exist (looked up without regard
// to case, an exact match first); the last one is taken as found on the host, or as given
// when no entry matches (a file to create). Errors: 3 path not found (also unmapped drive).
uint16_t DosToHostPath(const std::string& path, std::string& hostPath);
// Bytes free to an ordinary program on the disk that holds the path (an existing file or
// directory), as the disk-free service tells it for a drive. Errors: 3 path not found.
uint16_t DosDiskFree(const std::string& path, int64_t& freeBytes);
// True when both paths name one existing host file (two drives may share a folder).
bool DosSameFile(const std::string& first, const std::string& second);
// DOS path of an absolute host path, under the mapped drive with the longest matching root.
// False when no drive holds it.
bool DosFromHostPath(const std::string& hostPath, std::string& path);
// The program's own executable as a DOS path (empty when no drive holds it).
std::string DosProgramPath();
// Value of an environment variable (empty when not set); the name is matched exactly first,
// then without regard to case.
std::string DosGetEnv(const std::string& name);
// The path search: the name as given (the current directory) first, then each directory of
// the ';' list in order. Returns the first existing plain file as "directory\name" (or the
// name itself when found as given), empty when none.
std::string DosSearchPath(const std::string& name, const std::string& directoryList);

// --- Files by handle -----------------------------------------------------------------------

// Opens an existing file; mode is access | sharing. A file with the read-only attribute
// opened for writing gives 5.
uint16_t DosOpen(const std::string& path, uint8_t mode, DosHandle& handle);
// Creates a file (truncating an existing one) for reading and writing.
uint16_t DosCreate(const std::string& path, uint8_t attributes, DosHandle& handle);
// Creates a file only when none of that name exists (80 otherwise).
uint16_t DosCreateNew(const std::string& path, uint8_t attributes, DosHandle& handle);
// Creates a file with a fresh name in the directory; fullName is the directory with a
// trailing "\" (as given) followed by the new name.
uint16_t DosCreateUnique(const std::string& directory, uint8_t attributes, std::string& fullName,
                         DosHandle& handle);
// Reads up to count bytes; fewer at the end of the file, which is not an error.
uint16_t DosRead(DosHandle handle, void* buffer, uint32_t count, uint32_t& done);
// Writes count bytes; a short write (disk full) gives 101. A count of 0 writes nothing.
uint16_t DosWrite(DosHandle handle, const void* buffer, uint32_t count, uint32_t& done);
// Moves the file position; position receives the new one.
uint16_t DosSeek(DosHandle handle, int64_t offset, DosSeekFrom from, int64_t& position);
// Size of an open file; the position is not moved.
uint16_t DosFileSize(DosHandle handle, int64_t& size);
// Cuts the file at its current position.
uint16_t DosTruncate(DosHandle handle);
// Closes a handle; a file time set on it is applied now.
uint16_t DosClose(DosHandle handle);
// Number of handles open now (for tests and leak checks).
int DosOpenHandleCount();

// --- Names in directories -----------------------------------------------------------------

uint16_t DosErase(const std::string& path);
// Renames or moves a file; within one drive only (17 otherwise); an existing target gives 5.
uint16_t DosRename(const std::string& from, const std::string& to);
// Like DosRename, but an existing target file is replaced in one step, so that either the old
// or the new file is there at every moment.
uint16_t DosReplace(const std::string& from, const std::string& to);
uint16_t DosMakeDir(const std::string& path);
uint16_t DosRemoveDir(const std::string& path);
// Attributes of a file or directory. Sets the pending DOS error.
uint16_t DosGetAttributes(const std::string& path, uint8_t& attributes);
// Only the read-only bit has a host meaning; the others are accepted. Sets the pending DOS error.
uint16_t DosSetAttributes(const std::string& path, uint8_t attributes);

// Packed DOS date and time: date in the high word ((year - 1980) << 9 | month << 5 | day),
// time in the low word (hour << 11 | minute << 5 | second / 2).
struct DosDateField {
    static constexpr int EpochYear = 1980;
    static constexpr int LastYear = EpochYear + 127;
    static constexpr int YearShift = 9;
    static constexpr int MonthShift = 5;
    static constexpr uint32_t MonthMask = 0x0F;
    static constexpr uint32_t DayMask = 0x1F;
};
struct DosTimeField {
    static constexpr int HourShift = 11;
    static constexpr int MinuteShift = 5;
    static constexpr uint32_t MinuteMask = 0x3F;
    static constexpr uint32_t TwoSecondsMask = 0x1F;
};
constexpr int DosDateWordShift = 16;
constexpr uint32_t DosTimeWordMask = 0xFFFF;
uint32_t PackDosDateTime(const LocalDateTime& when);
LocalDateTime UnpackDosDateTime(uint32_t packed);
// File date and time of an open file. Both set the pending DOS error.
uint16_t DosGetFileTime(DosHandle handle, uint32_t& packed);
uint16_t DosSetFileTime(DosHandle handle, uint32_t packed);

// --- Find first / next ---------------------------------------------------------------------

// One found entry plus the state of the search.
struct DosSearchRec {
    uint8_t attributes = 0;
    uint32_t time = 0; // packed date and time
    int64_t size = 0;
    std::string name; // as the host spells it

    // Search state, filled by DosFindFirst.
    std::vector<std::string> pending;
    std::string hostDirectory;
    uint8_t searchAttributes = 0;
};

// Matches a DOS mask ("*.*", "A?C.TXT", "*.BAK") against a name, without regard to case.
bool DosMaskMatches(const std::string& mask, const std::string& name);
// Plain files always match; hidden, system and directory entries only when their bit is in
// attributes. No match gives 18 (3 when the directory is missing). Sets the pending DOS error.
uint16_t DosFindFirst(const std::string& mask, uint8_t attributes, DosSearchRec& rec);
uint16_t DosFindNext(DosSearchRec& rec);

// --- Pending results -----------------------------------------------------------------------

// The runtime's I/O result: the last failure of a file call; reading it clears it.
uint16_t DosTakeIoResult();
// Notes an I/O result (for file layers built on these calls).
void DosSetIoResult(uint16_t code);
// The DOS error left by the find, attribute and file-time calls; stays until cleared.
uint16_t DosPendingError();
void DosClearPendingError();
