/*
 * Wraps DOS file calls so that each failure ends up in g_io.last. IoFailed takes the pending I/O
 * result, and any pending DOS error, into that field; the helpers report a boolean while
 * LastIoError keeps the code. CopyFileData takes the longest path. It rules out copying a file
 * onto itself, takes the largest buffer the heap gives, opens both ends and streams blocks until a
 * short read. FailClosing releases handles there without losing the first error. Both the state
 * reset and InitFileHelpers bring g_io.last back to 0.
 */
#include "util/FileHelpers.h"

#include <memory>
#include <new>

#include "platform/dos/Dos.h"
#include "platform/state/StateReset.h"
#include "util/PathNames.h"
#include "util/Strings.h"

namespace {

struct IoErrors {
    uint16_t last = 0;
};

IoErrors g_io;
const StateReset g_ioReset(CORVID_THIS_LIBRARY, "file helper errors", [] { g_io = IoErrors{}; });

constexpr uint32_t LargestCopyBuffer = 65520;
constexpr uint32_t SmallestCopyBuffer = 1024;

// The largest buffer the heap gives, from 65520 bytes down to 1024; none below that.
std::unique_ptr<unsigned char[]> CopyBuffer(uint32_t& size) {
    // Halving from 65520 tries 32760, 16380, 8190, 4095 and 2047. The next, 1023, is below the
    // floor, so a null result means not even 2047 bytes were free, and size is then 1023.
    for (size = LargestCopyBuffer; size >= SmallestCopyBuffer; size /= 2) {
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
        if (buffer) {
            return buffer;
        }
    }
    return nullptr;
}

// The name as a full, upper-cased path, for telling whether two names are one file.
std::string FullUpper(const std::string& name) {
    // When DOS cannot expand the name, the absolute path built by AbsolutePath is used instead.
    // Upper-casing lets names that differ only in case compare equal.
    const std::string full = DosFullPath(name);
    return UpperText(full.empty() ? AbsolutePath(name) : full);
}

// Closes what is open after a failure; LastIoError keeps the failure, not what closing said.
bool FailClosing(DosHandle in, const DosHandle* out) {
    const uint16_t error = g_io.last;
    DosClose(in);
    if (out != nullptr) {
        DosClose(*out);
    }
    // Taking the I/O result discards what the closes reported, so the saved first error can be put
    // back. The result is always false, so callers can return it directly.
    DosTakeIoResult();
    g_io.last = error;
    return false;
}

} // namespace

uint16_t LastIoError() {
    return g_io.last;
}

bool IoFailed() {
    g_io.last = DosTakeIoResult();
    // A pending DOS error takes precedence over the I/O result and is cleared once taken.
    if (const uint16_t pending = DosPendingError(); pending != DosOk) {
        g_io.last = pending;
        DosClearPendingError();
    }
    return g_io.last != 0;
}

void ClearIoErrors() {
    while (IoFailed()) {
    }
}

void InitFileHelpers() {
    DosClearPendingError();
    DosTakeIoResult();
    g_io = IoErrors{};
    InitNameChars();
}

bool IsPlainFile(const std::string& name) {
    uint8_t attributes = 0;
    DosGetAttributes(name, attributes);
    if (IoFailed()) {
        return false;
    }
    return (attributes & FaDirectory) == 0;
}

bool DeleteMatching(const std::string& mask) {
    std::string directory, name, extension;
    SplitPath(mask, directory, name, extension);
    DosSearchRec found;
    DosFindFirst(mask, 0, found);
    // found.name holds only the name, so the mask's directory goes in front. Erase errors are
    // cleared, so only a failing search ends the loop.
    while (!IoFailed()) {
        DosErase(directory + found.name);
        ClearIoErrors();
        DosFindNext(found);
    }
    return LastIoError() != 0;
}

bool CopyFileData(const std::string& source, const std::string& target, CopyMode mode) {
    // Two drives may reach one folder: a file copied onto itself would be emptied first.
    if (FullUpper(source) == FullUpper(target) || DosSameFile(source, target)) {
        return true;
    }
    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> buffer = CopyBuffer(size);
    if (!buffer) {
        return false;
    }
    // Starts from a cleared state so that the checks below see only this copy's errors.
    ClearIoErrors();
    DosHandle in = 0;
    if (DosOpen(source, DosAccessRead | DosShareDenyNone, in) != DosOk) {
        IoFailed();
        return false;
    }
    uint32_t stamp = 0;
    DosGetFileTime(in, stamp);
    if (IoFailed()) {
        return FailClosing(in, nullptr);
    }
    DosHandle out = 0;
    bool outOpen = false;
    // Append opens the existing target and moves to its end. A failed seek shows up in the
    // IoFailed check after opening.
    if (mode == CopyMode::Append) {
        int64_t end = 0;
        outOpen = DosOpen(target, DosAccessReadWrite | DosShareDenyWrite, out) == DosOk;
        if (outOpen) {
            DosSeek(out, 0, DosSeekFrom::End, end);
        }
    } else {
        outOpen = DosCreate(target, 0, out) == DosOk;
    }
    if (IoFailed()) {
        return FailClosing(in, outOpen ? &out : nullptr);
    }
    for (;;) {
        uint32_t got = 0;
        uint32_t put = 0;
        bool failed = DosRead(in, buffer.get(), size, got) != DosOk;
        if (!failed && got > 0) {
            failed = DosWrite(out, buffer.get(), got, put) != DosOk;
        }
        if (failed) {
            IoFailed();
            return FailClosing(in, &out);
        }
        // A read shorter than the buffer ends the copy. A source whose size is an exact multiple
        // of the buffer takes one more read, which returns 0 bytes.
        if (got < size) {
            break;
        }
    }
    buffer.reset();
    DosClose(in);
    // The source's stamp goes on the target before it is closed, and only when replacing.
    if (mode == CopyMode::Replace) {
        DosSetFileTime(out, stamp);
    }
    DosClose(out);
    // The final check picks up errors from the closes and from setting the time.
    return !IoFailed();
}

bool MakeTempFile(const std::string& directory, std::string& fullName) {
    const std::string folder = directory.empty() ? ".\\" : WithBackslash(directory);
    std::string created;
    DosHandle handle = 0;
    // DOS chooses the unique name. The handle is closed at once because only the empty file is
    // needed, and fullName changes only on success.
    if (DosCreateUnique(folder, 0, created, handle) != DosOk) {
        IoFailed();
        return false;
    }
    if (DosClose(handle) != DosOk) {
        IoFailed();
        return false;
    }
    fullName = created;
    return true;
}
