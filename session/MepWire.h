#pragma once
// The batch protocol's wire format: words, simple and block commands, the byte sum that checks
// a block, and the escaping of data lines. Pure text operations, shared by the reads and sends
// of session/MepLink.h and by the tests.
#include <cstdint>
#include <string>

#include "util/Strings.h"

// Longest command word kept (LastCommand, ReplyCommand).
constexpr std::size_t MepWordCapacity = 15;
// Longest received line kept.
constexpr std::size_t MepLineCapacity = 255;
// The end line's checksum word that is accepted without comparison.
inline constexpr char MepNoChecksum[] = "$ZZZZ";

// Words of commands and end lines are separated by runs of blank, '*', '/' and ':'.
const CharSet& MepDelimiters();
// The n-th word (from 1) of a command or end line.
std::string MepWord(uint8_t n, const std::string& line);
// CREATE, SEND, TERM, BUSY, SCAN and TURN travel without a data block.
bool IsMepSimpleCommand(const std::string& word);

// Adds the byte values to a running sum, modulo 65536.
uint16_t MepSum(uint16_t sum, const std::string& bytes);

// Every byte outside 20h-24h, 26h-29h, 2Bh-2Eh and 30h-7Eh becomes '%' and two upper-case
// hexadecimal digits.
std::string MepEscape(const std::string& bytes);

enum class MepLineEnd { Omit, Add };
// '%' and two hexadecimal digits (either case) become that byte. A '%' that is the line's last
// character is removed and means the line goes on; otherwise, with MepLineEnd::Add, CR LF follows.
std::string MepUnescape(const std::string& line, MepLineEnd lineEnd);

// The whole line of a simple command: "/" word "*" checksum CR LF.
std::string MepSimpleCommandLine(const std::string& word);

// Reads a received line byte by byte, as the line arrives: keeps the printable bytes 20h-7Eh
// (up to MepLineCapacity), ends at LF, and sums into the checksum from a '/' (or from the first
// byte when summing starts on) up to and including a '*'.
class MepLineReader {
  public:
    enum class Summing { Off, On };

    void Start(Summing summing);
    // Takes one byte; true when it was the LF that ends the line.
    bool Push(uint8_t byte, uint16_t& checksum);
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
    bool m_summing = false;
};
