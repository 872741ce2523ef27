#include "tools/folder/Mailbox.h"

#include <fcntl.h>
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

bool WriteDurably(const std::string& path, std::string_view data, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t wrote = write(fd, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            error = path + ": " + std::strerror(errno);
            close(fd);
            unlink(path.c_str());
            return false;
        }
        done += static_cast<std::size_t>(wrote);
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
    return "From " + (sender.empty() ? std::string("MAILER-DAEMON") : sender) + " " + date;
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
    return true;
}
