#include "tools/folder/Mailbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// True for a line that is zero or more '>' followed by "From ".
bool IsQuotedFromLine(std::string_view line) {
    const std::size_t start = line.find_first_not_of('>');
    return start != std::string_view::npos && line.substr(start, 5) == "From ";
}

// Calls each(line) for every line of the text, without its LF.
template <typename Each> void ForEachLine(std::string_view text, Each each) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        each(text.substr(start, end - start));
        start = end + 1;
    }
}

bool MakeFolder(const std::string& path, std::string& error) {
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return true;
        }
        errno = ENOTDIR;
    }
    error = path + ": " + std::strerror(errno);
    return false;
}

// time.MusecPpidQseq.host: unique for this host, as the Maildir convention asks.
std::string UniqueName() {
    static unsigned sequence = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(now - seconds);
    char host[256] = "localhost";
    gethostname(host, sizeof host - 1);
    std::string hostName;
    for (const char* c = host; *c != '\0'; ++c) {
        // '/' and ':' cannot stand in the name; the convention writes them as octal escapes.
        hostName += *c == '/' ? "\\057" : *c == ':' ? "\\072" : std::string(1, *c);
    }
    return std::to_string(seconds.count()) + ".M" + std::to_string(micro.count()) + "P" +
           std::to_string(getpid()) + "Q" + std::to_string(++sequence) + "." + hostName;
}

bool WriteAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = write(fd, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A rename is on disk only once the directory that holds the new name is.
bool SyncDirectory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

bool WriteDurably(const std::string& path, std::string_view data, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!WriteAll(fd, data)) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        unlink(path.c_str());
        return false;
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        error = path + ": " + std::strerror(errno);
        unlink(path.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string MboxFromLine(const std::string& sender, std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char date[64];
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &parts);
    std::string name = sender.empty() ? std::string("MAILER-DAEMON") : sender;
    for (char& c : name) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') {
            c = '_';
        }
    }
    return "From " + name + " " + date;
}

std::string MboxRecord(const std::string& fromLine, std::string_view message) {
    std::string record = fromLine + "\n";
    record.reserve(record.size() + message.size() + message.size() / 64 + 2);
    ForEachLine(message, [&](std::string_view line) {
        if (IsQuotedFromLine(line)) {
            record += '>';
        }
        record += line;
        record += '\n';
    });
    record += '\n';
    return record;
}

std::vector<std::string> SplitMbox(std::string_view file) {
    std::vector<std::string> messages;
    bool inMessage = false;
    ForEachLine(file, [&](std::string_view line) {
        if (line.substr(0, 5) == "From ") {
            messages.emplace_back();
            inMessage = true;
            return;
        }
        if (!inMessage) {
            return;
        }
        if (IsQuotedFromLine(line)) {
            line.remove_prefix(1);
        }
        messages.back() += line;
        messages.back() += '\n';
    });
    // The empty line before a separator ends the record; it is not the message's.
    for (std::string& message : messages) {
        if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\n\n") == 0) {
            message.pop_back();
        }
    }
    return messages;
}

MboxFile::~MboxFile() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool MboxFile::Open(const std::string& path, std::string& error) {
    m_path = path;
    m_fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0 || flock(m_fd, LOCK_EX) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool MboxFile::Append(std::string_view records, std::string& error) {
    struct stat info {};
    if (fstat(m_fd, &info) != 0) {
        error = m_path + ": " + std::strerror(errno);
        return false;
    }
    // The empty line mboxrd puts before each separator line, and the line end a file
    // written by another program may lack.
    std::string start;
    char tail[2] = {'\n', '\n'};
    const off_t size = info.st_size;
    if (size > 0) {
        const off_t from = size >= 2 ? size - 2 : 0;
        const std::size_t want = static_cast<std::size_t>(size - from);
        if (pread(m_fd, tail + 2 - want, want, from) != static_cast<ssize_t>(want)) {
            error = m_path + ": cannot read its end";
            return false;
        }
        start = tail[1] != '\n' ? "\n\n" : tail[0] != '\n' ? "\n" : "";
    }
    if (!WriteAll(m_fd, start) || !WriteAll(m_fd, records) || fsync(m_fd) != 0) {
        error = m_path + ": " + std::strerror(errno);
        if (ftruncate(m_fd, size) == 0) {
            fsync(m_fd);
        }
        return false;
    }
    return true;
}

bool MakeMaildir(const std::string& directory, std::string& error) {
    for (const char* part : {"", "/tmp", "/new", "/cur"}) {
        if (!MakeFolder(directory + part, error)) {
            return false;
        }
    }
    return true;
}

bool DeliverToMaildir(const std::string& directory, std::string_view message, bool seen,
                      const std::string& flags, std::string& fileName, std::string& error) {
    const std::string name = UniqueName();
    const std::string temporary = directory + "/tmp/" + name;
    if (!WriteDurably(temporary, message, error)) {
        return false;
    }
    fileName = seen ? directory + "/cur/" + name + ":2," + flags : directory + "/new/" + name;
    if (rename(temporary.c_str(), fileName.c_str()) != 0) {
        error = fileName + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    if (!SyncDirectory(directory + (seen ? "/cur" : "/new"))) {
        error = fileName + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
