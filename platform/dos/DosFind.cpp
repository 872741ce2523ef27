// Find first / next over a host folder with DOS masks.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/dos/Dos.h"
#include "platform/dos/DosState.h"

namespace {

// One part of a mask against one part of a name: "*" takes the rest, "?" takes any one
// character or none at the end, others must be equal without regard to case.
bool PartMatches(const std::string& mask, const std::string& name) {
    // A "*" matches whatever is left, even an empty remainder. A "?" is skipped even past the end
    // of the name. After the loop, the name may not be longer than the mask. For example, mask
    // "AB?" matches "AB" (2 <= 3), but mask "A" rejects "AB".
    for (size_t i = 0; i < mask.size(); i++) {
        if (mask[i] == '*') {
            return true;
        }
        if (mask[i] == '?') {
            continue;
        }
        if (i >= name.size() || HostUpper(mask[i]) != HostUpper(name[i])) {
            return false;
        }
    }
    return name.size() <= mask.size();
}

void SplitAtDot(const std::string& text, std::string& base, std::string& extension) {
    // Splits at the last dot, so "a.b.c" gives base "a.b" and extension "c", and ".cfg" gives an
    // empty base. Only "." and ".." stay whole, as a base with no extension.
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos ||
        (dot == 0 && text.size() <= 2 && text.find_first_not_of('.') == std::string::npos)) {
        base = text;
        extension.clear();
        return;
    }
    base = text.substr(0, dot);
    extension = text.substr(dot + 1);
}

// Takes entries from the pending list until one fits the search attributes.
uint16_t NextEntry(DosSearchRec& rec) {
    // Each name is removed before it is checked, so a skipped entry is never seen again. A name
    // that no longer stats on the host is passed over.
    while (!rec.pending.empty()) {
        const std::string name = rec.pending.front();
        rec.pending.erase(rec.pending.begin());
        const std::string host =
            rec.hostDirectory == "/" ? "/" + name : rec.hostDirectory + "/" + name;
        struct stat info {};
        if (stat(host.c_str(), &info) != 0) {
            continue;
        }
        const uint8_t attributes = DosAttributesOf(name, info);
        // Hidden, system and directory entries show only when the search asked for that bit. Other
        // attribute bits never exclude an entry. For example, a directory is skipped unless
        // searchAttributes has FaDirectory.
        const uint8_t special = attributes & (FaHidden | FaSysFile | FaDirectory);
        if ((special & ~rec.searchAttributes) != 0) {
            continue;
        }
        rec.attributes = attributes;
        rec.name = name;
        rec.size = S_ISDIR(info.st_mode) ? 0 : info.st_size;
        rec.time = PackHostTime(info.st_mtime);
        return DosOk;
    }
    // Once the list is empty, every later call returns this again.
    return DosErrNoMoreFiles;
}

} // namespace

// Both halves must match, so mask "*" (empty extension) rejects "A.TXT", because PartMatches("",
// "TXT") ends with 3 <= 0.
bool DosMaskMatches(const std::string& mask, const std::string& name) {
    std::string maskBase, maskExtension, nameBase, nameExtension;
    SplitAtDot(mask, maskBase, maskExtension);
    SplitAtDot(name, nameBase, nameExtension);
    return PartMatches(maskBase, nameBase) && PartMatches(maskExtension, nameExtension);
}

uint16_t DosFindFirst(const std::string& mask, uint8_t attributes, DosSearchRec& rec) {
    // Clears any earlier search, then reads every match at once. Later calls take names from
    // rec.pending.
    rec = DosSearchRec{};
    rec.searchAttributes = attributes;
    // "C:*.TXT" splits into directory "C:" and pattern "*.TXT". With no separator, the current
    // directory "." is searched.
    const size_t split = mask.find_last_of("\\/:");
    const std::string directory = split == std::string::npos ? "." : mask.substr(0, split + 1);
    const std::string pattern = split == std::string::npos ? mask : mask.substr(split + 1);
    std::string host;
    // Appending "." makes the directory itself the last component resolved.
    if (DosToHostPath(directory == "." ? "." : directory + ".", host) != DosOk) {
        return NoteDos(DosErrPathNotFound);
    }
    struct stat info {};
    if (stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return NoteDos(DosErrPathNotFound);
    }
    rec.hostDirectory = host;
    if (DIR* dir = opendir(host.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && DosMaskMatches(pattern, name)) {
                rec.pending.push_back(name);
            }
        }
        closedir(dir);
    } else {
        return NoteDos(DosErrPathNotFound);
    }
    // Sorting by byte order makes the listing order independent of readdir's order.
    std::sort(rec.pending.begin(), rec.pending.end());
    return NoteDos(NextEntry(rec));
}

uint16_t DosFindNext(DosSearchRec& rec) {
    return NoteDos(NextEntry(rec));
}
