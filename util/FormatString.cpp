/*
 * Builds text from a printf-like format with %s, %d, %x, %X and %c directives. Each directive
 * takes the next argument in order and accepts the flags '-' and '0', a width and, for %s, a
 * precision that cuts. Render turns one argument into text for the directive's type, whatever kind
 * the argument is, and FormatString then cuts and pads that text. %% gives one percent sign.
 */
#include "util/FormatString.h"

#include <vector>

namespace {

std::string Hex(uint64_t value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    // The loop runs at least once so that 0 gives "0"; digits are added at the front, lowest
    // first.
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

// The argument shown as the directive's type asks, whatever kind it was given as.
std::string Render(const FormatArg& arg, char type) {
    switch (type) {
    case 's':
        // %s of a number gives its decimal form, and of a character the character itself.
        if (arg.GetKind() == FormatArg::Kind::Text) {
            return arg.Text();
        }
        if (arg.GetKind() == FormatArg::Kind::Char) {
            return std::string(1, char(arg.Number()));
        }
        return std::to_string(arg.Number());
    case 'c':
        if (arg.GetKind() == FormatArg::Kind::Text) {
            return arg.Text().substr(0, 1);
        }
        return std::string(1, char(arg.Number()));
    // For %d and the hex forms, a text argument counts as 0.
    case 'd':
        return std::to_string(arg.GetKind() == FormatArg::Kind::Text ? 0 : arg.Number());
    default:
        return Hex(uint64_t(arg.GetKind() == FormatArg::Kind::Text ? 0 : arg.Number()),
                   type == 'X');
    }
}

} // namespace

std::string FormatString(const std::string& format, std::initializer_list<FormatArg> args) {
    std::vector<const FormatArg*> list;
    for (const FormatArg& arg : args) {
        list.push_back(&arg);
    }
    std::size_t next = 0;
    std::string out;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool left = false;
        bool zeros = false;
        // Flags may come in any order and repeat; when both are given, '-' wins over '0' below.
        while (i < format.size() && (format[i] == '-' || format[i] == '0')) {
            (format[i] == '-' ? left : zeros) = true;
            ++i;
        }
        std::size_t width = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
            width = width * 10 + std::size_t(format[i++] - '0');
        }
        bool cut = false;
        std::size_t precision = 0;
        if (i < format.size() && format[i] == '.') {
            cut = true;
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                precision = precision * 10 + std::size_t(format[i++] - '0');
            }
        }
        // A directive cut off by the end of the format is dropped, together with its flags and
        // width.
        if (i >= format.size()) {
            break;
        }
        const char type = format[i++];
        // An unknown type keeps only the percent sign and the type, so "%5q" becomes "%q", and it
        // takes no argument.
        if (type != 's' && type != 'd' && type != 'x' && type != 'X' && type != 'c') {
            // Not a directive this operation knows: keep it as written.
            out += '%';
            out += type;
            continue;
        }
        // With no argument left, the directive prints nothing.
        if (next >= list.size()) {
            continue;
        }
        std::string field = Render(*list[next++], type);
        // Precision cuts only %s: "%.3s" of "abcdef" gives "abc".
        if (cut && type == 's' && field.size() > precision) {
            field.resize(precision);
        }
        if (field.size() < width) {
            const std::size_t pad = width - field.size();
            if (left) {
                field.append(pad, ' ');
            } else if (zeros && type != 's' && type != 'c') {
                // Zeros go after a leading minus: %05d of -42 gives "-0042". %s and %c pad with
                // blanks even with the 0 flag.
                const bool negative = !field.empty() && field[0] == '-';
                field.insert(negative ? 1 : 0, pad, '0');
            } else {
                field.insert(0, pad, ' ');
            }
        }
        out += field;
    }
    return out;
}
