#pragma once
// A folder message as an Internet mail message and back. The service and the fields mail has
// no place for travel in X-Corvid- header fields, so that a message exported and imported
// again keeps them; an address that is not a mail address is written as a group name (a
// display name without members), which every mail reader shows as it stands.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder/MessageHeader.h"

// Starts the mail library once per process.
void StartMailLibrary();

struct MailOut {
    std::string text;           // the whole message, LF line ends, 7-bit clean
    std::string envelopeSender; // for the mbox separator line; empty when none
    std::time_t when = 0;       // the message's date and time (now when it has none)
};

// What identifies a message whatever its flags say, from every header field and every line:
// 32 hexadecimal digits, the same in every run and release. Its Message-Id is made of it, so a
// reader can drop a second copy, and export --new records it.
std::string MessageKey(const MessageHeader& header, const std::vector<std::string>& lines);

// The message with the folder's flag byte: From, To, Subject, Date, the X-Corvid- fields,
// Status and X-Status for the flags, Message-Id from MessageKey, the text as a text/plain part
// and, when attachment holds the attachment's bytes, a multipart/mixed message with it as a
// second part.
MailOut MailFromFolder(const MessageHeader& header, const std::vector<std::string>& lines,
                       uint8_t flags, const std::optional<std::string>& attachment);

struct MailIn {
    MessageHeader header; // no attachment path yet; BBS empty when the mail names none
    std::vector<std::string> lines;
    bool hasAttachment = false;
    std::string attachmentName;  // as the mail names it, folder text; may be empty
    std::string attachmentBytes; // decoded
    int attachmentsLeftOut = 0;  // further attachments the folder has no room for
    bool hasDate = false;
};

// Reads one message. False, with the reason, when it is not a mail message at all.
bool FolderFromMail(std::string_view text, MailIn& mail, std::string& error);

// The maildir info letters and the mbox Status/X-Status of a flag byte.
std::string MaildirFlags(uint8_t flags);
