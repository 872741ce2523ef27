#pragma once
// The service's own framing of the batch protocol: checksums, escaping of data lines, command
// words, and the bytes of each command and block it sends. Written for the simulator alone, so
// that a fault in the gateway's framing cannot hide behind the same fault here.
#include <cstdint>
#include <string>
#include <vector>

// Every reply code the simulator sends.
enum class MepCode : int {
    Ok = 100,
    ChecksumWrong = 401, // the block or command failed its checksum, or carried none
    TermRefused = 402,   // only on request (--fault term402)
    OutOfOrder = 403,    // e.g. ENV before CREATE, SEND before ENV
    Unknown = 404,       // a command word the service does not know
    Malformed = 405,     // a line too long, a block too large, a stray line in a block
    NotStored = 406,     // the received message could not be recorded
};

// Commands sent as "/" word "*" checksum, with no data block.
bool IsSimpleCommand(const std::string& word);

// The n-th word (from 1) of a command or end line; words are separated by runs of blank,
// "*", "/" and ":". Empty when there are fewer words.
std::string MepWord(const std::string& line, int n);

// Sum modulo 65536 of the byte values, added to start.
uint16_t MepSum(const std::string& bytes, uint16_t start = 0);

// Whether a data byte travels as itself; every other byte goes as "%" and two hex digits.
bool MepTravelsPlain(uint8_t byte);
std::string MepEscape(const std::string& bytes);

// Builds what the simulator sends. A corrupt frame carries a checksum one off the true one.
enum class MepChecksum { True, Corrupt };

std::string MepSimpleFrame(const std::string& word, MepChecksum checksum = MepChecksum::True);
// "/" command CR LF, each line escaped with CR LF, "/END " first word "*" checksum CR LF.
std::string MepBlockFrame(const std::string& command, const std::vector<std::string>& lines,
                          MepChecksum checksum = MepChecksum::True);
// A binary block: the bytes escaped in lines of at most MepBinaryLineLength characters; a line
// that does not stand for a CR LF of the data ends in "%".
constexpr size_t MepBinaryLineLength = 72;
std::string MepBinaryFrame(const std::string& command, const std::string& bytes,
                           MepChecksum checksum = MepChecksum::True);
