/*
 * Serves the DOS drive and path calls from the host file system. A drive map binds letters to host
 * folders; each mapped drive keeps its current directory as a list of components, and one drive is
 * current. SplitDosPath turns a DOS path into a drive and components, HostPathOf walks them
 * through the host tree matching names without regard to case, and DriveHolding maps host paths
 * back to drives. All state lives in one DosMachine that Dos() configures from the environment on
 * first use; the Note helpers record error codes in it for later reads.
 */
#include "platform/dos/Dos.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/DosState.h"
#include "platform/state/StateReset.h"

namespace {

// Its configured flag starts false, so the first Dos() call reads the environment.
DosMachine g_dos;

// Every handle closed and the drive map forgotten: the next call takes it from the environment,
// as at start-up.
void ResetDos() {
    // Host descriptors are closed before the struct is replaced, since the fresh entries drop them
    // without closing.
    for (DosOpenFile& file : g_dos.files) {
        if (file.fd >= 0) {
            close(file.fd);
        }
    }
    g_dos = DosMachine{};
}

const StateReset g_dosReset(CORVID_THIS_LIBRARY, "DOS", &ResetDos);

uint8_t DriveOfLetter(char letter) {
    const char upper = HostUpper(letter);
    // Letters A..Z in either case give drive numbers 1..26; anything else gives 0, which callers
    // treat as no drive.
    return (upper >= 'A' && upper <= 'Z') ? static_cast<uint8_t>(upper - 'A' + 1) : 0;
}

// Empty pieces are dropped, so "//a//b/" gives {"a", "b"} and "/" gives none.
std::vector<std::string> SplitHostPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        const size_t next = path.find('/', i);
        const size_t end = next == std::string::npos ? path.size() : next;
        if (end > i) {
            parts.push_back(path.substr(i, end - i));
        }
        i = end + 1;
    }
    return parts;
}

// Normalises a host folder of the drive map: absolute, no "." or "..", no trailing "/".
bool NormalHostRoot(const std::string& text, std::string& root) {
    // Only absolute folders are accepted in the map.
    if (text.empty() || text[0] != '/') {
        return false;
    }
    std::vector<std::string> kept;
    for (const std::string& part : SplitHostPath(text)) {
        if (part == ".") {
            continue;
        }
        // A ".." at the top is dropped, as at the host's root: "/a/../../b" becomes "/b".
        if (part == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(part);
    }
    root.clear();
    for (const std::string& part : kept) {
        root += "/" + part;
    }
    // With every part removed, the result is the host root itself.
    if (root.empty()) {
        root = "/";
    }
    return true;
}

bool ParseDriveMap(const std::string& map, std::array<DosDrive, 26>& drives) {
    size_t i = 0;
    // The test uses <= so that the entry after the last ';', or a whole map with none, is still
    // read.
    while (i <= map.size()) {
        const size_t next = map.find(';', i);
        const size_t end = next == std::string::npos ? map.size() : next;
        const std::string entry = map.substr(i, end - i);
        i = end + 1;
        if (entry.empty()) {
            continue;
        }
        // An entry is a letter, '=' and at least one more character, e.g. "D=/srv/dos"; a
        // malformed entry fails the whole map, with earlier entries already set.
        if (entry.size() < 3 || entry[1] != '=') {
            return false;
        }
        const uint8_t drive = DriveOfLetter(entry[0]);
        std::string root;
        if (drive == 0 || !NormalHostRoot(entry.substr(2), root)) {
            return false;
        }
        drives[drive - 1].mapped = true;
        drives[drive - 1].hostRoot = root;
        char resolved[PATH_MAX];
        // The resolved form is kept only when the folder exists now; otherwise only hostRoot can
        // match host paths.
        if (realpath(root.c_str(), resolved) != nullptr) {
            drives[drive - 1].resolvedRoot = resolved;
        }
    }
    return true;
}

// Matches whole components: root "/a" holds "/a" and "/a/b" but not "/ab".
bool RootHolds(const std::string& root, const std::string& hostPath) {
    return root == "/" || hostPath == root ||
           (hostPath.size() > root.size() && hostPath.compare(0, root.size(), root) == 0 &&
            hostPath[root.size()] == '/');
}

// The mapped drive whose root holds the host path best, and the components below that root.
// A root is matched as written and as resolved, since the working directory and the program's
// path come from the host with every symbolic link resolved.
uint8_t DriveHolding(const std::string& hostPath, std::vector<std::string>& below) {
    uint8_t best = 0;
    std::string bestRoot;
    for (uint8_t d = 0; d < 26; d++) {
        const DosDrive& drive = g_dos.drives[d];
        if (!drive.mapped) {
            continue;
        }
        for (const std::string* root : {&drive.hostRoot, &drive.resolvedRoot}) {
            // The longest matching root wins, so with C=/ and D=/home, "/home/x" goes to D:; on
            // equal length the earlier drive, or the written form, keeps it.
            if (!root->empty() && RootHolds(*root, hostPath) &&
                (best == 0 || root->size() > bestRoot.size())) {
                best = static_cast<uint8_t>(d + 1);
                bestRoot = *root;
            }
        }
    }
    if (best != 0) {
        // Stripping the root leaves a leading '/', which SplitHostPath drops with the other
        // separators.
        below = SplitHostPath(bestRoot == "/" ? hostPath : hostPath.substr(bestRoot.size()));
    }
    return best;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool SameIgnoringCase(const char* candidate, const std::string& name) {
    size_t i = 0;
    for (; i < name.size(); i++) {
        // Stops at the candidate's terminator before reading past it; only ASCII letters are
        // folded.
        if (candidate[i] == '\0' || HostUpper(candidate[i]) != HostUpper(name[i])) {
            return false;
        }
    }
    return candidate[i] == '\0';
}

// Finds an entry of a host folder: the exact name first, else the first (in byte order) that
// equals it without regard to case.
bool FindEntry(const std::string& folder, const std::string& name, std::string& found) {
    // The exact name needs no scan of the folder.
    struct stat info {};
    // Uses lstat, so a dangling symbolic link still counts as the exact entry.
    if (lstat(JoinHost(folder, name).c_str(), &info) == 0) {
        found = name;
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool any = false;
    while (const dirent* entry = readdir(dir)) {
        const char* candidate = entry->d_name;
        // Of several case variants the smallest in byte order is kept, so readdir's order does not
        // matter: looking up "Readme" with "README" and "readme" present gives "README".
        if (SameIgnoringCase(candidate, name) && (!any || found.compare(candidate) > 0)) {
            found = candidate;
            any = true;
        }
    }
    closedir(dir);
    return any;
}

std::string DosFormOf(uint8_t drive, const std::vector<std::string>& components) {
    // Drive 3 with components {"A", "B"} gives C:\A\B; with no components it gives C:\.
    std::string result(1, static_cast<char>('A' + drive - 1));
    result += ":\\";
    for (size_t i = 0; i < components.size(); i++) {
        if (i > 0) {
            result += '\\';
        }
        result += components[i];
    }
    return result;
}

bool IsHostDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Goes through the DOS path rules, so the name is relative to the current drive and directory and
// matched without regard to case.
bool IsHostPlainFile(const std::string& dosPath) {
    std::string host;
    bool exists = false;
    DosPathParts parts;
    if (!SplitDosPath(dosPath, parts) || HostPathOf(parts, host, exists) != DosOk || !exists) {
        return false;
    }
    struct stat info {};
    return stat(host.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

DosMachine& Dos() {
    // The first caller of any service configures the drives from the environment.
    if (!g_dos.configured) {
        DosStartup();
    }
    return g_dos;
}

char HostUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

uint16_t NoteIo(uint16_t code) {
    // Only failures are kept, so a later success does not clear an error before DosTakeIoResult
    // reads it.
    if (code != DosOk) {
        g_dos.ioResult = code;
    }
    return code;
}

uint16_t NoteDos(uint16_t code) {
    // Unlike NoteIo, success overwrites too, so this holds the outcome of the last call.
    g_dos.pendingError = code;
    return code;
}

uint16_t DosErrorOf(int error, uint16_t otherwise) {
    switch (error) {
    case ENOENT:
        return DosErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DosErrPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
        return DosErrAccessDenied;
    case EBADF:
        return DosErrInvalidHandle;
    case ENOMEM:
        return DosErrNotEnoughMemory;
    case EXDEV:
        return DosErrNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DosErrDiskWrite;
    default:
        return otherwise;
    }
}

bool DosConfigure(const std::string& driveMap, const std::string& hostWorkingDir) {
    // Reconfiguring closes every open handle, so no handle from the earlier map survives into the
    // new one.
    for (DosOpenFile& file : g_dos.files) {
        if (file.fd >= 0) {
            close(file.fd);
        }
        file = DosOpenFile{};
    }
    g_dos.drives = {};
    g_dos.ioResult = 0;
    g_dos.pendingError = 0;
    g_dos.configured = true;

    bool parsed = ParseDriveMap(driveMap, g_dos.drives);
    bool anyMapped = false;
    for (const DosDrive& drive : g_dos.drives) {
        anyMapped = anyMapped || drive.mapped;
    }
    // A map that fails or maps nothing falls back to the whole host tree as C:. It still counts as
    // parsed only when it had no entries at all, e.g. "" or ";;"; "Q" reports failure.
    if (!parsed || !anyMapped) {
        g_dos.drives = {};
        ParseDriveMap("C=/", g_dos.drives);
        parsed = parsed && driveMap.find_first_not_of("; ") == std::string::npos;
    }

    std::string working = hostWorkingDir;
    // An empty working directory means the process's own, read from the host.
    if (working.empty()) {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer) != nullptr) {
            working = buffer;
        }
    }
    std::string normal;
    std::vector<std::string> below;
    const uint8_t holder = NormalHostRoot(working, normal) ? DriveHolding(normal, below) : 0;
    if (holder != 0) {
        g_dos.currentDrive = holder;
        g_dos.drives[holder - 1].cwd = below;
    } else {
        // Outside every drive: C: if mapped, else the first mapped drive, at its root.
        g_dos.currentDrive = 0;
        // Drive 3 is C:; the loop below runs only while no drive has been chosen.
        g_dos.currentDrive = g_dos.drives[2].mapped ? 3 : 0;
        for (uint8_t d = 1; d <= 26 && g_dos.currentDrive == 0; d++) {
            if (g_dos.drives[d - 1].mapped) {
                g_dos.currentDrive = d;
            }
        }
    }
    // The drive map is in place even on false; false reports only that the given map was not used
    // as written.
    return parsed;
}

bool DosStartup() {
    // Holds a map such as "C=/srv/c;D=/tmp"; when unset, the empty map leads to the C=/ fallback.
    const char* map = std::getenv("CORVID_DRIVES");
    return DosConfigure(map != nullptr ? map : "");
}

bool SplitDosPath(const std::string& path, DosPathParts& parts) {
    DosMachine& dos = Dos();
    std::string rest = path;
    parts.drive = dos.currentDrive;
    // A drive letter is taken only from the first two characters; "1:" gives drive 0 and fails.
    if (rest.size() >= 2 && rest[1] == ':') {
        parts.drive = DriveOfLetter(rest[0]);
        rest = rest.substr(2);
    }
    if (parts.drive == 0 || !dos.drives[parts.drive - 1].mapped) {
        return false;
    }
    // A leading separator starts from the drive's root, otherwise from its current directory: with
    // cwd {"A"}, "..\B\.\C" gives {"B", "C"}.
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        parts.components.clear();
    } else {
        parts.components = dos.drives[parts.drive - 1].cwd;
    }
    size_t i = 0;
    while (i < rest.size()) {
        size_t end = rest.find_first_of("\\/", i);
        if (end == std::string::npos) {
            end = rest.size();
        }
        const std::string part = rest.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.components.empty()) {
                parts.components.pop_back();
            }
            continue;
        }
        parts.components.push_back(part);
    }
    return true;
}

uint16_t HostPathOf(const DosPathParts& parts, std::string& hostPath, bool& exists) {
    const DosDrive& drive = Dos().drives[parts.drive - 1];
    std::string folder = drive.hostRoot;
    exists = false;
    // A root that is gone or is not a folder makes every path on the drive unreachable.
    if (!IsHostDirectory(folder)) {
        return DosErrPathNotFound;
    }
    for (size_t i = 0; i < parts.components.size(); i++) {
        const std::string& part = parts.components[i];
        std::string found;
        const bool last = i + 1 == parts.components.size();
        // Each component is looked up in the folder reached so far and takes the host's spelling,
        // so the result opens on a case-sensitive host.
        if (FindEntry(folder, part, found)) {
            folder = JoinHost(folder, found);
            if (last) {
                exists = true;
            } else if (!IsHostDirectory(folder)) {
                return DosErrPathNotFound;
            }
        } else if (last) {
            // Only the final component may be missing: the path is built from the DOS spelling,
            // with exists left false, so a caller can create it.
            folder = JoinHost(folder, part);
        } else {
            return DosErrPathNotFound;
        }
    }
    // An empty component list names the drive root, which was checked above.
    if (parts.components.empty()) {
        exists = true;
    }
    hostPath = folder;
    return DosOk;
}

uint8_t DosCurrentDrive() {
    return Dos().currentDrive;
}

bool DosDriveMapped(uint8_t drive) {
    return drive >= 1 && drive <= 26 && Dos().drives[drive - 1].mapped;
}

uint16_t DosGetCurrentDir(uint8_t drive, std::string& directory) {
    DosMachine& dos = Dos();
    if (drive == 0) {
        drive = dos.currentDrive;
    }
    if (!DosDriveMapped(drive)) {
        return DosErrInvalidDrive;
    }
    directory = DosFormOf(drive, dos.drives[drive - 1].cwd);
    return DosOk;
}

uint16_t DosSetCurrentDir(const std::string& path) {
    DosPathParts parts;
    if (!SplitDosPath(path, parts)) {
        return DosErrInvalidDrive;
    }
    std::string host;
    bool exists = false;
    const uint16_t code = HostPathOf(parts, host, exists);
    // The target must exist and be a folder; a plain file and a missing name both give
    // path-not-found.
    if (code != DosOk || !exists || !IsHostDirectory(host)) {
        return DosErrPathNotFound;
    }
    // The directory as the host spells it.
    DosMachine& dos = Dos();
    const std::string& root = dos.drives[parts.drive - 1].hostRoot;
    dos.currentDrive = parts.drive;
    // Example: "cd src" into a host folder named "Src" on C: reads back as C:\Src from
    // DosGetCurrentDir.
    dos.drives[parts.drive - 1].cwd = SplitHostPath(root == "/" ? host : host.substr(root.size()));
    return DosOk;
}

std::string DosFullPath(const std::string& name) {
    DosPathParts parts;
    if (!SplitDosPath(name, parts)) {
        // An unmapped drive gives an empty string; the path is never checked against the host.
        return {};
    }
    return DosFormOf(parts.drive, parts.components);
}

uint16_t DosToHostPath(const std::string& path, std::string& hostPath) {
    DosPathParts parts;
    if (!SplitDosPath(path, parts)) {
        return DosErrPathNotFound;
    }
    bool exists = false;
    return HostPathOf(parts, hostPath, exists);
}

bool DosSameFile(const std::string& first, const std::string& second) {
    std::string firstHost;
    std::string secondHost;
    struct stat firstInfo {};
    struct stat secondInfo {};
    // Compares device and inode, so two spellings or links that reach one host file match; a
    // failed resolve or stat on either side gives false.
    return DosToHostPath(first, firstHost) == DosOk && DosToHostPath(second, secondHost) == DosOk &&
           stat(firstHost.c_str(), &firstInfo) == 0 && stat(secondHost.c_str(), &secondInfo) == 0 &&
           firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino;
}

bool DosFromHostPath(const std::string& hostPath, std::string& path) {
    // Called only to configure the drives on first use; the result is not needed.
    Dos();
    std::string normal;
    std::vector<std::string> below;
    if (!NormalHostRoot(hostPath, normal)) {
        return false;
    }
    const uint8_t drive = DriveHolding(normal, below);
    if (drive == 0) {
        return false;
    }
    path = DosFormOf(drive, below);
    return true;
}

std::string DosProgramPath() {
    char buffer[PATH_MAX];
    // Reads the Linux link to this executable; readlink does not terminate its text, so the
    // returned length marks the end.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    std::string path;
    if (!DosFromHostPath(std::string(buffer, static_cast<size_t>(length)), path)) {
        return {};
    }
    return path;
}

std::string DosGetEnv(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) {
        return value;
    }
    // DOS keeps variable names in upper case, so "set telvn=..." names TELVN.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; entry++) {
        const char* equals = std::strchr(*entry, '=');
        // The length check ends the comparison at '=', so the name TELVN does not match an entry
        // TELVNX=1.
        if (equals != nullptr && static_cast<size_t>(equals - *entry) == name.size() &&
            SameIgnoringCase(std::string(*entry, name.size()).c_str(), name)) {
            return equals + 1;
        }
    }
    return {};
}

std::string DosSearchPath(const std::string& name, const std::string& directoryList) {
    if (name.empty()) {
        return {};
    }
    // The name as given, relative to the current directory, is tried before the list.
    if (IsHostPlainFile(name)) {
        return name;
    }
    size_t i = 0;
    while (i <= directoryList.size()) {
        const size_t next = directoryList.find(';', i);
        const size_t end = next == std::string::npos ? directoryList.size() : next;
        std::string directory = directoryList.substr(i, end - i);
        i = end + 1;
        if (directory.empty()) {
            continue;
        }
        // A separator is added unless the entry already ends in one or is a bare drive, so "D:"
        // with "X.EXE" tries "D:X.EXE" in D:'s current directory.
        if (directory.back() != '\\' && directory.back() != ':' && directory.back() != '/') {
            directory += '\\';
        }
        if (IsHostPlainFile(directory + name)) {
            return directory + name;
        }
    }
    return {};
}

uint16_t DosTakeIoResult() {
    const uint16_t code = Dos().ioResult;
    // Reading clears the code, so each failure is reported once.
    g_dos.ioResult = 0;
    return code;
}

void DosSetIoResult(uint16_t code) {
    Dos().ioResult = code;
}

uint16_t DosPendingError() {
    return Dos().pendingError;
}

void DosClearPendingError() {
    Dos().pendingError = 0;
}
