#pragma once
// The folder file format: a preamble, then records that each start at a marker line. Writes a
// record, scans a file into index entries, reads a header and a body, and compacts a file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "folder/PointerList.h"
#include "folder/LineList.h"
#include "folder/MessageHeader.h"
#include "folder/TextFile.h"

inline const std::string FolderMarker = "|ZEB$SOM|";
inline const std::string PreambleStart = "Zebulon Message Folder File - Created on ";
inline const std::string FolderDatePicture = "yyyy-mm-dd";
inline const std::string FolderTimePicture = "hh:mm";
constexpr uint8_t FolderTabSize = 8;

// Flag bits of a message.
constexpr uint8_t FlagRead = 0x01;
constexpr uint8_t FlagReplied = 0x02;
constexpr uint8_t FlagKeep = 0x04;
constexpr uint8_t FlagHold = 0x08;
constexpr uint8_t FlagSent = 0x10;
constexpr uint8_t FlagMarked = 0x20;
constexpr uint8_t FlagSaved = 0x40;

// The flag words of the set bits in table order, joined by commas ("Read,Keep").
std::string FlagWords(uint8_t flags);
// The flag byte of a FLAGS value; reading stops at the first empty field, unknown words are
// ignored.
uint8_t ReadFlagWords(std::string_view value);
// "Flags: " followed by FlagWords.
std::string FlagsLine(uint8_t flags);

struct FolderIndexEntry {
    std::string BBS; // up to 8 characters
    uint16_t Conference = 0;
    int32_t Number = 0;
    int32_t Position = 0; // byte offset of the record's marker line
};

// The BBS name the reader finds in the record written for this header: cut to 8 characters,
// control characters as blanks, blanks around it removed. The reader lists no record whose name
// is empty, so no such record may be written.
std::string WrittenBbs(const MessageHeader& header);

// The preamble a new folder file gets: the creation line with today's date and an empty line.
bool WritePreamble(TextFile& file);

// The lines of a record as written, marker to closing empty line. Header values lose their
// control characters and text lines are split at line ends, so that no value or line can
// create or break a record.
std::vector<std::string> RecordLines(const MessageHeader& header, const LineList& text,
                                     uint8_t flags);
bool WriteRecord(TextFile& file, const MessageHeader& header, const LineList& text, uint8_t flags);

// An indexed record as the scan finds it.
struct ScannedRecord {
    FolderIndexEntry entry;
    uint8_t flags = 0;
};
// A record the scan does not index (no BBS name, or no empty line after its header): the bytes
// from its marker line up to the next marker line or the end of the file.
struct UnindexedRecord {
    int32_t position = 0;
    int32_t end = 0;
};
// Reads the whole file from its current position, the start of a line, and reports every
// indexed record, and to unindexed (when given) every record it does not index; the scan stops
// early when report returns false. False on a read error.
bool ScanFolder(TextFile& file, const std::function<bool(const ScannedRecord&)>& report,
                const std::function<void(const UnindexedRecord&)>& unindexed = nullptr);

// Applies one header line (key and value as HeaderLine gives them) to a header.
void ApplyHeaderLine(MessageHeader& header, std::string_view key, std::string_view value);
// Empties the header, then reads it from a file positioned at a record's marker line. When
// the first line is not the marker the header stays empty. False on a read error.
bool ReadHeader(TextFile& file, MessageHeader& header);
// Reads the text that follows a header, tabs expanded, empty lines at the end removed. False
// on a read error or when memory for a line was refused.
bool ReadBody(TextFile& file, LineList& text);

// Rebuilds the folder file from the index: records in index order with their flags lines
// regenerated, records the reader cannot index kept byte for byte among them (no reader could
// have deleted them), everything else left out. The new file is written beside the folder, made
// durable and put in its place in one step; on any failure the folder stays as it was and the
// error number is returned. bufferSize > 0 asks for file buffers of that size (each is used
// only when its memory can be had).
// unindexed lists the records no reader lists as the folder's own scan found them; without it
// the file is scanned for them first.
uint16_t RewriteFolder(const std::string& fileName, const PointerList<FolderIndexEntry>& index,
                       const uint8_t* flags, std::size_t bufferSize,
                       const std::vector<UnindexedRecord>* unindexed = nullptr);
