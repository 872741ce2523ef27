#include "sim/CisMailbox.h"

#include "sim/MailboxFiles.h"
#include "util/Strings.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr size_t CisMaxFileBytes = 64u << 20;
// The service shows every time in its own zone.
const char Zone[] = "EDT";

// "yyyy-mm-dd hh:mm".
bool ParseStamp(const std::string& value, CisStamp& stamp) {
    MailboxStamp parsed;
    if (!ParseMailboxStamp(value, parsed) || parsed.month < 1 || parsed.month > 12 ||
        parsed.day < 1 || parsed.day > 31 || parsed.hour > 23 || parsed.minute > 59) {
        return false;
    }
    stamp = {parsed.year, parsed.month, parsed.day, parsed.hour, parsed.minute};
    return true;
}

} // namespace

std::string CisDateText(const CisStamp& stamp) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%s-%02d", stamp.day % 100,
                  MonthAbbreviations[(stamp.month - 1) % 12], stamp.year % 100);
    return text;
}

std::string CisTimeText(const CisStamp& stamp) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", stamp.hour % 100, stamp.minute % 100);
    return text;
}

bool CisReadFile(const std::string& path, std::string& bytes) {
    return ReadWholeFile(path, CisMaxFileBytes, bytes);
}

bool CisWriteFile(const std::string& path, const std::string& bytes) {
    return WriteWholeFile(path, bytes, O_CREAT | O_TRUNC);
}

bool ParseCisMessage(const std::string& content, const std::string& dir, const CisStamp& now,
                     CisMessage& message, std::string& error) {
    MailboxMessageLines parts = SplitMailboxMessage(content);
    message.sent = now;
    for (const std::string& line : parts.head) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = "not a header line: " + line;
            return false;
        }
        const std::string key = UpperText(TrimmedField(line.substr(0, colon)));
        const std::string value = TrimmedField(line.substr(colon + 1));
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
    } else {
        message.text = std::move(parts.text);
    }
    return true;
}

bool LoadCisMailbox(const std::string& dir, const CisStamp& now, std::vector<CisMessage>& messages,
                    std::string& error) {
    const auto parse = [&](const std::string& content, CisMessage& message, std::string& why) {
        return ParseCisMessage(content, dir, now, message, why);
    };
    return ReadMailboxMessages(dir, CisMaxFileBytes, parse, messages, error);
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
    const auto fill = [&](const std::string&, std::string& content) {
        for (const auto& [key, value] : fields) {
            content += key + ": " + value + "\r\n";
        }
        content += "\r\n" + bytes;
        return true;
    };
    return m_folder.Store(fill, storedName);
}

bool CisRecorder::NoteDeleted(const std::string& mailboxFile) {
    return m_folder.AppendLine("DELETED.LST", mailboxFile);
}

bool CisRecorder::NoteEvent(const std::string& line) {
    return m_folder.AppendLine("SESSION.LOG", line);
}
