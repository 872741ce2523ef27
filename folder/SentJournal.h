#pragma once
// Messages sent from a folder are recorded at once in a journal beside the folder file, so that
// a run cut short (killed, the machine gone) does not send them again: the folder itself is
// rewritten only when it is closed, and rewriting it after every message would cost the whole
// file each time. The next open of the folder takes the recorded messages out (their records
// and attachments go at that folder's next rewrite), and the journal goes once the folder file
// no longer holds them.
//
// A journal line names a record by its position in the folder file and a fingerprint of its
// header and text, so a folder another program rewrote meanwhile loses nothing: a line that
// matches no record is ignored.
#include <cstdint>
#include <string>

class MessageFolder;

// The journal of a folder file: its name with "$" as the last character of its extension
// (MAIL.OUT: MAIL.OU$; MAIL.IN: MAIL.IN$).
std::string SentJournalName(const std::string& folderFileName);

// Records message i as sent in the journal, written through to the disk, then deletes it from
// the folder with its attachment (DeleteWithAttachment). False when the journal could not be
// written; the message is deleted from the folder all the same, as it was sent.
bool RecordSent(MessageFolder& folder, uint16_t i);

// Takes every message the journal names out of the freshly opened folder; the journal is
// erased when it names none of them. Does nothing when there is no journal.
void ApplySentJournal(MessageFolder& folder);

// Erases the journal once the folder file no longer holds what it names.
void ForgetSentJournal(const std::string& folderFileName);
