/*
 * Keeps an export record file. Open takes an exclusive flock on it for the object's lifetime,
 * reads the file whole, and loads into m_keys the keys of lines whose destination matches exactly.
 * Add appends one line and syncs it to disk before the key counts as delivered. The destructor
 * closes the descriptor, which releases the lock.
 */
#include "tools/folder/ExportRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

const char* const FirstLine = "corvid-folder export record 1\n";
// A key is exactly 32 lowercase hexadecimal characters; a line holding anything else in that place
// is not loaded.
constexpr std::size_t KeyLength = 32;

bool IsKey(std::string_view text) {
    return text.size() == KeyLength && text.find_first_not_of("0123456789abcdef") == text.npos;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t wrote = write(fd, data.data(), data.size());
        // Retries on EINTR and after partial writes; a write of zero bytes counts as failure so
        // the loop cannot spin.
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool ReadAll(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// A new file's name is on disk only once its directory is.
void SyncDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

ExportRecord::~ExportRecord() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

ExportRecord::OpenResult ExportRecord::Open(const std::string& path, const std::string& destination,
                                            std::string& error) {
    m_path = path;
    m_destination = destination;
    // O_APPEND puts every later Add at the end of the file, whatever the reads before it did; 0600
    // applies only when the file is created.
    m_fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // The lock is held for the whole run: a second run waits, then reads what the first did.
    if (m_fd < 0 || flock(m_fd, LOCK_EX) != 0) {
        error = path + ": " + std::strerror(errno);
        return OpenResult::CannotMake;
    }
    std::string text;
    if (!ReadAll(m_fd, text)) {
        error = path + ": " + std::strerror(errno);
        return OpenResult::ReadFailed;
    }
    // A first line cut short by a crash came before any message went.
    if (text.size() < std::strlen(FirstLine) && std::string_view(FirstLine).rfind(text, 0) == 0) {
        if (ftruncate(m_fd, 0) != 0) {
            error = path + ": " + std::strerror(errno);
            return OpenResult::ReadFailed;
        }
        text.clear();
    }
    if (text.empty()) {
        // The first line and the directory entry are synced, so a newly made record survives a
        // crash before any key is added.
        if (!WriteAll(m_fd, FirstLine) || fsync(m_fd) != 0) {
            error = path + ": " + std::strerror(errno);
            return OpenResult::CannotMake;
        }
        SyncDirectoryOf(path);
        return OpenResult::Opened;
    }
    if (text.rfind(FirstLine, 0) != 0) {
        error = path + " is not a record of exported messages";
        return OpenResult::NotARecord;
    }
    std::size_t start = std::strlen(FirstLine);
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break; // cut short by a crash: its message was the one in hand
        }
        const std::string_view line = std::string_view(text).substr(start, end - start);
        // A line counts only as a key, one blank and exactly this destination; lines for other
        // destinations stay in the file but are not loaded, so one record serves several
        // destinations.
        if (line.size() > KeyLength && IsKey(line.substr(0, KeyLength)) && line[KeyLength] == ' ' &&
            line.substr(KeyLength + 1) == destination) {
            m_keys.emplace(line.substr(0, KeyLength));
        }
        start = end + 1;
    }
    // text is not empty here, since it starts with FirstLine; when its last line was cut short,
    // the next Add first writes a line end to close it.
    m_endsInLineEnd = text.back() == '\n';
    return OpenResult::Opened;
}

bool ExportRecord::Add(const std::string& key, std::string& error) {
    // For example, with the last line complete this appends "<32-hex key>
    // /home/u/mail/out.mbox\n"; otherwise a "\n" comes before it.
    const std::string line = (m_endsInLineEnd ? "" : "\n") + key + " " + m_destination + "\n";
    if (!WriteAll(m_fd, line) || fdatasync(m_fd) != 0) {
        error = m_path + ": " + std::strerror(errno);
        return false;
    }
    m_endsInLineEnd = true;
    // The key joins m_keys only once its line is on disk, so Has never reports a delivery that was
    // not recorded.
    m_keys.insert(key);
    return true;
}
