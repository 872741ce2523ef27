#pragma once
// The promise a reliability run checks, whatever the service: no outgoing message lost, queued
// or recorded twice, or damaged; waiting mail the service let go stored whole; both folders
// readable; no stray file beside them. Each service's mail set adds what its record holds.
#include <set>
#include <string>
#include <vector>

#include "folder/MessageHeader.h"
#include "tests/support/ServiceWorld.h"

struct MailCheck {
    std::vector<std::string> violations;
    // Outgoing messages both still queued and recorded: the session stopped between the
    // service's record and the journal's (at most the message in hand); they go again next
    // time, as the record shows.
    std::vector<std::string> queuedAndRecorded; // their subjects
    int storedTwice = 0; // waiting messages stored more than once (each delivered as often)
    int sent = 0;        // outgoing messages the service recorded whole, attachment included
    // Waiting messages the service let go: deleted by DELETE ALL (CompuServe), counted as
    // delivered (MCI Mail).
    int collected = 0;
};

// Both folders open with corvid-folder list (a missing one is no fault).
void CheckFoldersOpen(const ServiceWorld& world, MailCheck& check);

// One outgoing message: its copies in the outgoing folder and in the service's record.
struct OutgoingCopies {
    std::string subject;
    int queued = 0;
    int recorded = 0;
    // A service that records an attachment apart from its message: the attachment's copies;
    // -1 when there is none, or it is inside the message's record.
    int attachmentsRecorded = -1;
};

// The queued copies of a message, each checked against its text and attachment (nullptr: none).
int CountQueued(const std::vector<StoredMessage>& queued, const std::string& subject,
                const std::vector<std::string>& lines, const std::string* attachment,
                MailCheck& check);

// Lost, queued or recorded twice, queued and recorded; counted as sent when recorded whole.
void JudgeOutgoing(const OutgoingCopies& copies, MailCheck& check);

// A stored message's attachment file exists; its name, upper-cased, joins the set.
void NoteStoredAttachment(const MessageHeader& header, std::set<std::string>& attachmentFiles,
                          MailCheck& check);

// Nothing beside the folders but the folders and the stored attachments.
void CheckNoStrayFiles(const ServiceWorld& world, const std::set<std::string>& attachmentFiles,
                       MailCheck& check);
