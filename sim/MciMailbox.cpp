#include "sim/MciMailbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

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

bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int MonthLength(int month, int year) {
    static const int Lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : Lengths[month - 1];
}

// 0 = Sunday.
int DayOfWeek(int year, int month, int day) {
    static const int Offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) {
        --year;
    }
    return (year + year / 4 - year / 100 + year / 400 + Offsets[month - 1] + day) % 7;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value after "KEY:" when the line has that key (any case), else false.
bool KeyValue(const std::string& line, const char* key, std::string& value) {
    const std::string head = std::string(key) + ":";
    if (line.size() < head.size() || Upper(line.substr(0, head.size())) != head) {
        return false;
    }
    value = Trimmed(line.substr(head.size()));
    return true;
}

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

std::string MciServiceDateLine(const std::string& value) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (value.size() != 16 || value[4] != '-' || value[7] != '-' || value[10] != ' ' ||
        value[13] != ':' || !Digits(value, 0, 4, year) || !Digits(value, 5, 2, month) ||
        !Digits(value, 8, 2, day) || !Digits(value, 11, 2, hour) || !Digits(value, 14, 2, minute)) {
        return "";
    }
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > MonthLength(month, year) ||
        hour > 23 || minute > 59) {
        return "";
    }
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char line[64];
    std::snprintf(line, sizeof line, "DATE:    %s, %s %02d, %04d %02d:%02d %s",
                  DayNames[DayOfWeek(year, month, day)], MonthNames[month - 1], day, year, hour12,
                  minute, hour < 12 ? "AM" : "PM");
    return line;
}

bool MciReadFile(const std::string& path, std::string& bytes) {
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
        if (got < 0 || bytes.size() + static_cast<size_t>(got) > MciMaxFileBytes) {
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

bool ParseMailboxMessage(const std::string& content, const std::string& dir, MciMessage& message,
                         std::string& error) {
    const std::vector<std::string> lines = SplitLines(content);
    size_t at = 0;
    for (; at < lines.size() && !lines[at].empty(); ++at) {
        const std::string& line = lines[at];
        std::string value;
        if (KeyValue(line, "ATTACH", value)) {
            const size_t bar = value.find('|');
            MciAttachment attachment;
            std::string path = Trimmed(value.substr(0, bar));
            const size_t slash = path.find_last_of('/');
            attachment.name = bar == std::string::npos
                                  ? (slash == std::string::npos ? path : path.substr(slash + 1))
                                  : Trimmed(value.substr(bar + 1));
            if (!path.empty() && path[0] != '/') {
                path = dir + "/" + path;
            }
            if (path.empty() || !MciReadFile(path, attachment.bytes)) {
                error = "cannot read attachment " + path;
                return false;
            }
            message.attachments.push_back(attachment);
            continue;
        }
        if (KeyValue(line, "DATE", value) && !MciServiceDateLine(value).empty()) {
            message.envelope.push_back(MciServiceDateLine(value));
            continue;
        }
        message.envelope.push_back(line);
    }
    if (at < lines.size()) {
        message.text.assign(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1, lines.end());
    }
    return true;
}

bool LoadMailbox(const std::string& dir, std::vector<MciMessage>& messages, std::string& error) {
    DIR* folder = ::opendir(dir.c_str());
    if (folder == nullptr) {
        error = "cannot open mailbox " + dir;
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && Upper(name.substr(name.size() - 4)) == ".MSG") {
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
        if (!MciReadFile(path, content)) {
            error = "cannot read " + path;
            return false;
        }
        MciMessage message;
        message.file = name;
        if (!ParseMailboxMessage(content, dir, message, error)) {
            error = name + ": " + error;
            return false;
        }
        messages.push_back(message);
    }
    return true;
}

std::string MciSafeName(const std::string& announced) {
    const size_t cut = announced.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? announced : announced.substr(cut + 1);
    for (char& c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) {
            c = '_';
        }
    }
    if (name.size() > 64) {
        name.resize(64);
    }
    if (name.empty() || name == "." || name == "..") {
        name = "UNNAMED";
    }
    return name;
}

bool MciRecorder::Record(const MciMessage& message, std::string& storedName) {
    storedName.clear();
    if (m_dir.empty()) {
        return true;
    }
    // Claim a fresh number first, so that nothing already there is overwritten.
    std::string base;
    int number = 1;
    for (; number <= 9999; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "MSG%04d", number);
        const std::string path = m_dir + "/" + name + ".TXT";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            base = name;
            break;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    if (base.empty()) {
        return false;
    }
    std::string content;
    for (const std::string& line : message.envelope) {
        content += line + "\r\n";
    }
    for (size_t k = 0; k < message.attachments.size(); ++k) {
        const MciAttachment& attachment = message.attachments[k];
        const std::string file =
            base + "-" + std::to_string(k + 1) + "-" + MciSafeName(attachment.name);
        if (!WriteWhole(m_dir + "/" + file, attachment.bytes, O_CREAT | O_TRUNC)) {
            return false;
        }
        content += "ATTACH: " + file + "|" + attachment.name + "\r\n";
    }
    content += "\r\n";
    for (const std::string& line : message.text) {
        content += line + "\r\n";
    }
    storedName = base + ".TXT";
    return WriteWhole(m_dir + "/" + storedName, content, O_TRUNC);
}

bool MciRecorder::NoteDelivered(const std::string& mailboxFile) {
    if (m_dir.empty()) {
        return true;
    }
    return WriteWhole(m_dir + "/DELIVERED.LST", mailboxFile + "\r\n", O_CREAT | O_APPEND);
}
