#pragma once
// The tests' side of the line: a hand-played gateway that sends fixed bytes and reads what the
// service sends. Its checksums, escapes and framing are written here again from the rules, so
// that a fault in the simulator's own framing cannot hide behind the same fault here.
#include "platform/clock/Clock.h"
#include "sim/MciService.h"
#include "tests/sim/CallerLine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace mcitest {

inline std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

inline unsigned Sum(const std::string& bytes) {
    unsigned sum = 0;
    for (unsigned char c : bytes) {
        sum = (sum + c) & 0xFFFF;
    }
    return sum;
}

// Plain bytes: 20h-24h, 26h-29h, 2Bh-2Eh, 30h-7Eh.
inline std::string Escape(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        const bool plain = (c >= 0x20 && c <= 0x24) || (c >= 0x26 && c <= 0x29) ||
                           (c >= 0x2B && c <= 0x2E) || (c >= 0x30 && c <= 0x7E);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

inline int HexDigit(char c) {
    const std::string digits = "0123456789ABCDEF";
    const size_t at = digits.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// Undoes the escapes of one line; continued tells whether it ended in a lone "%".
inline std::string Unescape(const std::string& line, bool* continued = nullptr) {
    std::string out;
    bool trailing = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '%' && i + 1 == line.size()) {
            trailing = true;
        } else if (line[i] == '%' && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 &&
                   HexDigit(line[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2])));
            i += 2;
        } else {
            out.push_back(line[i]);
        }
    }
    if (continued != nullptr) {
        *continued = trailing;
    }
    return out;
}

// A simple command as the gateway sends it; delta spoils the checksum.
inline std::string Simple(const std::string& word, int delta = 0) {
    const std::string head = "/" + word + "*";
    return head + Hex4(Sum(head) + static_cast<unsigned>(delta)) + "\r\n";
}

// A block of raw (already escaped) data lines; checksum, when given, is written in place of
// the true one, and endWord in place of the command's first word.
inline std::string RawBlock(const std::string& command, const std::vector<std::string>& rawLines,
                            const std::string* checksum = nullptr,
                            const std::string* endWord = nullptr) {
    std::string body = "/" + command + "\r\n";
    for (const std::string& line : rawLines) {
        body += line + "\r\n";
    }
    const std::string word = command.substr(0, command.find_first_of(" :*/"));
    const std::string head = "/END " + (endWord != nullptr ? *endWord : word) + "*";
    const std::string written = checksum != nullptr ? *checksum : Hex4(Sum(body + head));
    return body + head + written + "\r\n";
}

// A block as the gateway sends it, every data line escaped.
inline std::string Block(const std::string& command, const std::vector<std::string>& lines,
                         const std::string* checksum = nullptr) {
    std::vector<std::string> raw;
    for (const std::string& line : lines) {
        raw.push_back(Escape(line));
    }
    return RawBlock(command, raw, checksum);
}

// The checksum a frame carries, as written.
inline std::string WrittenChecksum(const std::string& frame) {
    const size_t star = frame.rfind('*');
    return frame.substr(star + 1, frame.size() - star - 3);
}

// A binary block as the gateway sends its attachment: one run of escaped text, the end line
// directly after the last data byte.
inline std::string GatewayBinary(const std::string& name, const std::string& bytes) {
    const std::string body = "/TEXT BINARY:" + name + "\r\n" + Escape(bytes);
    const std::string head = "/END TEXT*";
    return body + head + Hex4(Sum(body + head)) + "\r\n";
}

// A frame the service sent, read back line by line.
struct Frame {
    std::string command;            // after "/", before "*" or the line end
    std::vector<std::string> lines; // raw data lines, without CR LF
    bool simple = false;
    bool checkGood = false;
    std::string endWord;

    std::string Word(int n) const {
        std::vector<std::string> words;
        std::string word;
        for (char c : command + " ") {
            if (c == ' ' || c == ':' || c == '*' || c == '/') {
                if (!word.empty()) {
                    words.push_back(word);
                }
                word.clear();
            } else {
                word.push_back(c);
            }
        }
        return n >= 1 && static_cast<size_t>(n) <= words.size() ? words[n - 1] : "";
    }
    std::vector<std::string> Text() const {
        std::vector<std::string> text;
        for (const std::string& line : lines) {
            text.push_back(Unescape(line));
        }
        return text;
    }
    // The data of a binary block: CR LF after every line that does not end in "%".
    std::string Binary() const {
        std::string bytes;
        for (const std::string& line : lines) {
            bool continued = false;
            bytes += Unescape(line, &continued);
            if (!continued) {
                bytes += "\r\n";
            }
        }
        return bytes;
    }
};

using simtest::AllBytes;
using simtest::TempDir;

// The gateway: sends bytes and reads lines and frames.
class Line : public simtest::CallerLine {
  public:
    void Send(const std::string& bytes) {
        EXPECT_TRUE(SendBytes(bytes)) << "the service took not all of " << bytes;
    }

    // Whether the service hung up: end of stream with nothing else before it.
    bool HungUp(int waitMs = 10000) { return Read(waitMs) == -2; }

    // Whether nothing at all arrives within waitMs of real time.
    bool Quiet(int waitMs) { return Read(waitMs) == -1; }

    // One raw line without its CR LF; false at a time-out or the end of the stream.
    bool ReadLine(std::string& line, std::string& raw) {
        line.clear();
        raw.clear();
        for (;;) {
            const int c = Read();
            if (c < 0) {
                return false;
            }
            raw.push_back(static_cast<char>(c));
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return true;
            }
            line.push_back(static_cast<char>(c));
        }
    }

    // The next frame the service sends; command stays empty when none came.
    Frame ReadFrame() {
        Frame frame;
        std::string line, raw;
        do {
            if (!ReadLine(line, raw)) {
                return frame;
            }
        } while (line.empty() || line[0] != '/');
        const size_t star = line.find('*');
        if (star != std::string::npos) {
            frame.simple = true;
            frame.command = line.substr(1, star - 1);
            frame.checkGood = line.substr(star + 1) == Hex4(Sum(line.substr(0, star + 1)));
            return frame;
        }
        frame.command = line.substr(1);
        unsigned sum = Sum(raw);
        for (;;) {
            if (!ReadLine(line, raw)) {
                frame.command.clear();
                return frame;
            }
            if (line.rfind("/END ", 0) == 0) {
                const size_t end = line.find('*');
                frame.endWord = line.substr(5, end - 5);
                sum = (sum + Sum(line.substr(0, end + 1))) & 0xFFFF;
                frame.checkGood = end != std::string::npos && line.substr(end + 1) == Hex4(sum);
                return frame;
            }
            sum = (sum + Sum(raw)) & 0xFFFF;
            frame.lines.push_back(line);
        }
    }

    // Reads a frame and checks that it is the REPLY named, with a good checksum; its code.
    int ReadReply(const std::string& word) {
        const Frame frame = ReadFrame();
        EXPECT_EQ(frame.Word(1), "REPLY") << frame.command;
        EXPECT_EQ(frame.Word(2), word) << frame.command;
        EXPECT_TRUE(frame.checkGood) << frame.command;
        EXPECT_EQ(frame.endWord, "REPLY");
        return std::atoi(frame.Word(3).c_str());
    }
};

// Answers a frame of the service as a well-behaved gateway does.
inline std::string ReplyTo(const Frame& frame, int code = 100) {
    return Block("REPLY " + frame.Word(1) + " " + std::to_string(code), {});
}

// Answers every frame the service sends as master, up to and including the one whose first word
// is last; the frames in order.
inline std::vector<Frame> AnswerThrough(Line& line, const std::string& last) {
    std::vector<Frame> frames;
    for (int guard = 0; guard < 100; ++guard) {
        Frame frame = line.ReadFrame();
        if (frame.command.empty()) {
            ADD_FAILURE() << "no frame from the service";
            break;
        }
        EXPECT_TRUE(frame.checkGood) << frame.command;
        frames.push_back(frame);
        if (frame.Word(1) == last) {
            break;
        }
        line.Send(ReplyTo(frame));
    }
    return frames;
}

using ServiceThread = simtest::ServiceOnThread<MciService, MciOptions, MciMessage, MciResult>;

// Options for tests: waits long enough in fake time for a busy machine.
inline MciOptions TestOptions() {
    MciOptions options;
    options.user = "JSMITH";
    options.password = "Opensesame";
    options.replyWaitMs = 600000;
    options.idleMs = 600000;
    options.busyWaitMs = 600000;
    return options;
}

// The gateway's log-in: a carriage return, the credentials after the prompt; what the
// service sent up to and including "COM".
inline std::string LogIn(Line& line, const std::string& credentials = "JSMITH/BATCH/Opensesame") {
    line.Send("\r");
    bool found = false;
    line.ReadThrough("NAME:", &found);
    EXPECT_TRUE(found) << "no NAME: prompt";
    line.Send(credentials + "\r");
    return line.ReadThrough("COM");
}

// Log-in and the greeting block.
inline Frame LogInAndGreet(Line& line) {
    LogIn(line);
    return line.ReadFrame();
}

} // namespace mcitest
