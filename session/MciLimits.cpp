/*
 * Turns two environment settings into the bounds of a received attachment and checks free disk
 * space against them. ParseByteCount reads a whole number of bytes. ReadMciAttachmentBounds keeps
 * the default for any setting that parses to -1. MciDiskHasRoom adds the reserve to the size and
 * asks the disk of each non-empty path.
 */
#include "session/MciLimits.h"

#include <limits>

#include "platform/dos/Dos.h"

namespace {

// A -1 from ParseByteCount keeps the fallback, so a malformed setting never becomes a bound.
int64_t SettingOrDefault(const char* variable, int64_t fallback) {
    const int64_t value = ParseByteCount(DosGetEnv(variable));
    return value < 0 ? fallback : value;
}

// An empty path needs no room. A disk whose free space cannot be read does not refuse.
bool RoomOn(const std::string& path, int64_t needed) {
    if (path.empty()) {
        return true;
    }
    int64_t free = 0;
    return DosDiskFree(path, free) != DosOk || free >= needed;
}

} // namespace

int64_t ParseByteCount(const std::string& text) {
    constexpr int64_t Max = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    std::size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++) {
        const int digit = text[at] - '0';
        // Checked before the multiply: value * 10 + digit fits only while value <= (Max - digit) /
        // 10.
        if (value > (Max - digit) / 10) {
            return -1;
        }
        value = value * 10 + digit;
    }
    if (at == 0) {
        return -1;
    }
    int64_t unit = 1;
    // At most one unit letter may follow the digits. For example, "64K" gives 64 * 1024 = 65536,
    // while "64KB" fails.
    if (at + 1 == text.size()) {
        switch (text[at]) {
        case 'K': case 'k': unit = 1024; break;
        case 'M': case 'm': unit = 1024 * 1024; break;
        case 'G': case 'g': unit = 1024 * 1024 * 1024; break;
        default: return -1;
        }
    } else if (at != text.size()) {
        return -1;
    }
    // A product past Max fails rather than wraps.
    return value > Max / unit ? -1 : value * unit;
}

MciAttachmentBounds ReadMciAttachmentBounds() {
    MciAttachmentBounds bounds;
    bounds.Limit = SettingOrDefault(MciAttachmentLimitVariable, MciDefaultAttachmentLimit);
    bounds.Reserve = SettingOrDefault(MciDiskReserveVariable, MciDefaultDiskReserve);
    return bounds;
}

bool MciDiskHasRoom(const std::string& workPath, const std::string& folderDirectory,
                    int64_t bytes, int64_t reserve) {
    // Saturates at Max, so a huge reserve asks for all of the disk instead of wrapping negative.
    const int64_t needed =
        bytes > std::numeric_limits<int64_t>::max() - reserve
            ? std::numeric_limits<int64_t>::max()
            : bytes + reserve;
    return RoomOn(workPath, needed) && RoomOn(folderDirectory, needed);
}
