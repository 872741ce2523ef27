#pragma once
// File helpers that collect DOS and I/O errors in one place: every failure is taken by
// IoFailed into LastIoError and reported through a boolean result.
#include <cstdint>
#include <string>

// The last result collected by IoFailed (0 or an error number).
uint16_t LastIoError();
// Takes the pending I/O result into LastIoError; a pending DOS error replaces it and is
// cleared. True when LastIoError is not 0.
bool IoFailed();
// Calls IoFailed until it returns false.
void ClearIoErrors();
// Start-up of the helpers: pending errors cleared, LastIoError 0, name characters filled.
void InitFileHelpers();
// True for an existing entry without the directory attribute; false when it cannot be read.
bool IsPlainFile(const std::string& name);
// Erases every normal file matching the mask; files that cannot be erased are passed over.
// True after the normal end of the search (LastIoError then holds 18 or 2).
bool DeleteMatching(const std::string& mask);

enum class CopyMode { Replace, Append };
// Copies (or appends) the source's bytes to the target; a replaced target gets the source's
// date and time. The same file under two spellings copies nothing and gives true.
bool CopyFileData(const std::string& source, const std::string& target, CopyMode mode);
// Creates an empty file with a fresh name in the directory (".\" when empty); fullName is the
// directory with "\" followed by the new name.
bool MakeTempFile(const std::string& directory, std::string& fullName);
