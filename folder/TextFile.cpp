#include "folder/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "folder/HeapRule.h"
#include "platform/state/StateReset.h"

namespace {

constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t CtrlZ = 0x1A;

bool SyncHostPath(const std::string& hostPath, bool directory) {
    const int fd = ::open(hostPath.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string HostDirectory(const std::string& hostPath) {
    const std::size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

} // namespace

TextFileFaults& TextFaults() {
    static TextFileFaults faults;
    return faults;
}

void ResetTextFaults() {
    TextFaults() = TextFileFaults{};
}

namespace {
const StateReset g_faultsReset(CORVID_THIS_LIBRARY, "text file faults", &ResetTextFaults);
} // namespace

TextFile::~TextFile() {
    Close();
    ReleaseBuffer();
}

uint16_t TextFile::Fail(uint16_t code) {
    if (code != 0) {
        if (m_error == 0) {
            m_error = code;
        }
        DosSetIoResult(code);
    }
    return code;
}

void TextFile::ReleaseBuffer() {
    if (m_bufferOwned) {
        HeapFree(m_buffer);
    }
    m_buffer = m_small.data();
    m_bufSize = m_small.size();
    m_bufferOwned = false;
}

bool TextFile::SetBuffer(std::size_t size) {
    if (m_mode != TextMode::Closed || size == 0) {
        return false;
    }
    auto* block = static_cast<uint8_t*>(HeapGet(size));
    if (block == nullptr) {
        return false;
    }
    ReleaseBuffer();
    m_buffer = block;
    m_bufSize = size;
    m_bufferOwned = true;
    return true;
}

uint16_t TextFile::Reset(const std::string& name) {
    Close();
    m_error = 0;
    DosHandle handle = 0;
    const uint16_t code = DosOpen(name, DosAccessRead | DosShareDenyNone, handle);
    if (code != 0) {
        return Fail(code);
    }
    m_handle = handle;
    m_mode = TextMode::Input;
    m_name = name;
    m_filePos = 0;
    m_bufPos = m_bufEnd = 0;
    ForgetDataEnd();
    return 0;
}

uint16_t TextFile::Rewrite(const std::string& name) {
    return OpenOutput(name, false);
}

uint16_t TextFile::Append(const std::string& name) {
    return OpenOutput(name, true);
}

uint16_t TextFile::OpenOutput(const std::string& name, bool append) {
    Close();
    m_error = 0;
    m_endsInsideLine = false;
    DosHandle handle = 0;
    uint16_t code = append ? DosOpen(name, DosAccessReadWrite | DosShareDenyWrite, handle)
                           : DosCreate(name, 0, handle);
    if (code != 0) {
        return Fail(code);
    }
    int64_t position = 0;
    if (append) {
        code = DosSeek(handle, 0, DosSeekFrom::End, position);
        if (code == 0 && position > 0) {
            // The last byte says whether the file ends in a line end or a Ctrl-Z.
            int64_t at = 0;
            uint8_t last = 0;
            uint32_t done = 0;
            code = DosSeek(handle, position - 1, DosSeekFrom::Start, at);
            if (code == 0) {
                code = DosRead(handle, &last, 1, done);
            }
            if (code == 0 && done == 1 && last == CtrlZ) {
                code = DosSeek(handle, position - 1, DosSeekFrom::Start, position);
            } else if (code == 0) {
                m_endsInsideLine = last != Cr && last != Lf;
                code = DosSeek(handle, 0, DosSeekFrom::End, position);
            }
        }
        if (code != 0) {
            DosClose(handle);
            return Fail(code);
        }
    }
    m_handle = handle;
    m_mode = TextMode::Output;
    m_name = name;
    m_filePos = position;
    m_bufPos = m_bufEnd = 0;
    return 0;
}

uint16_t TextFile::Flush() {
    if (m_mode != TextMode::Output) {
        return 0;
    }
    std::size_t count = m_bufPos;
    m_bufPos = 0;
    if (count == 0) {
        return m_error;
    }
    if (m_error != 0) {
        return m_error;
    }
    TextFileFaults& faults = TextFaults();
    bool injected = false;
    if (faults.writeBytesLeft >= 0 && long(count) > faults.writeBytesLeft) {
        count = std::size_t(faults.writeBytesLeft);
        injected = true;
    }
    uint32_t done = 0;
    uint16_t code = count > 0 ? DosWrite(m_handle, m_buffer, uint32_t(count), done) : 0;
    m_filePos += done;
    if (faults.afterWrite != nullptr && done > 0) {
        faults.afterWrite(done);
    }
    if (faults.writeBytesLeft >= 0) {
        faults.writeBytesLeft -= long(done);
    }
    if (code == 0 && (injected || done != count)) {
        code = DosErrDiskWrite;
    }
    return Fail(code);
}

uint16_t TextFile::Close() {
    if (m_mode == TextMode::Closed) {
        return 0;
    }
    uint16_t code = m_mode == TextMode::Output ? Flush() : 0;
    const uint16_t closed = DosClose(m_handle);
    if (code == 0) {
        code = Fail(closed);
    }
    m_mode = TextMode::Closed;
    m_bufPos = m_bufEnd = 0;
    return code;
}

uint16_t TextFile::Fill() {
    m_bufPos = m_bufEnd = 0;
    ForgetDataEnd();
    TextFileFaults& faults = TextFaults();
    if (faults.readsLeft == 0) {
        return Fail(DosErrDiskRead);
    }
    if (faults.readsLeft > 0) {
        --faults.readsLeft;
    }
    uint32_t done = 0;
    const uint16_t code = DosRead(m_handle, m_buffer, uint32_t(m_bufSize), done);
    if (code != 0) {
        return Fail(code);
    }
    m_filePos += done;
    m_bufEnd = done;
    return 0;
}

bool TextFile::CheckInput() {
    if (m_mode != TextMode::Input) {
        Fail(DosErrNotOpenForInput);
        return false;
    }
    return true;
}

TextFile::Waiting TextFile::FillIfUsedUp() {
    if (m_bufPos < m_bufEnd) {
        return Waiting::Bytes;
    }
    if (Fill() != 0) {
        return Waiting::ReadFailed;
    }
    return m_bufEnd == 0 ? Waiting::EndOfFile : Waiting::Bytes;
}

bool TextFile::AtEof() {
    if (m_mode != TextMode::Input || FillIfUsedUp() != Waiting::Bytes) {
        return true;
    }
    return m_buffer[m_bufPos] == CtrlZ;
}

void TextFile::FindDataEnd() {
    const void* z = std::memchr(m_buffer + m_bufPos, CtrlZ, m_bufEnd - m_bufPos);
    m_dataFrom = m_bufPos;
    m_dataEnd = z != nullptr ? std::size_t(static_cast<const uint8_t*>(z) - m_buffer) : m_bufEnd;
}

bool TextFile::ReadLine(std::string& line) {
    std::string_view view;
    const bool read = ReadLineView(view);
    line.assign(view);
    return read;
}

bool TextFile::ReadLineView(std::string_view& line) {
    line = {};
    if (!CheckInput()) {
        return false;
    }
    // A line is pieced together in m_line only when it does not lie whole in the buffer.
    bool pieced = false;
    auto piece = [&](const uint8_t* from, std::size_t length) {
        if (!pieced) {
            m_line.clear();
            pieced = true;
        }
        if (m_line.size() < MaxLineLength) {
            const std::size_t room = MaxLineLength - m_line.size();
            m_line.append(reinterpret_cast<const char*>(from), length < room ? length : room);
        }
    };
    for (;;) {
        const Waiting waiting = FillIfUsedUp();
        if (waiting == Waiting::ReadFailed) {
            return false;
        }
        if (waiting == Waiting::EndOfFile) {
            line = pieced ? std::string_view(m_line) : std::string_view();
            return true;
        }
        // The line ends at the first CR or Ctrl-Z.
        const uint8_t* start = m_buffer + m_bufPos;
        const uint8_t* dataEnd = m_buffer + DataEnd();
        const auto* stop = static_cast<const uint8_t*>(std::memchr(start, Cr, dataEnd - start));
        if (stop == nullptr) {
            stop = dataEnd;
        }
        const std::size_t length = std::size_t(stop - start);
        m_bufPos += length;
        if (m_bufPos == m_bufEnd) {
            piece(start, length);
            continue;
        }
        // Taken in place only when whatever follows the line end is in the buffer too, so
        // that nothing refills it under the view.
        if (!pieced && (*stop == CtrlZ || m_bufPos + 2 < m_bufEnd)) {
            line = std::string_view(reinterpret_cast<const char*>(start),
                                    length < MaxLineLength ? length : MaxLineLength);
            if (*stop == Cr) {
                ++m_bufPos;
                if (m_buffer[m_bufPos] == Lf) {
                    ++m_bufPos;
                }
            }
            return true;
        }
        piece(start, length);
        line = m_line;
        if (*stop == CtrlZ) {
            return true;
        }
        ++m_bufPos; // the CR
        if (m_bufPos >= m_bufEnd && Fill() != 0) {
            return false;
        }
        if (m_bufPos < m_bufEnd && m_buffer[m_bufPos] == Lf) {
            ++m_bufPos;
        }
        return true;
    }
}

bool TextFile::SkipToLineStartingWith(char first) {
    if (!CheckInput()) {
        return false;
    }
    const auto wanted = uint8_t(first);
    for (;;) {
        if (const Waiting waiting = FillIfUsedUp(); waiting != Waiting::Bytes) {
            return waiting == Waiting::EndOfFile;
        }
        const std::size_t dataEnd = DataEnd();
        if (m_bufPos == dataEnd || m_buffer[m_bufPos] == wanted) {
            return true;
        }
        // A later line starts right after a CR, or after the LF that follows a CR.
        const uint8_t* from = m_buffer + m_bufPos;
        const uint8_t* end = m_buffer + dataEnd;
        for (const uint8_t* at = from + 1; at < end; ++at) {
            at = static_cast<const uint8_t*>(std::memchr(at, wanted, end - at));
            if (at == nullptr) {
                break;
            }
            if (at[-1] == Cr || (at[-1] == Lf && at - from >= 2 && at[-2] == Cr)) {
                m_bufPos = std::size_t(at - m_buffer);
                return true;
            }
        }
        if (dataEnd < m_bufEnd) {
            // The Ctrl-Z ends the file.
            m_bufPos = dataEnd;
            return true;
        }
        // Go on from the start of the last line that begins in the buffer: reading the line
        // that ends at the last CR (or the line in progress) carries over into the next fill.
        if (const void* lastCr = memrchr(from, Cr, end - from); lastCr != nullptr) {
            m_bufPos = std::size_t(static_cast<const uint8_t*>(lastCr) - m_buffer);
        }
        std::string_view passed;
        if (!ReadLineView(passed)) {
            return false;
        }
    }
}

bool TextFile::CopyPlainLinesTo(TextFile& target, char first) {
    if (!CheckInput()) {
        return false;
    }
    const auto other = uint8_t(first);
    for (;;) {
        if (const Waiting waiting = FillIfUsedUp(); waiting != Waiting::Bytes) {
            return waiting == Waiting::EndOfFile;
        }
        // A run of plain lines that lie whole in the buffer goes over in one write.
        const std::size_t dataEnd = DataEnd();
        std::size_t at = m_bufPos;
        while (at < dataEnd && m_buffer[at] != other) {
            const std::size_t limit = dataEnd - at > MaxLineLength ? at + MaxLineLength + 1 : dataEnd;
            const void* cr = std::memchr(m_buffer + at, Cr, limit - at);
            if (cr == nullptr) {
                break;
            }
            const std::size_t end = std::size_t(static_cast<const uint8_t*>(cr) - m_buffer);
            if (end + 1 >= m_bufEnd || m_buffer[end + 1] != Lf) {
                break;
            }
            at = end + 2;
        }
        if (at > m_bufPos) {
            const std::string_view run(reinterpret_cast<const char*>(m_buffer + m_bufPos),
                                       at - m_bufPos);
            m_bufPos = at;
            if (!target.Write(run)) {
                return false;
            }
        }
        if (m_bufPos < m_bufEnd) {
            return true;
        }
    }
}

bool TextFile::CopyBytesTo(TextFile& target, int32_t count) {
    if (!CheckInput()) {
        return false;
    }
    while (count > 0) {
        if (FillIfUsedUp() != Waiting::Bytes) {
            return false;
        }
        const std::size_t have = m_bufEnd - m_bufPos;
        const std::size_t take = std::size_t(count) < have ? std::size_t(count) : have;
        const std::string_view run(reinterpret_cast<const char*>(m_buffer + m_bufPos), take);
        m_bufPos += take;
        count -= int32_t(take);
        if (!target.Write(run)) {
            return false;
        }
    }
    return true;
}

bool TextFile::Write(std::string_view text) {
    if (m_mode != TextMode::Output) {
        Fail(DosErrNotOpenForOutput);
        return false;
    }
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (m_bufPos == m_bufSize && Flush() != 0) {
            return false;
        }
        const std::size_t room = m_bufSize - m_bufPos;
        const std::size_t take = text.size() - offset < room ? text.size() - offset : room;
        std::memcpy(m_buffer + m_bufPos, text.data() + offset, take);
        m_bufPos += take;
        offset += take;
    }
    return m_error == 0;
}

bool TextFile::WriteLine(std::string_view line) {
    return Write(line) && Write("\r\n");
}

bool SeekText(TextFile& file, int32_t position) {
    if (file.m_mode != TextMode::Input || position < 0) {
        return false;
    }
    const int64_t bufferStart = file.m_filePos - int64_t(file.m_bufEnd);
    if (position >= bufferStart && position < file.m_filePos) {
        file.m_bufPos = std::size_t(position - bufferStart);
        return true;
    }
    int64_t at = 0;
    const uint16_t code = DosSeek(file.m_handle, position, DosSeekFrom::Start, at);
    if (code != 0) {
        file.Fail(code);
        return false;
    }
    file.m_filePos = at;
    file.m_bufPos = file.m_bufEnd = 0;
    file.ForgetDataEnd();
    return true;
}

int32_t TextPosition(TextFile& file) {
    switch (file.m_mode) {
    case TextMode::Output:
        return int32_t(file.m_filePos + int64_t(file.m_bufPos));
    case TextMode::Input:
        return int32_t(file.m_filePos - int64_t(file.m_bufEnd - file.m_bufPos));
    default:
        return -1;
    }
}

int32_t TextSize(TextFile& file) {
    if (file.m_mode == TextMode::Closed) {
        return -1;
    }
    int64_t size = 0;
    const uint16_t code = DosFileSize(file.m_handle, size);
    if (code != 0) {
        file.Fail(code);
        return -1;
    }
    if (file.m_mode == TextMode::Output && file.m_filePos + int64_t(file.m_bufPos) > size) {
        size = file.m_filePos + int64_t(file.m_bufPos);
    }
    return int32_t(size);
}

uint16_t ReplaceFileDurably(const std::string& source, const std::string& target) {
    std::string hostSource;
    std::string hostTarget;
    uint16_t code = DosToHostPath(source, hostSource);
    if (code == 0) {
        code = DosToHostPath(target, hostTarget);
    }
    if (code != 0) {
        DosSetIoResult(code);
        return code;
    }
    // The new file keeps the permissions the old one had.
    struct stat old {};
    if (::stat(hostTarget.c_str(), &old) == 0) {
        ::chmod(hostSource.c_str(), old.st_mode & 07777);
    }
    if (!SyncHostPath(hostSource, false)) {
        DosSetIoResult(DosErrDiskWrite);
        return DosErrDiskWrite;
    }
    if (::rename(hostSource.c_str(), hostTarget.c_str()) != 0) {
        DosSetIoResult(DosErrAccessDenied);
        return DosErrAccessDenied;
    }
    // The rename itself survives a crash only once the directory is on disk.
    SyncHostPath(HostDirectory(hostTarget), true);
    return 0;
}
