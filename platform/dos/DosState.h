#pragma once
// State shared by the parts of the machine's DOS (drives, handles, pending results). Internal
// to platform/Dos*.cpp; the program uses platform/dos/Dos.h.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/Dos.h"

struct DosDrive {
    bool mapped = false;
    std::string resolvedRoot;     // the root with symbolic links resolved, when it exists
    std::string hostRoot;         // absolute, without a trailing "/" except for "/" itself
    std::vector<std::string> cwd; // current directory components below the root
};

struct DosOpenFile {
    int fd = -1;
    uint8_t access = DosAccessRead;
    bool timeSet = false; // a file time to apply at close
    uint32_t time = 0;
};

struct DosMachine {
    bool configured = false;
    std::array<DosDrive, 26> drives;
    uint8_t currentDrive = 3; // 1 = A
    std::array<DosOpenFile, DosMaxHandles> files;
    uint16_t ioResult = 0;
    uint16_t pendingError = 0;
    uint32_t uniqueCounter = 0;
};

// The machine's DOS, configured from CORVID_DRIVES on first use.
DosMachine& Dos();

// A DOS path taken apart: drive (1 = A) and components from the root, "." and ".." resolved.
struct DosPathParts {
    uint8_t drive = 0;
    std::vector<std::string> components;
};

// False when the drive letter is not a letter or not mapped.
bool SplitDosPath(const std::string& path, DosPathParts& parts);
// Host path of the parts: directories must exist (3 otherwise); the last component is taken
// as found on the host (exists = true) or as given.
uint16_t HostPathOf(const DosPathParts& parts, std::string& hostPath, bool& exists);
// A host errno as a DOS error number, with the given number for anything not listed.
uint16_t DosErrorOf(int error, uint16_t otherwise);
// Notes a failure of a file call as the pending I/O result and returns the code.
uint16_t NoteIo(uint16_t code);
// Sets the pending DOS error to the code (0 included) and returns it.
uint16_t NoteDos(uint16_t code);
// ASCII upper case, for host-name comparison.
char HostUpper(char c);
// Attributes of a host entry of the given name.
uint8_t DosAttributesOf(const std::string& hostName, const struct stat& info);
// Packed DOS date and time of a host time.
uint32_t PackHostTime(time_t seconds);
