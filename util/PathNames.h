#pragma once
// DOS path helpers: extensions, 8.3 names, directories of paths, absolute paths and the
// conversion of any text into a valid DOS file name.
#include <string>

#include "util/Strings.h"

// The characters allowed in a DOS file name (filled by InitNameChars, or on first use).
const CharSet& ValidNameChars();
// Fills ValidNameChars; part of the start-up of the helpers.
void InitNameChars();
// True when the text ends in a path delimiter (":" or "\"), or is empty.
bool EndsWithDelimiter(const std::string& text);
// Position (from 1) of the last "."; true when there is one and no "\" follows it.
bool ExtensionDot(const std::string& name, int& position);
// At most 8 characters before the dot and 3 after it.
std::string Fit83(const std::string& name);
// Directory part of a path: "C:\FILE.TXT" gives "C:\", "C:FILE" gives "C:",
// "C:\DIR\FILE.TXT" gives "C:\DIR", a bare name gives "".
std::string DirOfPath(const std::string& path);
// Appends "\" unless the text ends with ":" or "\" or is empty.
std::string WithBackslash(const std::string& directory);
// Drive and current directory put in front of a name; "." and ".." are kept.
std::string AbsolutePath(const std::string& name);
// Any text made into a valid 8.3 DOS file name ("my letter.to bob.txt" gives "my$lette.txt").
std::string MakeDosName(const std::string& text);
// Splits a path into directory (with its delimiter), name and extension (with its dot).
void SplitPath(const std::string& path, std::string& directory, std::string& name,
               std::string& extension);
