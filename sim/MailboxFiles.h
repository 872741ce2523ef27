#pragma once
// What the simulators' mailbox and record folders share: whole files read and written, the
// mailbox's message files taken in name order, its lines and dates, and numbered record files.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Reads a whole file of at most limit bytes.
bool ReadWholeFile(const std::string& path, size_t limit, std::string& bytes);
// Writes all of bytes; flags are open(2)'s beside O_WRONLY (O_CREAT | O_TRUNC, O_APPEND, ...).
bool WriteWholeFile(const std::string& path, const std::string& bytes, int flags);

// The lines of a file's content, LF or CR LF ended (the last one may lack its end).
std::vector<std::string> SplitFileLines(const std::string& content);
// Without leading and trailing blanks and tabs.
std::string TrimmedField(const std::string& text);

// A mailbox message file: its head lines up to the first empty line, and the lines after it
// (none when no empty line ends the head).
struct MailboxMessageLines {
    std::vector<std::string> head;
    std::vector<std::string> text;
};
MailboxMessageLines SplitMailboxMessage(const std::string& content);

// "Jan" to "Dec", from index 0.
inline constexpr const char* MonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct MailboxStamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};
// The digits of "yyyy-mm-dd hh:mm"; the ranges are the caller's to check.
bool ParseMailboxStamp(const std::string& value, MailboxStamp& stamp);

// Every regular file of the folder whose name ends in ".msg" (any case), in name order, read
// (at most limit bytes each) and handed to parse with its name. False with the reason at the
// first that cannot be read or parsed.
bool ReadMailboxFolder(
    const std::string& dir, size_t limit,
    const std::function<bool(const std::string& name, const std::string& content,
                             std::string& error)>& parse,
    std::string& error);

// ReadMailboxFolder into messages: each is named by its file and filled by
// parse(content, message, error).
template <typename Message, typename Parse>
bool ReadMailboxMessages(const std::string& dir, size_t limit, Parse parse,
                         std::vector<Message>& messages, std::string& error) {
    return ReadMailboxFolder(
        dir, limit,
        [&](const std::string& name, const std::string& content, std::string& why) {
            Message message;
            message.file = name;
            if (!parse(content, message, why)) {
                return false;
            }
            messages.push_back(std::move(message));
            return true;
        },
        error);
}

// Creates dir/MSGnnnn.TXT, nnnn the first number from 0001 whose file does not exist yet, so that
// nothing already there is overwritten; "MSGnnnn", or empty when none could be made.
std::string ClaimRecordFile(const std::string& dir);

// The folder a simulator records what it receives in. An empty folder records nothing, and
// every call succeeds.
class RecordFolder {
  public:
    explicit RecordFolder(std::string dir) : m_dir(std::move(dir)) {}
    // Claims the next MSGnnnn.TXT and writes into it what fill puts in content; fill gets the
    // claimed "MSGnnnn" to name files stored beside it, and fails the record by returning
    // false. storedName receives "MSGnnnn.TXT" (empty when nothing was claimed).
    bool Store(const std::function<bool(const std::string& base, std::string& content)>& fill,
               std::string& storedName) const;
    // Writes a whole file of the folder, for the files stored beside a record.
    bool Write(const std::string& name, const std::string& bytes) const;
    // Appends the line and CR LF to the named file, creating it.
    bool AppendLine(const std::string& name, const std::string& line) const;

  private:
    std::string m_dir;
};
