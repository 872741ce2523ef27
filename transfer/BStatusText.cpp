#include "transfer/BStatusText.h"

#include "comm/CommPort.h"
#include "platform/dos/Dos.h"
#include "transfer/TransferProtocol.h"

namespace {

struct StatusText {
    uint16_t code;
    const char* text;
};

const StatusText TransferTexts[] = {
    {BStatusSessionStart, "B session starting"},
    {BStatusCancelled, "cancelled"},
    {BStatusTimeout, "timeout: no character within the wait"},
    {BStatusUserAbort, "aborted by the user"},
    {BStatusDuplicate, "duplicate packet received"},
    {BStatusOutOfSequence, "packet out of sequence"},
    {BStatusComplete, "transfer-complete packet received"},
    {BStatusRenamed, "existing file kept; the received file gets a changed name"},
    {BStatusSkipped, "existing file skipped"},
    {BStatusBadPacket, "invalid or unsupported packet"},
    {BStatusCheckMismatch, "block check mismatch"},
    {BStatusFirstPacketFailed, "the first packet of the session failed"},
    {BStatusResync, "resynchronising"},
    {BStatusWaitAck, "wait-acknowledgement received"},
    {BStatusFailure, "failure packet received, or sending failed"},
    {BStatusWriteFailed, "file write or file creation failed"},
    {BStatusResumeScan, "existing file being scanned for resume"},
    {BStatusResumeAccepted, "resume accepted by the host"},
    {BStatusRestarted, "file received again from its start"},
    {BStatusOverwritten, "existing file overwritten"},
    {BStatusReceiveFailed, "receiving a packet failed"},
    {ErrTimeout + ErrorOffset, "timeout: the line took no character"},
};

const StatusText DosTexts[] = {
    {DosErrFileNotFound, "file not found"},
    {DosErrPathNotFound, "path not found"},
    {DosErrTooManyOpenFiles, "too many open files"},
    {DosErrAccessDenied, "access denied"},
    {DosErrInvalidHandle, "invalid handle"},
    {DosErrNotEnoughMemory, "not enough memory"},
    {DosErrInvalidAccess, "invalid access"},
    {DosErrInvalidDrive, "invalid drive"},
    {DosErrSeek, "seek error"},
    {DosErrFileExists, "file exists"},
    {DosErrDiskRead, "disk read error"},
    {DosErrDiskWrite, "disk write error or disk full"},
    {DosErrFileNotOpen, "file not open"},
};

const char* Find(const StatusText* table, size_t count, uint16_t code) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code == code) {
            return table[i].text;
        }
    }
    return nullptr;
}

} // namespace

std::string DescribeTransferStatus(uint16_t code) {
    if (code == 0) {
        return "success";
    }
    if (const char* text = Find(TransferTexts, std::size(TransferTexts), code)) {
        return text;
    }
    // DOS errors appear both plain and as warnings (10000 + n).
    const uint16_t dosError = code > ErrorOffset ? static_cast<uint16_t>(code - ErrorOffset) : code;
    if (dosError < 1000) {
        const char* text = Find(DosTexts, std::size(DosTexts), dosError);
        return "DOS error " + std::to_string(dosError) + (text ? std::string(" (") + text + ")" : "");
    }
    return "unknown status";
}
