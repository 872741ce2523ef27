#include "hostinfo/HostInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A record in which every field holds a value no other field holds, so a field written to the
// wrong place shows.
HostInfoRecord Distinctive() {
    HostInfoRecord r;
    r.UartBase = 0x02F8;
    r.UartIrq = 11;
    r.PortNumber = 0x0102;
    r.BaudRate = 115200;
    r.Parity = 2;
    r.DataBits = 7;
    r.StopBits = 3;
    r.XonXoff = true;
    r.RtsCts = false;
    r.DtrDsr = true;
    r.UserId = "70000,1";
    r.Password = "SECRET";
    r.AppPalette = std::string("\x71\x1F\x2E", 3);
    r.InDir = "C:\\MAIL\\IN";
    r.OutDir = "D:OUT\\";
    r.PacketId = "CORVID";
    r.SendMail = false;
    r.ReceiveMail = true;
    r.LogFileName = "C:\\CORVID.LOG";
    r.DatePicture = "dd-nnn-yy";
    r.TimePicture = "hh:mm:ss te";
    r.PortType = 5;
    r.NetPortNumber = 9;
    for (std::size_t i = 0; i < r.NetParamBlock.size(); ++i) {
        r.NetParamBlock[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return r;
}

std::vector<uint8_t> Slice(const HostInfoBytes& bytes, std::size_t offset, std::size_t count) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

std::vector<uint8_t> Counted(const std::string& text) {
    std::vector<uint8_t> bytes(text.size() + 1);
    bytes[0] = static_cast<uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[i + 1] = static_cast<uint8_t>(text[i]);
    }
    return bytes;
}

TEST(HostInfoLayout, FieldsFollowEachOtherAtTheirOffsetsAndFillTheRecord) {
    struct Row {
        const char* name;
        std::size_t offset;
        std::size_t size;
    };
    const Row expected[] = {
        {"UartBase", 0, 2},       {"UartIrq", 2, 1},         {"PortNumber", 3, 2},
        {"BaudRate", 5, 4},       {"Parity", 9, 1},          {"DataBits", 10, 1},
        {"StopBits", 11, 1},      {"XonXoff", 12, 1},        {"RtsCts", 13, 1},
        {"DtrDsr", 14, 1},        {"UserId", 15, 31},        {"Password", 46, 15},
        {"AppPalette", 61, 76},   {"InDir", 137, 65},        {"OutDir", 202, 65},
        {"PacketId", 267, 9},     {"SendMail", 276, 1},      {"ReceiveMail", 277, 1},
        {"LogFileName", 278, 65}, {"DatePicture", 343, 11},  {"TimePicture", 354, 12},
        {"PortType", 366, 1},     {"NetPortNumber", 367, 1}, {"NetParamBlock", 368, 15},
    };
    const auto& layout = HostInfoLayout();
    ASSERT_EQ(layout.size(), std::size(expected));
    std::size_t next = 0;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(layout[i].name, expected[i].name);
        EXPECT_EQ(layout[i].offset, expected[i].offset);
        EXPECT_EQ(layout[i].size, expected[i].size);
        EXPECT_EQ(layout[i].offset, next) << "gap or overlap before the field";
        next = layout[i].offset + layout[i].size;
    }
    EXPECT_EQ(next, HostInfoRecordSize);
}

TEST(EncodeHostInfo, WritesEachFieldLittleEndianAtItsOffset) {
    const HostInfoBytes bytes = EncodeHostInfo(Distinctive());
    struct Row {
        const char* label;
        std::size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"UartBase low byte first", 0, {0xF8, 0x02}},
        {"UartIrq", 2, {11}},
        {"PortNumber low byte first", 3, {0x02, 0x01}},
        {"BaudRate 115200 in four bytes", 5, {0x00, 0xC2, 0x01, 0x00}},
        {"Parity, DataBits, StopBits", 9, {2, 7, 3}},
        {"flags as 1 and 0", 12, {1, 0, 1}},
        {"UserId counted", 15, Counted("70000,1")},
        {"Password counted", 46, Counted("SECRET")},
        {"AppPalette counted", 61, {3, 0x71, 0x1F, 0x2E}},
        {"InDir counted", 137, Counted("C:\\MAIL\\IN")},
        {"OutDir counted", 202, Counted("D:OUT\\")},
        {"PacketId counted", 267, Counted("CORVID")},
        {"SendMail, ReceiveMail", 276, {0, 1}},
        {"LogFileName counted", 278, Counted("C:\\CORVID.LOG")},
        {"DatePicture counted", 343, Counted("dd-nnn-yy")},
        {"TimePicture counted", 354, Counted("hh:mm:ss te")},
        {"PortType, NetPortNumber", 366, {5, 9}},
        {"NetParamBlock first and last", 368, {0xA0, 0xA1}},
        {"NetParamBlock ends the record", 381, {0xAD, 0xAE}},
        {"unused text bytes are zero", 15 + 1 + 7, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Slice(bytes, row.offset, row.bytes.size()), row.bytes) << row.label;
    }
}

TEST(EncodeHostInfo, NegativeSpeedAndOverlongTextsKeepTheirFields) {
    HostInfoRecord r;
    r.BaudRate = -2;
    r.UserId = std::string(40, 'U');
    r.PacketId = "TOOLONGNAME";
    const HostInfoBytes bytes = EncodeHostInfo(r);
    EXPECT_EQ(Slice(bytes, 5, 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bytes[15], UserIdCapacity) << "text cut to its capacity";
    EXPECT_EQ(bytes[46], 0) << "the password's length byte is not overrun";
    EXPECT_EQ(bytes[267], PacketIdCapacity);
    EXPECT_EQ(bytes[276], 0) << "the packet id does not spill into SendMail";
    EXPECT_EQ(DecodeHostInfo(bytes).BaudRate, -2);
}

TEST(DecodeHostInfo, ReadsBackWhatWasWritten) {
    const HostInfoRecord original = Distinctive();
    EXPECT_EQ(DecodeHostInfo(EncodeHostInfo(original)), original);
}

TEST(DecodeHostInfo, HostileLengthBytesAreCutToTheField) {
    struct Row {
        const char* label;
        std::size_t offset;
        std::string HostInfoRecord::*field;
        std::size_t capacity;
    };
    const Row rows[] = {
        {"UserId", 15, &HostInfoRecord::UserId, UserIdCapacity},
        {"Password", 46, &HostInfoRecord::Password, PasswordCapacity},
        {"AppPalette", 61, &HostInfoRecord::AppPalette, AppPaletteCapacity},
        {"InDir", 137, &HostInfoRecord::InDir, FolderDirCapacity},
        {"OutDir", 202, &HostInfoRecord::OutDir, FolderDirCapacity},
        {"PacketId", 267, &HostInfoRecord::PacketId, PacketIdCapacity},
        {"LogFileName", 278, &HostInfoRecord::LogFileName, LogFileNameCapacity},
        {"DatePicture", 343, &HostInfoRecord::DatePicture, DatePictureCapacity},
        {"TimePicture", 354, &HostInfoRecord::TimePicture, TimePictureCapacity},
    };
    for (const Row& row : rows) {
        HostInfoBytes bytes{};
        // The field's own bytes are 'x'; the byte after the field is a different letter, which
        // must never appear in the text.
        for (std::size_t i = 1; i <= row.capacity; ++i) {
            bytes[row.offset + i] = 'x';
        }
        if (row.offset + row.capacity + 1 < HostInfoRecordSize) {
            bytes[row.offset + row.capacity + 1] = 'Z';
        }
        bytes[row.offset] = 255;
        const HostInfoRecord record = DecodeHostInfo(bytes);
        EXPECT_EQ(record.*row.field, std::string(row.capacity, 'x')) << row.label;
    }
}

TEST(DecodeHostInfo, TextEndsAtItsLengthAndAnyNonzeroFlagIsTrue) {
    HostInfoBytes bytes{};
    const std::string stored = "ABCgarbage";
    bytes[15] = 3;
    std::copy(stored.begin(), stored.end(), bytes.begin() + 16);
    bytes[12] = 0x80;
    bytes[13] = 0;
    bytes[276] = 0xFF;
    bytes[277] = 2;
    const HostInfoRecord r = DecodeHostInfo(bytes);
    EXPECT_EQ(r.UserId, "ABC");
    EXPECT_TRUE(r.XonXoff);
    EXPECT_FALSE(r.RtsCts);
    EXPECT_TRUE(r.SendMail);
    EXPECT_TRUE(r.ReceiveMail);
}

TEST(NormaliseFolderDir, AddsTheBackslashOnlyWhereADirectoryNeedsIt) {
    const std::string full(FolderDirCapacity, 'D');
    struct Row {
        const char* label;
        std::string dir;
        std::string normal;
    };
    const Row rows[] = {
        {"directory without backslash", "C:\\MAIL", "C:\\MAIL\\"},
        {"drive only", "C:", "C:"},
        {"already ends in backslash", "C:\\MAIL\\", "C:\\MAIL\\"},
        {"empty stays empty", "", ""},
        {"relative name", "MAIL", "MAIL\\"},
        {"one short of full gains it", full.substr(1), full.substr(1) + "\\"},
        {"a full field has no room", full, full},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NormaliseFolderDir(row.dir), row.normal) << row.label;
    }
}

} // namespace
