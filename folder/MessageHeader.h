#pragma once
// The header of a folder message and the message itself (text lines plus header).
#include <cstdint>
#include <string>

#include "folder/LineList.h"

// Options bits.
constexpr uint8_t OptionPrivate = 0x01;
constexpr uint8_t OptionReceipt = 0x04;

// Capacities of the header's fixed-size texts.
constexpr std::size_t BbsCapacity = 8;
constexpr std::size_t ConferenceNameCapacity = 13;
constexpr std::size_t AttachNameCapacity = 12;

struct MessageHeader {
    std::string BBS;            // up to 8 characters
    uint16_t Conference = 0;    //
    std::string ConferenceName; // up to 13 characters
    int32_t Number = 0;
    std::string From;    // empty = absent
    std::string To;      // empty = absent
    std::string Subject; // empty = absent
    uint16_t Date = 0;   // DayNumber; NoDate when unset
    int32_t Time = 0;    // DaySeconds; NoTime when unset
    int32_t ReplyTo = 0;
    std::string AttachPath; // empty = no attachment
    std::string AttachName; // up to 12 characters
    std::string RoutedTo;   // empty = none
    uint8_t Options = 0;

    // Every number 0 (Date and Time included), every text empty, Options 0.
    void Clear() { *this = MessageHeader{}; }
    bool HasAttachment() const { return !AttachPath.empty(); }
};

// A message as the folder hands it out: its text lines and its header. Whoever obtains one
// owns it and disposes of it.
class FolderMessage : public LineList {
  public:
    FolderMessage() : LineList(50, 50) {}

    MessageHeader Header;
};
