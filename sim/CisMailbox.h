#pragma once
// The CompuServe simulator's mail: the mailbox folder it offers, the layouts it shows that mail
// in, and the record folder it writes what it receives into.
//
// A mailbox message is a file whose name ends in ".msg" (any case), taken in name order: header
// lines "KEY: value", one empty line, then the text lines (LF or CR LF ends). Keys, any case:
//   FROM: name           the sender's name (required)
//   ID: 70001,2          the sender's user id (required)
//   SUBJECT: text        the subject; for a binary message, the file's name by default
//   DATE: yyyy-mm-dd hh:mm  when it was sent (default: when the mailbox was read)
//   BINARY: PATH         makes it a binary message carrying that file (taken from the mailbox
//                        folder unless absolute); its text lines are not used
//
// A record folder holds MSGnnnn.TXT (nnnn from 0001, never overwriting) for every message or
// file the service accepted: "KEY: value" lines telling how it came and what its dialogue was
// answered, one empty line, then the uploaded file byte for byte. DELETED.LST names the mailbox
// files deleted, SESSION.LOG has one line per event of the session, in order.
#include "sim/MailboxFiles.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CisStamp {
    int year = 1993;
    int month = 1; // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
};

struct CisMessage {
    std::string file; // mailbox file name
    std::string from;
    std::string id;
    std::string subject;
    CisStamp sent;
    std::vector<std::string> text; // text mail
    std::string binaryPath;        // a binary message's file; empty for text mail
    uint64_t binarySize = 0;
    bool deleted = false;

    bool Binary() const { return !binaryPath.empty(); }
};

// "30-Jul-93".
std::string CisDateText(const CisStamp& stamp);
// "14:05".
std::string CisTimeText(const CisStamp& stamp);

// Parses one mailbox file; now fills a missing date; paths are taken from dir. False with a
// reason.
bool ParseCisMessage(const std::string& content, const std::string& dir, const CisStamp& now,
                     CisMessage& message, std::string& error);
// Every message of the folder, in name order. False with a reason when one cannot be read.
bool LoadCisMailbox(const std::string& dir, const CisStamp& now, std::vector<CisMessage>& messages,
                    std::string& error);

// The bytes of a text message's text, CR LF after every line.
std::string CisTextBytes(const CisMessage& message);
// The two lines that describe a message in a listing, numbered as given:
// "  1 Print Shop/REPORT.ZIP" and "30-Jul-93 14:05 EDT 70001,2 LENGTH 10240 * BINARY *".
std::pair<std::string, std::string> CisListingLines(unsigned number, const CisMessage& message);
// Text mail as one downloaded file: per message "Date:  ", "From:  " and "Subj:  " lines, its
// text and a "<<>>" line, every line ended by CR LF.
std::string CisDownloadText(const std::vector<const CisMessage*>& messages);

// Reads a whole file of at most 64 MB.
bool CisReadFile(const std::string& path, std::string& bytes);
bool CisWriteFile(const std::string& path, const std::string& bytes);

class CisRecorder {
  public:
    // An empty folder records nothing (and every call succeeds).
    explicit CisRecorder(std::string dir) : m_folder(std::move(dir)) {}
    // Writes the fields and the bytes as the next MSGnnnn.TXT; its name.
    bool Record(const std::vector<std::pair<std::string, std::string>>& fields,
                const std::string& bytes, std::string& storedName);
    bool NoteDeleted(const std::string& mailboxFile);
    bool NoteEvent(const std::string& line);

  private:
    RecordFolder m_folder;
};
