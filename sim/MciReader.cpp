/*
 * Turns the gateway's byte stream into MepFrame values, computing the checksum as the bytes
 * arrive. Read skips ahead to a "/" at the start of a line and reads the command line through
 * ReadSlashLine. Unless the word is a simple command, Read then hands over to ReadBlock, which
 * collects data lines up to a "/" and reads the end line with the same ReadSlashLine. The running
 * sum is passed by reference through all three, so it covers the whole frame. Problems are
 * recorded as a flaw on the frame rather than ending the read.
 */
#include "sim/MciReader.h"

#include "sim/MciWire.h"
#include "util/Strings.h"

namespace {

// Only this many checksum characters are kept, so a long run after "*" cannot grow the string;
// anything longer than four already evaluates as Wrong.
constexpr size_t MaxChecksumText = 16;

bool IsPrintable(int c) {
    return c >= 0x20 && c <= 0x7E;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

MepRead Outcome(int c) {
    return c == ChannelClosed ? MepRead::Closed : MepRead::Timeout;
}

// Undoes "%" escapes as the bytes of one data line arrive.
class LineUnescaper {
  public:
    // Feeds one printable byte; out receives what it stands for.
    void Feed(char c, std::string& out) {
        // Examples: "%41" yields "A", "%4G" yields "%4G" and "%%41" yields "%A". A failed escape
        // puts back what it held and then feeds the breaking byte again.
        if (m_state == 0) {
            if (c == '%') {
                m_state = 1;
            } else {
                out.push_back(c);
            }
            return;
        }
        if (m_state == 1) {
            if (HexDigitValue(c) >= 0) {
                m_high = c;
                m_state = 2;
                return;
            }
            // A "%" not followed by two digits stands for itself.
            out.push_back('%');
            m_state = 0;
            Feed(c, out);
            return;
        }
        if (HexDigitValue(c) >= 0) {
            out.push_back(static_cast<char>(HexDigitValue(m_high) * 16 + HexDigitValue(c)));
            m_state = 0;
            return;
        }
        out.push_back('%');
        out.push_back(m_high);
        m_state = 0;
        Feed(c, out);
    }
    // At the end of the line: whether it ended in a lone "%" (the line goes on without a
    // line end). A half escape stands for itself.
    bool Finish(std::string& out) {
        // Only a lone "%" at the end means the line continues; ReadBlock uses this to leave out
        // the line end of binary data.
        const bool continued = m_state == 1;
        if (m_state == 2) {
            out.push_back('%');
            out.push_back(m_high);
        }
        m_state = 0;
        return continued;
    }

  private:
    int m_state = 0; // 0 plain, 1 after "%", 2 after "%" and one digit
    char m_high = 0;
};

} // namespace

MepCheck MepEvaluate(const std::string& written, uint16_t sum) {
    // The text arrives trimmed, so blanks only after "*" also count as Missing.
    if (written.empty()) {
        return MepCheck::Missing;
    }
    if (written.size() == 4) {
        bool zzzz = true;
        for (char c : written) {
            zzzz = zzzz && (c == 'Z' || c == 'z');
        }
        if (zzzz) {
            return MepCheck::Waived;
        }
    }
    if (written.size() > 4) {
        return MepCheck::Wrong;
    }
    // Shorter sums are allowed, so "3F" reads as 0x003F. Five or more characters were refused
    // above, so value never passes 0xFFFF.
    unsigned value = 0;
    for (char c : written) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return MepCheck::Wrong;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value == sum ? MepCheck::Good : MepCheck::Wrong;
}

int MepReader::ReadSlashLine(SlashLine& line, uint16_t& sum, uint32_t waitMs) {
    bool summing = true;
    bool afterStar = false;
    for (;;) {
        const int c = m_channel.ReadByte(waitMs);
        if (c < 0) {
            return c;
        }
        if (summing) {
            // The byte is added before the "*" test, so the "*" itself counts, while the line end
            // counts only when no "*" came before it.
            sum = static_cast<uint16_t>(sum + c);
        }
        if (c == '\n') {
            line.checksumText = Trimmed(line.checksumText);
            return 0;
        }
        // Control bytes such as CR are still summed above, but they are kept out of the text and
        // the checksum.
        if (!IsPrintable(c)) {
            continue;
        }
        if (afterStar) {
            if (line.checksumText.size() < MaxChecksumText) {
                line.checksumText.push_back(static_cast<char>(c));
            }
        } else if (c == '*') {
            afterStar = true;
            summing = false;
        } else if (line.text.size() <= MepMaxCommandLength) {
            line.text.push_back(static_cast<char>(c));
        }
    }
}

int MepReader::ReadBlock(MepFrame& frame, uint16_t& sum, uint32_t waitMs) {
    size_t stored = 0;
    for (;;) {
        std::string line;
        LineUnescaper unescaper;
        bool endLineFollows = false;
        bool sawBytes = false;
        for (;;) {
            const int c = m_channel.ReadByte(waitMs);
            if (c < 0) {
                return c;
            }
            // A "/" anywhere on a data line ends the data. It is summed only after this loop, once
            // the end line is known to follow.
            if (c == '/') {
                endLineFollows = true;
                break;
            }
            sum = static_cast<uint16_t>(sum + c);
            if (c == '\n') {
                break;
            }
            if (c == '\r') {
                continue;
            }
            if (!IsPrintable(c)) {
                ++frame.strayBytes;
                continue;
            }
            sawBytes = true;
            unescaper.Feed(static_cast<char>(c), line);
            // Text lines are cut back to the limit as they grow, so no line ever holds more than
            // MepMaxLineLength.
            if (!frame.binary && line.size() > MepMaxLineLength) {
                frame.flaw = MepFlaw::LongLine;
                line.resize(MepMaxLineLength);
            }
            if (frame.binary && !line.empty()) {
                // Binary data is passed on at once, so a run without line ends stays small.
                if (stored + line.size() <= MepMaxBlockBytes) {
                    frame.bytes += line;
                } else {
                    // Bytes past the limit are dropped but still counted in stored, so the check
                    // below keeps reporting TooLarge.
                    frame.flaw = MepFlaw::TooLarge;
                }
                stored += line.size();
                line.clear();
            }
        }
        const bool continued = unescaper.Finish(line);
        // In binary data, a line ending in a lone "%" or cut short by the end line adds no CR LF.
        // A text line cut short by "/" is kept only if it had bytes, so "/END TEXT" on its own
        // line adds no empty line.
        const bool lineEndMeant = frame.binary && !continued && !endLineFollows;
        const bool lineKept = !frame.binary && (!endLineFollows || sawBytes);
        // Every kept text line counts its line end, so that empty lines cannot pile up.
        stored += line.size() + (lineEndMeant || lineKept ? 2 : 0);
        if (stored > MepMaxBlockBytes || (lineKept && frame.lines.size() >= MepMaxLines)) {
            frame.flaw = MepFlaw::TooLarge;
        } else if (frame.binary) {
            frame.bytes += line;
            if (lineEndMeant) {
                frame.bytes += "\r\n";
            }
        } else if (lineKept) {
            frame.lines.push_back(line);
        }
        if (endLineFollows) {
            break;
        }
    }
    // This stands for the "/" that broke the data loop, so the end line is summed the same way as
    // the command line.
    sum = static_cast<uint16_t>(sum + '/');
    SlashLine end;
    const int c = ReadSlashLine(end, sum, waitMs);
    if (c < 0) {
        return c;
    }
    frame.checksumText = end.checksumText;
    frame.check = MepEvaluate(end.checksumText, sum);
    // The end line must begin with "END" itself, with no blanks before it. Any other line here is
    // StrayLine, which replaces an earlier flaw, while EndMismatch is set only when nothing else
    // went wrong.
    if (MepWord(end.text, 1) != "END" || end.text.rfind("END", 0) != 0) {
        frame.flaw = MepFlaw::StrayLine;
    } else if (MepWord(end.text, 2) != frame.word && frame.flaw == MepFlaw::None) {
        frame.flaw = MepFlaw::EndMismatch;
    }
    return 0;
}

MepRead MepReader::Read(MepFrame& frame, uint32_t waitMs) {
    frame = MepFrame{};
    // lineStart begins true, so a "/" as the very first byte opens a frame.
    bool lineStart = true;
    for (;;) {
        const int c = m_channel.ReadByte(waitMs);
        if (c < 0) {
            return Outcome(c);
        }
        if (c == '/' && lineStart) {
            break;
        }
        lineStart = c == '\r' || c == '\n';
    }
    uint16_t sum = '/';
    SlashLine head;
    int c = ReadSlashLine(head, sum, waitMs);
    if (c < 0) {
        return Outcome(c);
    }
    if (head.text.size() > MepMaxCommandLength) {
        head.text.resize(MepMaxCommandLength);
        frame.flaw = MepFlaw::LongCommand;
    }
    frame.command = head.text;
    frame.word = MepWord(head.text, 1);
    frame.simple = IsSimpleCommand(frame.word);
    if (frame.simple) {
        // A simple command has no block, so its checksum is the one written on its own line.
        frame.checksumText = head.checksumText;
        frame.check = MepEvaluate(head.checksumText, sum);
        frame.sum = sum;
        return MepRead::Frame;
    }
    if (frame.word == "END") {
        // An end line with no block before it: nothing to read after it.
        frame.flaw = MepFlaw::StrayLine;
        // check stays Missing here, so such a frame is never Sound.
        frame.checksumText = head.checksumText;
        frame.sum = sum;
        return MepRead::Frame;
    }
    frame.binary = frame.word == "TEXT" && MepWord(head.text, 2) == "BINARY";
    c = ReadBlock(frame, sum, waitMs);
    if (c < 0) {
        return Outcome(c);
    }
    frame.sum = sum;
    return MepRead::Frame;
}
