#pragma once
// A sent message leaves the outgoing folder file only when the folder is rewritten at the end
// of the session; until then the journal beside the folder keeps it from going again. A folder
// that cannot be rewritten is not sent from, and when the rewrite fails all the same the record
// says how many messages the journal could not record either, which will go again.
#include <string>

class MessageFolder;

inline constexpr char OutFolderHeldStatus[] =
    "The outgoing folder cannot be rewritten: its messages are not sent";

// True when the folder is whole, its file is not read-only and a new file can be made beside
// it, as its rewrite needs.
bool MciOutFolderRewritable(const MessageFolder& folder);
// The status line for sent messages that stay in a folder whose rewrite failed.
std::string MciSentButKeptStatus(int sent);
// Rewrites the session's outgoing folder now when messages were sent from it; a failure that
// leaves messages to go again (ones the journal could not record) is reported and logged. Does
// nothing when nothing was sent.
void MciCloseOutFolder();
