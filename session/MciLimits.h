#pragma once
// How much of the disk a received attachment may take. A service that never ends an attachment
// block must not fill the disk: the attachment may grow to a size limit, and only while the
// disk keeps room for its copy beside the incoming folder and a reserve besides. Both numbers
// are settings read from the environment (bytes, or with a K, M or G after the number).
#include <cstdint>
#include <string>

inline constexpr char MciAttachmentLimitVariable[] = "CORVID_MCI_MAX_ATTACHMENT";
inline constexpr char MciDiskReserveVariable[] = "CORVID_MCI_DISK_RESERVE";
// Far above anything a mail service of its kind carried, yet a bound.
constexpr int64_t MciDefaultAttachmentLimit = 10LL * 1024 * 1024;
// Room for the folders' own records and their rewrite at the end of the session.
constexpr int64_t MciDefaultDiskReserve = 1024 * 1024;
// The disk's free space is looked at again after this many bytes of an attachment.
constexpr int64_t MciDiskCheckStep = 64 * 1024;

struct MciAttachmentBounds {
    int64_t Limit = MciDefaultAttachmentLimit;
    int64_t Reserve = MciDefaultDiskReserve;
};

// "4096", "64K", "10M", "1g"; -1 for anything else (a sign, a blank, an overflow).
int64_t ParseByteCount(const std::string& text);
// The settings as the environment has them; an unset or malformed one keeps its default.
MciAttachmentBounds ReadMciAttachmentBounds();
// True while every disk of the given paths has room for bytes more and the reserve; a disk
// whose free space cannot be told does not refuse (its writes fail by themselves when full).
bool MciDiskHasRoom(const std::string& workPath, const std::string& folderDirectory,
                    int64_t bytes, int64_t reserve);
