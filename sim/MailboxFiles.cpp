/*
 * Reads and writes whole files, retrying interrupted calls, and splits file content into lines.
 * Mailbox messages are split into head and text lines, and "yyyy-mm-dd hh:mm" stamps are parsed. A
 * mailbox folder's .msg files are walked in sorted name order, each handed to a parser. Record
 * files are claimed by exclusive creation of the first free MSGnnnn.TXT, then filled through
 * RecordFolder. With an empty folder, every RecordFolder call succeeds without touching the disk.
 */
#include "sim/MailboxFiles.h"

#include "util/Strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads count decimal digits starting at at. Running past the end or meeting a non-digit gives
// false, with value only partly built.
bool Digits(const std::string& text, size_t at, size_t count, int& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// stat follows symbolic links, so a link to a regular file passes.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool ReadWholeFile(const std::string& path, size_t limit, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Fails as soon as the running total exceeds limit, so a file of exactly limit bytes is
        // read whole. On failure, bytes may hold a partial read.
        if (got < 0 || bytes.size() + static_cast<size_t>(got) > limit) {
            ::close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, int flags) {
    // The 0644 mode applies only when flags include O_CREAT. Store passes O_TRUNC alone, because
    // its file already exists.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as a failure, so the loop cannot spin.
        if (written <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(written);
    }
    // An error reported only by close also fails the write.
    return ::close(fd) == 0;
}

std::vector<std::string> SplitFileLines(const std::string& content) {
    std::vector<std::string> lines;
    size_t at = 0;
    // For example, "a\r\nb\n" gives ["a", "b"] and "a\n\nb" gives ["a", "", "b"]. A final LF adds
    // no empty last line, and empty content gives no lines.
    while (at < content.size()) {
        size_t end = content.find('\n', at);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string line = content.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::string TrimmedField(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

MailboxMessageLines SplitMailboxMessage(const std::string& content) {
    std::vector<std::string> lines = SplitFileLines(content);
    MailboxMessageLines parts;
    size_t at = 0;
    // The head ends at the first empty line, which belongs to neither part. A line of blanks is
    // not empty.
    for (; at < lines.size() && !lines[at].empty(); ++at) {
        parts.head.push_back(std::move(lines[at]));
    }
    if (at < lines.size()) {
        parts.text.assign(
            std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1),
            std::make_move_iterator(lines.end()));
    }
    return parts;
}

bool ParseMailboxStamp(const std::string& value, MailboxStamp& stamp) {
    MailboxStamp parsed;
    // Exactly 16 characters, with '-' at 4 and 7, a blank at 10 and ':' at 13, and digits in every
    // field. On failure, stamp is left untouched.
    if (value.size() != 16 || value[4] != '-' || value[7] != '-' || value[10] != ' ' ||
        value[13] != ':' || !Digits(value, 0, 4, parsed.year) || !Digits(value, 5, 2, parsed.month) ||
        !Digits(value, 8, 2, parsed.day) || !Digits(value, 11, 2, parsed.hour) ||
        !Digits(value, 14, 2, parsed.minute)) {
        return false;
    }
    stamp = parsed;
    return true;
}

bool ReadMailboxFolder(
    const std::string& dir, size_t limit,
    const std::function<bool(const std::string& name, const std::string& content,
                             std::string& error)>& parse,
    std::string& error) {
    DIR* folder = ::opendir(dir.c_str());
    if (folder == nullptr) {
        error = "cannot open mailbox " + dir;
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // A name must be longer than its ".msg" ending, so a file named just ".msg" is passed
        // over.
        if (name.size() > 4 && UpperText(name.substr(name.size() - 4)) == ".MSG") {
            names.push_back(name);
        }
    }
    ::closedir(folder);
    // Sorted by byte value, so upper-case names come before lower-case ones.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        // Directories and other non-regular entries with a .msg name are skipped without an error.
        if (!IsRegularFile(path)) {
            continue;
        }
        std::string content;
        if (!ReadWholeFile(path, limit, content)) {
            error = "cannot read " + path;
            return false;
        }
        // The parser's reason gets the file name in front of it.
        if (!parse(name, content, error)) {
            error = name + ": " + error;
            return false;
        }
    }
    return true;
}

std::string ClaimRecordFile(const std::string& dir) {
    // O_EXCL makes the test and the creation one step, so an existing file is never reused. Any
    // error but EEXIST gives up at once.
    for (int number = 1; number <= 9999; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "MSG%04d", number);
        const std::string path = dir + "/" + name + ".TXT";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) {
            return "";
        }
    }
    return "";
}

bool RecordFolder::Store(
    const std::function<bool(const std::string& base, std::string& content)>& fill,
    std::string& storedName) const {
    storedName.clear();
    if (m_dir.empty()) {
        return true;
    }
    // If fill or the write fails, the claimed file stays as created, and storedName stays empty.
    const std::string base = ClaimRecordFile(m_dir);
    if (base.empty()) {
        return false;
    }
    std::string content;
    if (!fill(base, content)) {
        return false;
    }
    storedName = base + ".TXT";
    return WriteWholeFile(m_dir + "/" + storedName, content, O_TRUNC);
}

bool RecordFolder::Write(const std::string& name, const std::string& bytes) const {
    if (m_dir.empty()) {
        return true;
    }
    return WriteWholeFile(m_dir + "/" + name, bytes, O_CREAT | O_TRUNC);
}

bool RecordFolder::AppendLine(const std::string& name, const std::string& line) const {
    if (m_dir.empty()) {
        return true;
    }
    // O_APPEND puts each line at the end, after what earlier calls wrote.
    return WriteWholeFile(m_dir + "/" + name, line + "\r\n", O_CREAT | O_APPEND);
}
