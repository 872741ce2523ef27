/*
 * Turns the tool's command-line words into a TlinfoRequest and builds the usage text.
 * ParseTlinfoArguments starts from DefaultHostInfo and picks the command from the first word. It
 * then walks the rest: a word without a leading -- is the directory, and each -- word is looked up
 * in the Options table, whose row setter parses and range-checks the value into the record.
 * TlinfoUsage reads the same table, so a new row is both accepted and documented. Setters report
 * one error line through a shared string, and fields set before a failing option stay set.
 */
#include "tools/tlinfo/TlinfoOptions.h"

#include "platform/dos/Dos.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using Setter = bool (*)(HostInfoRecord&, const std::string&, std::string&);

// One create option: its spelling, the placeholder shown in help and in the missing-value error,
// its help text, and the setter that writes the value into the record or fills the error.
struct OptionRow {
    const char* name;
    const char* argument;
    const char* help;
    Setter set;
};

// Reads text in base, allowing a 0x or 0X prefix in base 16. For example "0x3F8" in base 16 gives
// 1016, while "12a" in base 10 fails because end stops at 'a'. A leading sign, trailing
// characters, an overflow or a value above maximum all fail, and value is left untouched.
bool ParseUnsigned(const std::string& text, int base, uint64_t maximum, uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    std::string digits = text;
    if (base == 16 && digits.size() > 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    char* end = nullptr;
    // Cleared so that only a range error raised by this strtoull call is seen below.
    errno = 0;
    unsigned long long parsed = std::strtoull(digits.c_str(), &end, base);
    // strtoull would take a sign itself and wrap a minus to a huge value, so the first character
    // is checked here.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+' || *end != '\0' || errno != 0 ||
        parsed > maximum) {
        return false;
    }
    value = parsed;
    return true;
}

// Shared by every numeric option. The bounds are checked before the narrowing cast, so the cast
// cannot truncate while maximum fits T. For example --irq 16 fails with "expected a number from 0
// to 15"; the bounds are printed in decimal even for hexadecimal options.
template <typename T>
bool SetNumber(T& field, const std::string& text, int base, uint64_t minimum, uint64_t maximum,
               const char* what, std::string& error) {
    uint64_t value = 0;
    if (!ParseUnsigned(text, base, maximum, value) || value < minimum) {
        error = std::string(what) + ": expected " + (base == 16 ? "a hexadecimal" : "a") +
                " number from " + std::to_string(minimum) + " to " + std::to_string(maximum) +
                ", got \"" + text + "\"";
        return false;
    }
    field = static_cast<T>(value);
    return true;
}

// Matching is exact and case-sensitive, so "Yes" or "ON" is an error; on failure the field keeps
// its value.
bool SetFlag(bool& field, const std::string& text, const char* what, std::string& error) {
    for (const char* yes : {"yes", "on", "true", "1"}) {
        if (text == yes) {
            field = true;
            return true;
        }
    }
    for (const char* no : {"no", "off", "false", "0"}) {
        if (text == no) {
            field = false;
            return true;
        }
    }
    error = std::string(what) + ": expected yes or no, got \"" + text + "\"";
    return false;
}

// capacity counts characters of the stored text; a longer value is refused rather than cut, and
// the field is left unchanged.
bool SetText(std::string& field, const std::string& text, std::size_t capacity, const char* what,
             std::string& error) {
    if (text.size() > capacity) {
        error = std::string(what) + ": at most " + std::to_string(capacity) + " characters, got " +
                std::to_string(text.size());
        return false;
    }
    field = text;
    return true;
}

// A directory or file name as the program sees it; a host path is turned into its DOS form.
bool SetPath(std::string& field, const std::string& text, std::size_t capacity, const char* what,
             std::string& error) {
    // Only a leading slash marks a host path; anything else, such as C:\MAIL\, is stored as typed.
    std::string dosPath = text;
    if (!text.empty() && text[0] == '/') {
        if (!DosFromHostPath(text, dosPath)) {
            error = std::string(what) + ": \"" + text + "\" lies on no drive of the drive map";
            return false;
        }
    }
    // The capacity check applies to the converted DOS form, not to the host path that was typed.
    return SetText(field, dosPath, capacity, what, error);
}

// Hexadecimal bytes, optionally separated by blanks, commas or colons.
bool ParseHexBytes(const std::string& text, std::size_t maximum, std::string& bytes) {
    // Cleared at entry, so a rejected value leaves bytes empty, and an empty value succeeds with
    // zero bytes.
    bytes.clear();
    std::string digits;
    for (char c : text) {
        // Separators are dropped before pairing, so "0A:0B", "0a 0b" and "0A0B" all give the two
        // bytes 0x0A 0x0B.
        if (c == ' ' || c == ',' || c == ':') {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        digits += c;
    }
    // An odd digit count cannot be split into bytes, and more than maximum bytes is refused before
    // any byte is stored.
    if (digits.size() % 2 != 0 || digits.size() / 2 > maximum) {
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // Each pair of digits is converted on its own, giving 0..255, which the cast stores as one
        // char.
        bytes += static_cast<char>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16));
    }
    return true;
}

// Table order is help order. Each setter carries its own bounds, which may be wider than the help
// suggests; for example --port-type takes 0..255 although the help names 1..6.
const OptionRow Options[] = {
    {"--user", "ID", "service user id (UserId, at most 30 characters)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetText(r.UserId, v, UserIdCapacity, "--user", e);
     }},
    {"--password", "TEXT", "service password (Password, at most 14 characters)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetText(r.Password, v, PasswordCapacity, "--password", e);
     }},
    {"--packet", "ID", "base name of both folders (PacketId, at most 8 characters)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetText(r.PacketId, v, PacketIdCapacity, "--packet", e);
     }},
    {"--in-dir", "DIR", "directory of the incoming folder (InDir)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetPath(r.InDir, v, FolderDirCapacity, "--in-dir", e);
     }},
    {"--out-dir", "DIR", "directory of the outgoing folder (OutDir)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetPath(r.OutDir, v, FolderDirCapacity, "--out-dir", e);
     }},
    {"--send", "yes|no", "send the waiting messages (SendMail, default yes)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetFlag(r.SendMail, v, "--send", e);
     }},
    {"--receive", "yes|no", "collect the waiting mail (ReceiveMail, default yes)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetFlag(r.ReceiveMail, v, "--receive", e);
     }},
    {"--log", "FILE", "log file (LogFileName, empty = no log)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetPath(r.LogFileName, v, LogFileNameCapacity, "--log", e);
     }},
    {"--date-picture", "PIC", "date picture of log lines (DatePicture, default mm/dd/yy)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetText(r.DatePicture, v, DatePictureCapacity, "--date-picture", e);
     }},
    {"--time-picture", "PIC", "time picture of log lines (TimePicture, default hh:mm:ss)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetText(r.TimePicture, v, TimePictureCapacity, "--time-picture", e);
     }},
    {"--port-type", "N", "serial driver 1..6 (PortType, default 1; other values open no port)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetNumber(r.PortType, v, 10, 0, 255, "--port-type", e);
     }},
    {"--uart-base", "HEX", "I/O base of the UART, hexadecimal (UartBase, default 3F8)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         // Base 16 lets both 3F8 and 0x3F8 give 1016.
         return SetNumber(r.UartBase, v, 16, 0, 0xFFFF, "--uart-base", e);
     }},
    {"--irq", "N", "interrupt line of the UART 0..15 (UartIrq, default 4)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetNumber(r.UartIrq, v, 10, 0, 15, "--irq", e);
     }},
    {"--port", "N", "serial port number counted from 1 (PortNumber, default 1)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetNumber(r.PortNumber, v, 10, 0, 0xFFFF, "--port", e);
     }},
    {"--baud", "N", "line speed in bits per second (BaudRate, default 19200)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         // Minimum 1 rejects a zero speed; the maximum is the largest signed 32-bit value.
         return SetNumber(r.BaudRate, v, 10, 1, 0x7FFFFFFF, "--baud", e);
     }},
    {"--parity", "N", "parity code of the port drivers, 0 = none (Parity, default 0)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetNumber(r.Parity, v, 10, 0, 255, "--parity", e);
     }},
    {"--data-bits", "N", "data bits per character (DataBits, default 8)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetNumber(r.DataBits, v, 10, 0, 255, "--data-bits", e);
     }},
    {"--stop-bits", "N", "stop bits (StopBits, default 1)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetNumber(r.StopBits, v, 10, 0, 255, "--stop-bits", e);
     }},
    {"--xon-xoff", "yes|no", "software flow control (XonXoff, default no)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetFlag(r.XonXoff, v, "--xon-xoff", e);
     }},
    {"--rts-cts", "yes|no", "RTS/CTS flow control (RtsCts, default no)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetFlag(r.RtsCts, v, "--rts-cts", e);
     }},
    {"--dtr-dsr", "yes|no", "DTR/DSR flow control (DtrDsr, default no)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetFlag(r.DtrDsr, v, "--dtr-dsr", e);
     }},
    {"--net-port", "N", "network port number, port types 3 and 6 (NetPortNumber, default 0)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         return SetNumber(r.NetPortNumber, v, 10, 0, 255, "--net-port", e);
     }},
    {"--net-params", "HEX",
     "network line parameter block, up to 15 bytes in hexadecimal "
     "(NetParamBlock, missing bytes are 0)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         std::string bytes;
         if (!ParseHexBytes(v, NetParamBlockSize, bytes)) {
             e = "--net-params: expected up to 15 bytes in hexadecimal, got \"" + v + "\"";
             return false;
         }
         // Zeroed first, so a shorter value such as "01 02" leaves bytes 2 to 14 at zero instead
         // of keeping earlier contents. ParseHexBytes has already limited bytes to the block size,
         // so the loop index stays in range.
         r.NetParamBlock.fill(0);
         for (std::size_t i = 0; i < bytes.size(); ++i) {
             r.NetParamBlock[i] = static_cast<uint8_t>(bytes[i]);
         }
         return true;
     }},
    {"--palette", "HEX",
     "application palette, up to 75 attribute bytes in hexadecimal "
     "(AppPalette, default empty)",
     [](HostInfoRecord& r, const std::string& v, std::string& e) {
         // Parsed straight into the record's text field; ParseHexBytes clears it first, so the
         // parsed bytes, possibly none, become the whole palette.
         if (!ParseHexBytes(v, AppPaletteCapacity, r.AppPalette)) {
             e = "--palette: expected up to 75 bytes in hexadecimal, got \"" + v + "\"";
             return false;
         }
         return true;
     }},
};

// Exact whole-name comparison over the table, so prefixes or other spellings are not accepted;
// returns null for an unknown name.
const OptionRow* FindOption(std::string_view name) {
    for (const OptionRow& row : Options) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

HostInfoRecord DefaultHostInfo() {
    // Fields not assigned here keep whatever a default-constructed HostInfoRecord holds.
    HostInfoRecord record;
    record.PortType = 1;
    record.UartBase = 0x3F8;
    record.UartIrq = 4;
    record.PortNumber = 1;
    record.BaudRate = 19200;
    record.Parity = 0;
    record.DataBits = 8;
    record.StopBits = 1;
    record.SendMail = true;
    record.ReceiveMail = true;
    record.DatePicture = "mm/dd/yy";
    record.TimePicture = "hh:mm:ss";
    return record;
}

// request is reset first, so nothing from an earlier call survives; on failure it may hold a
// partly filled record. A help word anywhere after the command returns Help at once.
// --show-password and --cnf are recognised only with their own command; with the other command
// they fall through to the table and are reported as unknown.
bool ParseTlinfoArguments(const std::vector<std::string>& arguments, TlinfoRequest& request,
                          std::string& error) {
    request = TlinfoRequest{};
    request.record = DefaultHostInfo();
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" ||
        arguments[0] == "help") {
        request.command = TlinfoCommand::Help;
        return true;
    }
    if (arguments[0] == "create") {
        request.command = TlinfoCommand::Create;
    } else if (arguments[0] == "show") {
        request.command = TlinfoCommand::Show;
    } else {
        error = "unknown command \"" + arguments[0] + "\" (use create, show or --help)";
        return false;
    }
    bool placeSeen = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            request.command = TlinfoCommand::Help;
            return true;
        }
        // Tests for a leading "--". Besides -h, which is handled above, a single-dash word such as
        // -x is therefore taken as the directory.
        if (argument.rfind("--", 0) != 0) {
            if (placeSeen) {
                error = "more than one directory given: \"" + argument + "\"";
                return false;
            }
            request.place = argument;
            placeSeen = true;
            continue;
        }
        // Table options are rejected for show below, so this is the only flag show accepts.
        if (argument == "--show-password" && request.command == TlinfoCommand::Show) {
            request.password = PasswordDisplay::Shown;
            continue;
        }
        if (argument == "--cnf" && request.command == TlinfoCommand::Create) {
            request.cnf = CnfFile::Write;
            continue;
        }
        std::string name = argument;
        std::string value;
        bool valueGiven = false;
        // Splits at the first '=', so --password=a=b stores "a=b"; an empty value after '=' still
        // counts as given.
        if (std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            valueGiven = true;
        }
        const OptionRow* option = FindOption(name);
        if (!option || request.command != TlinfoCommand::Create) {
            error = "unknown option \"" + name + "\" for " + arguments[0];
            return false;
        }
        // Without '=', the next word is the value even when it starts with --; for example --log
        // --send stores "--send" as the log path.
        if (!valueGiven) {
            if (i + 1 >= arguments.size()) {
                error = name + ": missing " + option->argument;
                return false;
            }
            value = arguments[++i];
        }
        // The setter writes error itself; any later arguments are not examined.
        if (!option->set(request.record, value, error)) {
            return false;
        }
    }
    return true;
}

namespace {

// Help lines fit a terminal of 80 columns: an option's text goes on under its own column.
constexpr std::size_t HelpWidth = 79;
// Column where every help text starts. An option spelling that reaches this width, counting the
// two-space indent, is followed by a line break and the help starts on the next line.
constexpr std::size_t HelpColumn = 25;

// Word-wraps help after the option: words are split on single spaces, and a new indented line
// starts when adding a space and the word would pass HelpWidth. The first word of a line is never
// moved, so an overlong word goes out whole.
std::string OptionHelp(const std::string& option, const std::string& help) {
    std::string text = "  " + option;
    if (text.size() < HelpColumn) {
        text.resize(HelpColumn, ' ');
    } else {
        text += "\n" + std::string(HelpColumn, ' ');
    }
    // lineStart marks where the line that receives the help begins, which is after the break when
    // the option took its own line.
    const std::size_t lastBreak = text.rfind('\n');
    std::size_t lineStart = lastBreak == std::string::npos ? 0 : lastBreak + 1;
    bool first = true;
    std::size_t at = 0;
    while (at < help.size()) {
        std::size_t end = help.find(' ', at);
        if (end == std::string::npos) {
            end = help.size();
        }
        const std::string word = help.substr(at, end - at);
        // Example: on a line already 75 characters long, a 4-letter word needs 75+1+4=80 > 79 and
        // moves down.
        if (!first && text.size() - lineStart + 1 + word.size() > HelpWidth) {
            text += "\n";
            lineStart = text.size();
            text += std::string(HelpColumn, ' ');
            first = true;
        }
        text += (first ? "" : " ") + word;
        first = false;
        // Steps past the space. Two spaces in a row produce an empty word, which adds one blank.
        at = end + 1;
    }
    return text + "\n";
}

} // namespace

// Help rows follow table order, then --cnf, which the parser handles itself and the table does not
// hold.
std::string TlinfoUsage() {
    std::string text =
        "Usage:\n"
        "  corvid-tlinfo create [DIR] [OPTIONS]   write DIR/TLINFO.DAT (DIR: .)\n"
        "  corvid-tlinfo show [DIR|FILE] [--show-password]\n"
        "                                         print every field of a TLINFO.DAT\n"
        "  corvid-tlinfo --help | --version       this text, or the version\n"
        "\n"
        "TLINFO.DAT holds the session parameters corvid reads from the directory of\n"
        "TELVN.CNF. Options of create (OPTION VALUE or OPTION=VALUE):\n";
    for (const OptionRow& row : Options) {
        text += OptionHelp(std::string(row.name) + " " + row.argument, row.help);
    }
    text += OptionHelp("--cnf", "also write an empty TELVN.CNF beside it");
    text += "\n"
            "Directories and the log file are DOS paths as corvid sees them (C:\\MAIL\\);\n"
            "a value starting with / is a host path and is written in its DOS form through\n"
            "the drive map (CORVID_DRIVES, default C=/).\n"
            "show hides the password unless --show-password is given.\n"
            "Exit status: 0 done, 1 file error, 2 usage error.\n";
    return text;
}
