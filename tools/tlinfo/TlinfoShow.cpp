/*
 * Renders a raw TLINFO.DAT record as text, one line per field of HostInfoLayout in that order: the
 * field name padded to 15 columns, then its value decoded from the bytes at the field's offset.
 * Numbers are read low byte first, UartBase is shown in hex, text fields are length-prefixed and
 * quoted with escapes, and the password is masked unless the caller asks for it.
 */
#include "tools/tlinfo/TlinfoShow.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Upper-case hex padded with zeros to digits; for example Hex(1016, 3) is "3F8".
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string HexBytes(const uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += Hex(bytes[i], 2);
    }
    return text.empty() ? "(none)" : text;
}

// Printable bytes as they are; control and non-ASCII bytes as \xNN so the listing stays one line.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // The quote itself is escaped as well, so the closing quote stays unambiguous.
        if (byte < 0x20 || byte >= 0x7F || c == '"') {
            out += "\\x" + Hex(byte, 2);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string FieldValue(const HostFieldLayout& field, const HostInfoBytes& bytes,
                       PasswordDisplay password) {
    const uint8_t* at = bytes.data() + field.offset;
    const std::string_view name = field.name;
    switch (field.kind) {
    case HostFieldKind::Unsigned8:
        return std::to_string(at[0]);
    case HostFieldKind::Unsigned16: {
        // Low byte first, so the bytes F8 03 read as 0x3F8.
        unsigned value = static_cast<unsigned>(at[0] | (at[1] << 8));
        if (name == "UartBase") {
            return Hex(value, 3) + " hex";
        }
        return std::to_string(value);
    }
    case HostFieldKind::Signed32: {
        uint32_t bits = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                        (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
        return std::to_string(static_cast<int32_t>(bits));
    }
    case HostFieldKind::Boolean:
        return at[0] ? "yes" : "no";
    case HostFieldKind::Bytes:
        return HexBytes(at, field.size);
    case HostFieldKind::Text: {
        // The first byte is the length, so a field of size bytes holds at most size-1 characters.
        // A larger length byte is clamped here and noted at the end of the line.
        const std::size_t capacity = field.size - 1;
        const std::size_t length = std::min<std::size_t>(at[0], capacity);
        std::string value;
        if (name == "Password" && password == PasswordDisplay::Hidden) {
            // Only whether one is set: even its length narrows a guess.
            value = length == 0 ? "\"\"" : "(hidden)";
        } else if (name == "AppPalette") {
            value = HexBytes(at + 1, length);
        } else {
            value = Quoted(std::string_view(reinterpret_cast<const char*>(at + 1), length));
        }
        if (at[0] > capacity) {
            value += "  (length byte " + std::to_string(at[0]) + " read as " +
                     std::to_string(capacity) + ")";
        }
        return value;
    }
    }
    return {};
}

} // namespace

std::string FormatHostInfo(const HostInfoBytes& bytes, PasswordDisplay password) {
    std::string text;
    for (const HostFieldLayout& field : HostInfoLayout()) {
        std::string label = field.name;
        label.resize(15, ' ');
        text += label + FieldValue(field, bytes, password) + "\n";
    }
    return text;
}
