#include "sim/CisMailbox.h"
#include "sim/CisText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t CisMaxFileBytes = 64u << 20;
const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The service shows every time in its own zone.
const char Zone[] = "EDT";

std::vector<std::string> SplitLines(const std::string& content) {
    std::vector<std::string> lines;
    size_t at = 0;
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

// "yyyy-mm-dd hh:mm".
bool ParseStamp(const std::string& value, CisStamp& stamp) {
    CisStamp parsed;
    if (value.size() != 16 || value[4] != '-' || value[7] != '-' || value[10] != ' ' ||
        value[13] != ':' || !Digits(value, 0, 4, parsed.year) || !Digits(value, 5, 2, parsed.month) ||
        !Digits(value, 8, 2, parsed.day) || !Digits(value, 11, 2, parsed.hour) ||
        !Digits(value, 14, 2, parsed.minute)) {
        return false;
    }
    if (parsed.month < 1 || parsed.month > 12 || parsed.day < 1 || parsed.day > 31 ||
        parsed.hour > 23 || parsed.minute > 59) {
        return false;
    }
    stamp = parsed;
    return true;
}

bool WriteWhole(const std::string& path, const std::string& bytes, int flags) {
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
        if (written <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return ::close(fd) == 0;
}

} // namespace

std::string CisDateText(const CisStamp& stamp) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%s-%02d", stamp.day % 100,
                  MonthNames[(stamp.month - 1) % 12], stamp.year % 100);
    return text;
}

std::string CisTimeText(const CisStamp& stamp) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", stamp.hour % 100, stamp.minute % 100);
    return text;
}

bool CisReadFile(const std::string& path, std::string& bytes) {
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
        if (got < 0 || bytes.size() + static_cast<size_t>(got) > CisMaxFileBytes) {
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

bool CisWriteFile(const std::string& path, const std::string& bytes) {
    return WriteWhole(path, bytes, O_CREAT | O_TRUNC);
}

bool ParseCisMessage(const std::string& content, const std::string& dir, const CisStamp& now,
                     CisMessage& message, std::string& error) {
    const std::vector<std::string> lines = SplitLines(content);
    message.sent = now;
    size_t at = 0;
    for (; at < lines.size() && !lines[at].empty(); ++at) {
        const std::string& line = lines[at];
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = "not a header line: " + line;
            return false;
        }
        const std::string key = CisUpper(CisTrimmed(line.substr(0, colon)));
        const std::string value = CisTrimmed(line.substr(colon + 1));
        if (key == "FROM") {
            message.from = value;
        } else if (key == "ID") {
            message.id = value;
        } else if (key == "SUBJECT") {
            message.subject = value;
        } else if (key == "DATE") {
            if (!ParseStamp(value, message.sent)) {
                error = "DATE is not yyyy-mm-dd hh:mm: " + value;
                return false;
            }
        } else if (key == "BINARY") {
            message.binaryPath = value.empty() || value[0] == '/' ? value : dir + "/" + value;
            struct stat info {};
            if (value.empty() || ::stat(message.binaryPath.c_str(), &info) != 0 ||
                !S_ISREG(info.st_mode)) {
                error = "cannot read binary file " + message.binaryPath;
                return false;
            }
            message.binarySize = static_cast<uint64_t>(info.st_size);
        } else {
            error = "unknown key " + key;
            return false;
        }
    }
    if (message.from.empty() || message.id.empty()) {
        error = "FROM and ID are required";
        return false;
    }
    if (message.Binary()) {
        if (message.subject.empty()) {
            const size_t slash = message.binaryPath.find_last_of('/');
            message.subject = message.binaryPath.substr(slash + 1);
        }
    } else if (at < lines.size()) {
        message.text.assign(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1, lines.end());
    }
    return true;
}

bool LoadCisMailbox(const std::string& dir, const CisStamp& now, std::vector<CisMessage>& messages,
                    std::string& error) {
    DIR* folder = ::opendir(dir.c_str());
    if (folder == nullptr) {
        error = "cannot open mailbox " + dir;
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && CisUpper(name.substr(name.size() - 4)) == ".MSG") {
            names.push_back(name);
        }
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        std::string content;
        if (!CisReadFile(path, content)) {
            error = "cannot read " + path;
            return false;
        }
        CisMessage message;
        message.file = name;
        if (!ParseCisMessage(content, dir, now, message, error)) {
            error = name + ": " + error;
            return false;
        }
        messages.push_back(message);
    }
    return true;
}

std::string CisTextBytes(const CisMessage& message) {
    std::string bytes;
    for (const std::string& line : message.text) {
        bytes += line + "\r\n";
    }
    return bytes;
}

std::pair<std::string, std::string> CisListingLines(unsigned number, const CisMessage& message) {
    char head[8];
    std::snprintf(head, sizeof head, "%3u ", number % 1000);
    const uint64_t length = message.Binary() ? message.binarySize : CisTextBytes(message).size();
    std::string second = CisDateText(message.sent) + " " + CisTimeText(message.sent) + " " + Zone +
                         " " + message.id + " LENGTH " + std::to_string(length);
    if (message.Binary()) {
        second += " * BINARY *";
    }
    return {head + message.from + "/" + message.subject, second};
}

std::string CisDownloadText(const std::vector<const CisMessage*>& messages) {
    std::string file;
    for (const CisMessage* message : messages) {
        file += "Date:  " + CisDateText(message->sent) + " " + CisTimeText(message->sent) + " " +
                Zone + "\r\n";
        file += "From:  " + message->from + " [" + message->id + "]\r\n";
        file += "Subj:  " + message->subject + "\r\n";
        file += CisTextBytes(*message);
        file += "<<>>\r\n";
    }
    return file;
}

bool CisRecorder::Record(const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::string& bytes, std::string& storedName) {
    storedName.clear();
    if (m_dir.empty()) {
        return true;
    }
    // Claim a fresh number first, so that nothing already there is overwritten.
    for (int number = 1; number <= 9999; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "MSG%04d.TXT", number);
        const std::string path = m_dir + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno != EEXIST) {
                return false;
            }
            continue;
        }
        ::close(fd);
        std::string content;
        for (const auto& [key, value] : fields) {
            content += key + ": " + value + "\r\n";
        }
        content += "\r\n" + bytes;
        storedName = name;
        return WriteWhole(path, content, O_TRUNC);
    }
    return false;
}

bool CisRecorder::Append(const std::string& name, const std::string& line) {
    if (m_dir.empty()) {
        return true;
    }
    return WriteWhole(m_dir + "/" + name, line + "\r\n", O_CREAT | O_APPEND);
}

bool CisRecorder::NoteDeleted(const std::string& mailboxFile) {
    return Append("DELETED.LST", mailboxFile);
}

bool CisRecorder::NoteEvent(const std::string& line) {
    return Append("SESSION.LOG", line);
}
