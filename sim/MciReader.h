#pragma once
// Reads the commands and blocks the gateway sends, byte by byte, checking each against its
// checksum. The sum starts at the "/" of the command line, takes in every byte after it (line
// ends included), pauses from a "*" to the end of that line, and stops after the "*" of the end
// line. Data lines are unescaped as they arrive, so no line or block sizes an allocation beyond
// the limits below.
#include "sim/ByteChannel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t MepMaxCommandLength = 255;
constexpr size_t MepMaxLineLength = 4096;      // unescaped bytes of one text line
constexpr size_t MepMaxBlockBytes = 16u << 20; // unescaped bytes of one block
constexpr size_t MepMaxLines = 20000;          // data lines of one block

enum class MepCheck {
    Good,    // the written sum matches
    Wrong,   // it differs, or is not a hexadecimal number
    Missing, // no "*" or nothing after it
    Waived,  // "ZZZZ" in any case: accepted without comparison
};

enum class MepFlaw {
    None,
    LongCommand, // the command line passed MepMaxCommandLength
    LongLine,    // a text line passed MepMaxLineLength
    TooLarge,    // the block passed MepMaxBlockBytes or MepMaxLines
    StrayLine,   // a line with a bare "/" inside a block that is not its end line, or an
                 // end line where a command was expected
    EndMismatch, // the end line names another command
};

struct MepFrame {
    std::string command; // the command line after "/", up to its "*" or line end
    std::string word;    // its first word
    bool simple = false;
    bool binary = false;            // TEXT BINARY: the data is in bytes
    std::vector<std::string> lines; // unescaped data lines of any other block
    std::string bytes;              // unescaped data of a binary block, line ends as meant
    uint16_t sum = 0;               // what the frame's bytes add up to
    std::string checksumText;       // as written after "*", blanks trimmed
    MepCheck check = MepCheck::Missing;
    MepFlaw flaw = MepFlaw::None;
    size_t strayBytes = 0; // bare control or high bytes in data lines, dropped

    bool Sound() const {
        return flaw == MepFlaw::None && (check == MepCheck::Good || check == MepCheck::Waived);
    }
};

enum class MepRead { Frame, Timeout, Closed };

// The check of a written checksum against the computed sum.
MepCheck MepEvaluate(const std::string& written, uint16_t sum);

class MepReader {
  public:
    explicit MepReader(ByteChannel& channel) : m_channel(channel) {}
    // Lines that do not begin with "/" are skipped first. Each byte is waited for at most
    // waitMs; Timeout and Closed leave the frame incomplete.
    MepRead Read(MepFrame& frame, uint32_t waitMs);

  private:
    struct SlashLine {
        std::string text;
        std::string checksumText;
    };
    // The rest of a line after its "/": adds to the sum up to and including the first "*".
    int ReadSlashLine(SlashLine& line, uint16_t& sum, uint32_t waitMs);
    int ReadBlock(MepFrame& frame, uint16_t& sum, uint32_t waitMs);

    ByteChannel& m_channel;
};
