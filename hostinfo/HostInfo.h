#pragma once
// The session parameters the host program hands over in TLINFO.DAT: one 383-byte record, read
// and written byte by byte in its little-endian layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t HostInfoRecordSize = 383;
using HostInfoBytes = std::array<uint8_t, HostInfoRecordSize>;

// Capacities of the string fields (the field itself is one length byte more).
constexpr std::size_t UserIdCapacity = 30;
constexpr std::size_t PasswordCapacity = 14;
constexpr std::size_t AppPaletteCapacity = 75;
constexpr std::size_t FolderDirCapacity = 64;
constexpr std::size_t PacketIdCapacity = 8;
constexpr std::size_t LogFileNameCapacity = 64;
constexpr std::size_t DatePictureCapacity = 10;
constexpr std::size_t TimePictureCapacity = 11;
constexpr std::size_t NetParamBlockSize = 15;

struct HostInfoRecord {
    uint16_t UartBase = 0;
    uint8_t UartIrq = 0;
    uint16_t PortNumber = 0;
    int32_t BaudRate = 0;
    uint8_t Parity = 0;
    uint8_t DataBits = 0;
    uint8_t StopBits = 0;
    bool XonXoff = false;
    bool RtsCts = false;
    bool DtrDsr = false;
    std::string UserId;     // string[30]
    std::string Password;   // string[14]
    std::string AppPalette; // string[75], attribute bytes in application-palette order
    std::string InDir;      // string[64]
    std::string OutDir;     // string[64]
    std::string PacketId;   // string[8]
    bool SendMail = false;
    bool ReceiveMail = false;
    std::string LogFileName; // string[64]
    std::string DatePicture; // string[10]
    std::string TimePicture; // string[11]
    uint8_t PortType = 0;
    uint8_t NetPortNumber = 0;
    std::array<uint8_t, NetParamBlockSize> NetParamBlock{};

    bool operator==(const HostInfoRecord&) const = default;
};

// Where each field sits; shared by the codec, the tool that shows the record and the tests.
enum class HostFieldKind { Unsigned8, Unsigned16, Signed32, Boolean, Text, Bytes };

struct HostFieldLayout {
    const char* name;
    std::size_t offset;
    std::size_t size; // bytes in the record (a text field: its length byte plus its capacity)
    HostFieldKind kind;
};

// Every field in record order; together they cover all 383 bytes without a gap.
const std::array<HostFieldLayout, 24>& HostInfoLayout();

// A text field's length byte larger than its capacity is read as the capacity; the bytes after
// the text are ignored. Booleans read any nonzero byte as true.
HostInfoRecord DecodeHostInfo(const HostInfoBytes& bytes);
// Texts longer than their capacity are cut; unused bytes after a text are written as 0.
HostInfoBytes EncodeHostInfo(const HostInfoRecord& record);

// The run's session parameters and the two flags copied out of them at load (app/LoadHostInfo.h
// loads them).
struct SessionParameters {
    HostInfoRecord HostInfo;
    // True until a load copies the record's flags.
    bool SendMail = true;
    bool ReceiveMail = true;
};

SessionParameters& Parameters();
// Back to the state before any load (tests).
void ResetParameters();

// Appends '\' to a non-empty directory that ends in neither ':' nor '\', within the field's 64.
std::string NormaliseFolderDir(const std::string& dir);
