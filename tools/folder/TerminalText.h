#pragma once
// Folder text as it reaches the user's terminal or a pipe. Folder texts are code page 437
// bytes, written by this program or by any other; printed as they are, they show as broken
// characters in a UTF-8 terminal, and a control character or escape sequence among them acts
// on the terminal. So they are printed in the user's character set (UTF-8 when the locale
// names none), control characters shown as ^X; raw output keeps the bytes as they are.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class TextOutput { Locale, Raw };

class TerminalText {
  public:
    // The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), UTF-8 for the C locale.
    static TerminalText ForUser(TextOutput output);
    TerminalText(TextOutput output, std::string charset);

    // The text as printed.
    std::string operator()(std::string_view folderText) const;
    // A text of the host's own (a host path): control characters shown as ^X, nothing else
    // changed.
    std::string HostText(std::string_view hostText) const;
    // The text in a column of width characters: padded with blanks, or cut with its last
    // character a '~' so that the next column never runs into it.
    std::string Column(std::string_view folderText, std::size_t width) const;

  private:
    // The printed characters of a folder text, one per byte (two for a control character).
    std::vector<std::string> Characters(std::string_view folderText) const;
    std::string Joined(const std::vector<std::string>& characters, std::size_t count) const;

    TextOutput m_output;
    std::string m_charset;
    bool m_utf8 = true;
};
