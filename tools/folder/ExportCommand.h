#pragma once
// corvid-folder export: a folder's messages into an mbox file or a Maildir for any mail reader.
#include <string>
#include <vector>

extern const char* const ExportUsage;

// export FILE --mbox OUT | --maildir DIR
int RunExport(const std::vector<std::string>& args);
