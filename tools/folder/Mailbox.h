#pragma once
// The two mailbox layouts mail clients open: an mbox file in the mboxrd form (records started
// by a "From " line; a body line made of '>'s and "From " gets one more '>'), and a Maildir
// (tmp/, new/, cur/; one file per message, moved into place in one step).
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// "From SENDER Mon Jul 19 22:05:00 1993": the separator line of a record, in UTC. A blank or
// control character in SENDER becomes '_', so the line stays one line of three parts.
std::string MboxFromLine(const std::string& sender, std::time_t when);
// One record: the separator line, the message with its lines quoted, a line end after the
// last line and the empty line that ends the record.
std::string MboxRecord(const std::string& fromLine, std::string_view message);
// The messages of an mbox file, each without its separator line and with one level of
// quoting taken off. Text before the first separator line is no message and is skipped.
std::vector<std::string> SplitMbox(std::string_view file);

// An mbox file held open under its exclusive lock for a run of appends, as mail readers lock
// one when they write it.
class MboxFile {
  public:
    MboxFile() = default;
    MboxFile(const MboxFile&) = delete;
    MboxFile& operator=(const MboxFile&) = delete;
    ~MboxFile();

    // Opens or makes the file and waits for its lock.
    bool Open(const std::string& path, std::string& error);
    // Appends whole records, on disk when it returns. They start on a line of their own after
    // an empty line, whatever the file ended with, so no record runs into the one before. A
    // failed append is cut off again, leaving the file as it was.
    bool Append(std::string_view records, std::string& error);

  private:
    int m_fd = -1;
    std::string m_path;
};

// Makes DIR and its tmp, new and cur folders where missing.
bool MakeMaildir(const std::string& directory, std::string& error);
// Writes one message under a fresh name into tmp/, makes it durable and moves it into new/,
// durably too,
// or into cur/ with the info flags (Maildir letters in order, such as "RS") once it was
// read; the message's file name in fileName.
bool DeliverToMaildir(const std::string& directory, std::string_view message, bool seen,
                      const std::string& flags, std::string& fileName, std::string& error);
