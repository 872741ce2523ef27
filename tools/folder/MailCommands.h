#pragma once
// corvid-folder import: messages written in a mail client into a folder, queued for sending.
#include <string>
#include <vector>

extern const char* const MailUsage;

// import --mbox IN FILE [--bbs NAME]
int RunImport(const std::vector<std::string>& args);
