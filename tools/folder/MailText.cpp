/*
 * Converts between the folder's code page 437 text and UTF-8, and cuts a mail body into folder
 * lines. Bytes that do not decode as UTF-8 each become '?'. BodyLines removes the line ends,
 * expands tabs and wraps lines longer than the given length at a blank.
 */
#include "tools/folder/MailText.h"

#include <cstdint>

#include "folder/FolderFormat.h"
#include "platform/dos/Cp437.h"

namespace {

// The next code point of a UTF-8 text; false (and one byte consumed) when malformed.
bool NextCodePoint(std::string_view text, std::size_t& at, char32_t& point) {
    // The lead byte sets the length, and each continuation byte adds 6 bits. C3 A9 gives (0x03 <<
    // 6) | 0x29 = 0xE9.
    const auto lead = static_cast<uint8_t>(text[at]);
    std::size_t length = 0;
    if (lead < 0x80) {
        point = lead;
        length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
        point = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        point = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        point = lead & 0x07;
        length = 4;
    } else {
        ++at;
        return false;
    }
    // A sequence cut short at the end, like any malformed one, uses up one byte, so the caller
    // always moves forward.
    if (at + length > text.size()) {
        ++at;
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return false;
        }
        point = (point << 6) | (next & 0x3F);
    }
    at += length;
    return true;
}

std::string ExpandedTabs(std::string_view line) {
    std::string expanded;
    for (char c : line) {
        if (c == '\t') {
            // Each tab pads up to the next multiple of FolderTabSize; with a size of 8, "ab\t"
            // gives "ab" and 6 blanks.
            expanded.append(FolderTabSize - expanded.size() % FolderTabSize, ' ');
        } else {
            expanded += c;
        }
    }
    return expanded;
}

} // namespace

std::string FolderTextToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            AppendUtf8(out, Cp437ToUnicode(byte));
        }
    }
    return out;
}

std::string Utf8ToFolderText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t point = 0;
        if (!NextCodePoint(text, at, point)) {
            out += '?';
        } else if (point < 0x80) {
            out += static_cast<char>(point);
        } else {
            out += static_cast<char>(UnicodeToCp437(point));
        }
    }
    return out;
}

std::vector<std::string> BodyLines(std::string_view text, std::size_t maxLength) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without LF still counts; CRLF ends are removed below.
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        // The folder's reader expands tabs and cuts what then passes the line length, so the
        // tabs go before the length is measured.
        const std::string expanded = ExpandedTabs(raw);
        std::string_view line = expanded;
        while (line.size() > maxLength) {
            // The blank the line breaks at becomes the line end, as in any wrapped paragraph.
            const std::size_t blank = line.rfind(' ', maxLength);
            if (blank != std::string_view::npos && blank > 0) {
                lines.emplace_back(line.substr(0, blank));
                line.remove_prefix(blank + 1);
            } else {
                lines.emplace_back(line.substr(0, maxLength));
                line.remove_prefix(maxLength);
            }
        }
        // The rest is added even when empty, so an empty input line stays an empty line. A final
        // LF adds no extra line.
        lines.emplace_back(line);
        start = next;
    }
    return lines;
}
