#pragma once
// corvid-folder export and import: a folder's messages into an mbox file or a Maildir for
// any mail reader, and messages written in a mail client into a folder, queued for sending.
#include <string>
#include <vector>

extern const char* const MailUsage;

// export FILE --mbox OUT | --maildir DIR
int RunExport(const std::vector<std::string>& args);
// import --mbox IN FILE [--bbs NAME]
int RunImport(const std::vector<std::string>& args);
