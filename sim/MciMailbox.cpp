/*
 * Turns mailbox files into the messages the simulator delivers, and writes the messages it
 * receives to the record folder. LoadMailbox hands each file's content to ParseMailboxMessage.
 * That function sorts the head lines into attachments, which are read from disk at once, rewritten
 * DATE lines, and envelope lines kept as written. MciRecorder::Record works the other way: it
 * builds the text file inside a callback that RecordFolder::Store runs with the base name it
 * chose, writing the attachment files first.
 */
#include "sim/MciMailbox.h"

#include "sim/MailboxFiles.h"
#include "sim/SafeFileName.h"
#include "util/Strings.h"

#include <cstdio>
#include <fcntl.h>

namespace {

// DayOfWeek returns its result as an index into this table, so Sunday must stay first.
const char* const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int MonthLength(int month, int year) {
    static const int Lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is 1-based here, and the caller checks 1..12 before this lookup, since any other
    // value would index outside the table.
    return month == 2 && LeapYear(year) ? 29 : Lengths[month - 1];
}

// 0 = Sunday.
int DayOfWeek(int year, int month, int day) {
    static const int Offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) {
        --year;
    }
    // For 2024-03-01: 2024 + 506 - 20 + 5 + Offsets[2] (2) + 1 = 2518, and 2518 % 7 = 5, a Friday.
    // January and February are counted as months of the year before, which is why year is lowered
    // first.
    return (year + year / 4 - year / 100 + year / 400 + Offsets[month - 1] + day) % 7;
}

// The value after "KEY:" when the line has that key (any case), else false.
bool KeyValue(const std::string& line, const char* key, std::string& value) {
    const std::string head = std::string(key) + ":";
    // Only the line's prefix is converted to upper case, so the key passed in must already be
    // upper case; the size check keeps substr inside the line.
    if (line.size() < head.size() || UpperText(line.substr(0, head.size())) != head) {
        return false;
    }
    value = TrimmedField(line.substr(head.size()));
    return true;
}

} // namespace

std::string MciServiceDateLine(const std::string& value) {
    MailboxStamp stamp;
    if (!ParseMailboxStamp(value, stamp)) {
        return "";
    }
    const auto [year, month, day, hour, minute] = stamp;
    // Parsing alone does not bound the fields. The ranges, including leap days through
    // MonthLength, are checked here before DayOfWeek and the month tables are indexed.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > MonthLength(month, year) ||
        hour > 23 || minute > 59) {
        return "";
    }
    // Hour 0 gives 12 AM, 12 gives 12 PM and 13:05 gives 01:05 PM.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char line[64];
    std::snprintf(line, sizeof line, "DATE:    %s, %s %02d, %04d %02d:%02d %s",
                  DayNames[DayOfWeek(year, month, day)], MonthAbbreviations[month - 1], day, year,
                  hour12, minute, hour < 12 ? "AM" : "PM");
    return line;
}

bool MciReadFile(const std::string& path, std::string& bytes) {
    return ReadWholeFile(path, MciMaxFileBytes, bytes);
}

bool ParseMailboxMessage(const std::string& content, const std::string& dir, MciMessage& message,
                         std::string& error) {
    MailboxMessageLines parts = SplitMailboxMessage(content);
    for (const std::string& line : parts.head) {
        std::string value;
        if (KeyValue(line, "ATTACH", value)) {
            const size_t bar = value.find('|');
            MciAttachment attachment;
            std::string path = TrimmedField(value.substr(0, bar));
            const size_t slash = path.find_last_of('/');
            // Without a bar, the name is the last part of PATH as written, taken before the
            // mailbox folder is prefixed, so "docs/a.pdf" is announced as "a.pdf". With a bar, the
            // name is the trimmed text after it.
            attachment.name = bar == std::string::npos
                                  ? (slash == std::string::npos ? path : path.substr(slash + 1))
                                  : TrimmedField(value.substr(bar + 1));
            if (!path.empty() && path[0] != '/') {
                path = dir + "/" + path;
            }
            // An empty path, or a file that cannot be read or is larger than MciMaxFileBytes,
            // fails the whole message with this reason.
            if (path.empty() || !MciReadFile(path, attachment.bytes)) {
                error = "cannot read attachment " + path;
                return false;
            }
            // ATTACH lines are consumed here and never go out as envelope lines.
            message.attachments.push_back(attachment);
            continue;
        }
        // A DATE value that is not a valid "yyyy-mm-dd hh:mm" falls through and is kept as
        // written.
        if (KeyValue(line, "DATE", value) && !MciServiceDateLine(value).empty()) {
            message.envelope.push_back(MciServiceDateLine(value));
            continue;
        }
        message.envelope.push_back(line);
    }
    message.text = std::move(parts.text);
    return true;
}

bool LoadMailbox(const std::string& dir, std::vector<MciMessage>& messages, std::string& error) {
    const auto parse = [&](const std::string& content, MciMessage& message, std::string& why) {
        return ParseMailboxMessage(content, dir, message, why);
    };
    return ReadMailboxMessages(dir, MciMaxFileBytes, parse, messages, error);
}

std::string MciSafeName(const std::string& announced) {
    return SafeFileName(announced, NameCharacters::Plain);
}

bool MciRecorder::Record(const MciMessage& message, std::string& storedName) {
    // base is the name Store chose for the text file; attachment k, counted from 1, becomes
    // base-k-NAME.
    const auto fill = [&](const std::string& base, std::string& content) {
        for (const std::string& line : message.envelope) {
            content += line + "\r\n";
        }
        for (size_t k = 0; k < message.attachments.size(); ++k) {
            const MciAttachment& attachment = message.attachments[k];
            const std::string file =
                base + "-" + std::to_string(k + 1) + "-" + MciSafeName(attachment.name);
            // A failed attachment write makes the callback return false, so Record fails.
            if (!m_folder.Write(file, attachment.bytes)) {
                return false;
            }
            content += "ATTACH: " + file + "|" + attachment.name + "\r\n";
        }
        content += "\r\n";
        for (const std::string& line : message.text) {
            content += line + "\r\n";
        }
        return true;
    };
    return m_folder.Store(fill, storedName);
}

bool MciRecorder::NoteDelivered(const std::string& mailboxFile) {
    return m_folder.AppendLine("DELIVERED.LST", mailboxFile);
}
