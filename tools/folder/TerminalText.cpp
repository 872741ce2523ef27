#include "tools/folder/TerminalText.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>

#include "platform/dos/Cp437.h"

namespace {

bool IsUtf8(const std::string& charset) {
    std::string name;
    for (char c : charset) {
        if (c != '-' && c != '_') {
            name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
    return name == "UTF8";
}

// UTF-8 text in another character set; a character it lacks becomes what iconv makes of it
// ("?" at worst), never a byte the terminal would act on.
std::string FromUtf8(const std::string& text, const std::string& charset) {
    iconv_t converter = iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    std::string out;
    std::string input = text;
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        const std::size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A character the set cannot show: skip its bytes.
            out += '?';
            ++in;
            --inLeft;
            while (inLeft > 0 && (static_cast<uint8_t>(*in) & 0xC0) == 0x80) {
                ++in;
                --inLeft;
            }
        }
    }
    iconv_close(converter);
    return out;
}

} // namespace

TerminalText TerminalText::ForUser(TextOutput output) {
    // The user's locale is only asked; the program's own stays as it was (the mail library
    // reads it).
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string before = current == nullptr ? "C" : current;
    const char* locale = std::setlocale(LC_CTYPE, "");
    const bool plain = locale == nullptr || std::strcmp(locale, "C") == 0 ||
                       std::strcmp(locale, "POSIX") == 0;
    const std::string charset = plain ? "UTF-8" : nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, before.c_str());
    return TerminalText(output, charset);
}

TerminalText::TerminalText(TextOutput output, std::string charset)
    : m_output(output), m_charset(std::move(charset)), m_utf8(IsUtf8(m_charset)) {}

std::vector<std::string> TerminalText::Characters(std::string_view folderText) const {
    std::vector<std::string> characters;
    characters.reserve(folderText.size());
    for (char c : folderText) {
        const auto byte = static_cast<uint8_t>(c);
        if (m_output == TextOutput::Raw || (byte >= 0x20 && byte < 0x7F)) {
            characters.emplace_back(1, c);
        } else if (byte < 0x20 || byte == 0x7F) {
            characters.emplace_back("^");
            characters.emplace_back(1, static_cast<char>(byte ^ 0x40));
        } else {
            std::string glyph;
            AppendUtf8(glyph, Cp437ToUnicode(byte));
            characters.push_back(std::move(glyph));
        }
    }
    return characters;
}

std::string TerminalText::Joined(const std::vector<std::string>& characters,
                                 std::size_t count) const {
    std::string text;
    for (std::size_t i = 0; i < count && i < characters.size(); ++i) {
        text += characters[i];
    }
    if (m_output == TextOutput::Raw || m_utf8) {
        return text;
    }
    return FromUtf8(text, m_charset);
}

std::string TerminalText::operator()(std::string_view folderText) const {
    const std::vector<std::string> characters = Characters(folderText);
    return Joined(characters, characters.size());
}

std::string TerminalText::HostText(std::string_view hostText) const {
    if (m_output == TextOutput::Raw) {
        return std::string(hostText);
    }
    std::string text;
    for (char c : hostText) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) {
            text += '^';
            text += static_cast<char>(byte ^ 0x40);
        } else {
            text += c;
        }
    }
    return text;
}

std::string TerminalText::Column(std::string_view folderText, std::size_t width) const {
    std::vector<std::string> characters = Characters(folderText);
    if (characters.size() > width && width > 0) {
        characters.resize(width);
        characters.back().assign(1, '~');
    }
    std::string text = Joined(characters, characters.size());
    text.append(width > characters.size() ? width - characters.size() : 0, ' ');
    return text;
}
