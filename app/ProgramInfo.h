#pragma once
// corvid --help and --version: answered before anything else starts, since neither is a host.
#include <string>

// Prints the summary or the version on standard output when the first argument asks for one
// of them; true when it did.
bool AnswerInfoRequest(const std::string& firstArgument, const char* version);
