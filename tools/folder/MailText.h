#pragma once
// Folder texts are code page 437 bytes; mail carries Unicode. The ASCII half passes unchanged,
// so a folder text that is plain ASCII is the same bytes in a mail message.
#include <string>
#include <string_view>
#include <vector>

// UTF-8 for a mail header or body: bytes below 128 as they are, the rest as their glyphs.
std::string FolderTextToUtf8(std::string_view text);
// Code page 437 bytes for a folder: code points below 128 as they are, others as the byte
// that shows the same glyph, '?' when the code page has none (and for malformed UTF-8).
std::string Utf8ToFolderText(std::string_view text);

// A mail body as folder text lines: split at LF (a CR before it dropped), a final line end
// making no empty line, tabs expanded to blanks at every 8th column as the folder's reader
// expands them, and a line longer than maxLength broken at its last blank within
// that length (or at the length when it has none) so that nothing is cut on reading.
std::vector<std::string> BodyLines(std::string_view text, std::size_t maxLength);
