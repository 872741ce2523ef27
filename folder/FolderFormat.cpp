#include "folder/FolderFormat.h"

#include <array>
#include <cstdint>

#include "folder/HeaderLine.h"
#include "folder/TabStops.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"
#include "util/Strings.h"

namespace {

struct FlagName {
    uint8_t bit;
    const char* written;
    std::string_view accepted[2];
};

constexpr std::array<FlagName, 7> FlagNames{{
    {FlagRead, "Read", {"READ", {}}},
    {FlagReplied, "Replied", {"REPLIED", {}}},
    {FlagKeep, "Keep", {"SAVE", "KEEP"}},
    {FlagHold, "Hold", {"HOLD", {}}},
    {FlagSent, "Sent", {"SENT", {}}},
    {FlagMarked, "Marked", {"MARKED", {}}},
    {FlagSaved, "Saved", {"SAVED", {}}},
}};

std::string Cut(std::string text, std::size_t capacity) {
    if (text.size() > capacity) {
        text.resize(capacity);
    }
    return text;
}

// A header value must stay on its own line.
std::string CleanValue(std::string value) {
    for (char& c : value) {
        if (uint8_t(c) < 0x20) {
            c = ' ';
        }
    }
    return value;
}

// A text line as it goes into the file: split at CR LF, CR or LF, Ctrl-Z made a blank (it would
// end the file for every reader), a line equal to the marker escaped.
void AppendTextLine(std::vector<std::string>& out, const std::string& text) {
    std::string piece;
    auto finish = [&]() {
        out.push_back(piece == FolderMarker ? ">" + piece : piece);
        piece.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            finish();
        } else if (c == '\n') {
            finish();
        } else {
            piece += c == '\x1A' ? ' ' : c;
        }
    }
    finish();
}

bool HasDigit(const std::string& text) {
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            return true;
        }
    }
    return false;
}

} // namespace

std::string FlagWords(uint8_t flags) {
    std::string words;
    for (const FlagName& flag : FlagNames) {
        if ((flags & flag.bit) != 0) {
            if (!words.empty()) {
                words += ',';
            }
            words += flag.written;
        }
    }
    return words;
}

uint8_t ReadFlagWords(std::string_view value) {
    uint8_t flags = 0;
    HeaderFields fields(value);
    std::string_view field;
    for (int n = 1; n <= 255 && fields.Next(field) && !field.empty(); ++n) {
        for (const FlagName& flag : FlagNames) {
            for (std::string_view accepted : flag.accepted) {
                // Flag words are shorter than a key, so the key comparison serves.
                if (!accepted.empty() && HeaderKeyIs(field, accepted)) {
                    flags |= flag.bit;
                }
            }
        }
    }
    return flags;
}

std::string FlagsLine(uint8_t flags) {
    return "Flags: " + FlagWords(flags);
}

std::string WrittenBbs(const MessageHeader& header) {
    return TrimBlanks(CleanValue(Cut(header.BBS, BbsCapacity)));
}

bool WritePreamble(TextFile& file) {
    return file.WriteLine(PreambleStart + FormatToday(FolderDatePicture)) && file.WriteLine("");
}

std::vector<std::string> RecordLines(const MessageHeader& header, const LineList& text,
                                     uint8_t flags) {
    auto yesNo = [&](uint8_t bit) { return (header.Options & bit) != 0 ? "YES" : "No"; };
    std::vector<std::string> lines;
    lines.reserve(16 + std::size_t(text.LineCount()));
    lines.push_back(FolderMarker);
    lines.push_back("BBS: " + CleanValue(Cut(header.BBS, BbsCapacity)));
    lines.push_back("Conference: " + std::to_string(header.Conference) + "," +
                    CleanValue(Cut(header.ConferenceName, ConferenceNameCapacity)));
    lines.push_back("Number: " + LongToText(header.Number));
    lines.push_back("Reply-to: " + LongToText(header.ReplyTo));
    lines.push_back(std::string("Private: ") + yesNo(OptionPrivate));
    lines.push_back(std::string("Receipt: ") + yesNo(OptionReceipt));
    lines.push_back("Date: " + FormatDayNumber(FolderDatePicture, header.Date) + "," +
                    FormatDaySeconds(FolderTimePicture, header.Time));
    if (header.HasAttachment()) {
        lines.push_back("Attach: " + CleanValue(Cut(header.AttachName, AttachNameCapacity)) + "," +
                        CleanValue(header.AttachPath));
    }
    lines.push_back("From: " + CleanValue(header.From));
    lines.push_back("To: " + CleanValue(header.To));
    lines.push_back("Subject: " + CleanValue(header.Subject));
    if (!header.RoutedTo.empty()) {
        lines.push_back("Routed-to:" + CleanValue(header.RoutedTo));
    }
    lines.push_back(FlagsLine(flags));
    lines.emplace_back();
    for (int i = 0; i < text.LineCount(); ++i) {
        AppendTextLine(lines, text.GetLine(i));
    }
    lines.emplace_back();
    return lines;
}

bool WriteRecord(TextFile& file, const MessageHeader& header, const LineList& text, uint8_t flags) {
    for (const std::string& line : RecordLines(header, text, flags)) {
        if (!file.WriteLine(line)) {
            return false;
        }
    }
    return true;
}

bool ScanFolder(TextFile& file, const std::function<bool(const ScannedRecord&)>& report,
                const std::function<void(const UnindexedRecord&)>& unindexed) {
    std::string_view line;
    std::string_view key;
    std::string_view value;
    bool candidate = false;
    ScannedRecord scratch;
    while (!file.AtEof()) {
        // Outside a header only a marker line matters, and it can only be a line that starts
        // with the marker's first character.
        if (!candidate) {
            if (!file.SkipToLineStartingWith(FolderMarker[0])) {
                return false;
            }
            if (file.AtEof()) {
                break;
            }
        }
        // The marker's own start, so that a marker line not ending in CR LF is still found.
        const int32_t lineStart = TextPosition(file);
        if (!file.ReadLineView(line)) {
            return false;
        }
        if (line == FolderMarker) {
            if (candidate && unindexed) {
                unindexed(UnindexedRecord{scratch.entry.Position, lineStart});
            }
            candidate = true;
            scratch = ScannedRecord{};
            scratch.entry.Position = lineStart;
            continue;
        }
        if (!candidate) {
            continue;
        }
        if (SplitHeaderLine(line, key, value)) {
            if (HeaderKeyIs(key, "BBS")) {
                scratch.entry.BBS = value.substr(0, BbsCapacity);
            } else if (HeaderKeyIs(key, "CONFERENCE")) {
                scratch.entry.Conference = uint16_t(HeaderNumber(value, 1));
            } else if (HeaderKeyIs(key, "NUMBER")) {
                scratch.entry.Number = HeaderNumber(value, 1);
            } else if (HeaderKeyIs(key, "FLAGS")) {
                scratch.flags = ReadFlagWords(value);
            }
        } else if (line.empty() && !scratch.entry.BBS.empty()) {
            candidate = false;
            if (!report(scratch)) {
                return true;
            }
        }
    }
    if (candidate && unindexed && file.Error() == 0) {
        unindexed(UnindexedRecord{scratch.entry.Position, TextPosition(file)});
    }
    return file.Error() == 0;
}

void ApplyHeaderLine(MessageHeader& header, std::string_view key, std::string_view value) {
    auto setOption = [&](uint8_t bit) {
        if (HeaderLetter(value, 1) == 'Y') {
            header.Options |= bit;
        } else {
            header.Options &= uint8_t(~bit);
        }
    };
    if (key == "BBS") {
        header.BBS = value.substr(0, BbsCapacity);
    } else if (key == "CONFERENCE") {
        header.Conference = uint16_t(HeaderNumber(value, 1));
        header.ConferenceName = Cut(HeaderField(value, 2), ConferenceNameCapacity);
    } else if (key == "NUMBER") {
        header.Number = HeaderNumber(value, 1);
    } else if (key == "REPLY-TO") {
        header.ReplyTo = HeaderNumber(value, 1);
    } else if (key == "PRIVATE") {
        setOption(OptionPrivate);
    } else if (key == "RECEIPT") {
        setOption(OptionReceipt);
    } else if (key == "DATE") {
        // A field without digits is the blank picture written for a missing date or time; read
        // through the picture it would become a made-up date, so it stays missing.
        const std::string date = HeaderField(value, 1);
        const std::string time = HeaderField(value, 2);
        header.Date = HasDigit(date) ? ParseDayNumber(FolderDatePicture, date) : NoDate;
        header.Time = HasDigit(time) ? ParseDaySeconds(FolderTimePicture, time) : NoTime;
    } else if (key == "ATTACH") {
        header.AttachName = Cut(HeaderField(value, 1), AttachNameCapacity);
        header.AttachPath = HeaderField(value, 2);
    } else if (key == "FROM") {
        header.From = value;
    } else if (key == "TO") {
        header.To = value;
    } else if (key == "SUBJECT") {
        header.Subject = value;
    } else if (key == "ROUTED-TO") {
        header.RoutedTo = value;
    }
}

bool ReadHeader(TextFile& file, MessageHeader& header) {
    header.Clear();
    std::string_view line;
    if (!file.ReadLineView(line)) {
        return false;
    }
    if (line != FolderMarker) {
        return true;
    }
    std::string_view key;
    std::string_view value;
    char upper[HeaderKeyCapacity];
    while (!file.AtEof()) {
        if (!file.ReadLineView(line)) {
            return false;
        }
        if (!SplitHeaderLine(line, key, value)) {
            break;
        }
        ApplyHeaderLine(header, UpperKey(key, upper), value);
    }
    return file.Error() == 0;
}

bool ReadBody(TextFile& file, LineList& text) {
    std::string_view line;
    char expanded[MaxLineLength];
    for (;;) {
        if (!file.ReadLineView(line)) {
            return false;
        }
        if (line == FolderMarker || file.AtEof()) {
            break;
        }
        text.AddLine(ExpandTabsInto(line, FolderTabSize, expanded));
    }
    text.TrimBlankTail();
    // A text with lines missing must not pass for the message.
    return file.Error() == 0 && !text.MemoryRefused();
}

namespace {

// HeaderLine(line) giving the key FLAGS, without taking the line apart.
bool IsFlagsLine(std::string_view line) {
    std::string_view key;
    std::string_view value;
    return SplitHeaderLine(line, key, value) && HeaderKeyIs(key, "FLAGS");
}

// Copies one record from the source's current position, its flags line regenerated.
bool CopyRecord(TextFile& source, TextFile& target, uint8_t flags) {
    std::string_view line;
    if (!source.ReadLineView(line) || !target.WriteLine(line)) {
        return false;
    }
    bool flagsWritten = false;
    for (;;) {
        // Past the flags, lines go over unchanged up to the next marker line.
        if (flagsWritten && !source.CopyPlainLinesTo(target, FolderMarker[0])) {
            return false;
        }
        if (source.AtEof()) {
            break;
        }
        if (!source.ReadLineView(line)) {
            return false;
        }
        if (line == FolderMarker) {
            break;
        }
        if (!flagsWritten) {
            if (line.empty()) {
                flagsWritten = true;
                if (!target.WriteLine(FlagsLine(flags))) {
                    return false;
                }
            } else if (IsFlagsLine(line)) {
                flagsWritten = true;
                if (!target.WriteLine(FlagsLine(flags))) {
                    return false;
                }
                continue;
            }
        }
        if (!target.WriteLine(line)) {
            return false;
        }
    }
    return source.Error() == 0 && target.Error() == 0;
}

bool CopyPreamble(TextFile& source, TextFile& target) {
    std::string_view line;
    if (source.AtEof()) {
        return source.Error() == 0;
    }
    if (!source.ReadLineView(line) || !target.WriteLine(line)) {
        return false;
    }
    while (!source.AtEof()) {
        if (!source.ReadLineView(line)) {
            return false;
        }
        if (line == FolderMarker) {
            break;
        }
        if (!target.WriteLine(line)) {
            return false;
        }
    }
    return source.Error() == 0;
}

} // namespace

uint16_t RewriteFolder(const std::string& fileName, const PointerList<FolderIndexEntry>& index,
                       const uint8_t* flags, std::size_t bufferSize,
                       const std::vector<UnindexedRecord>* unindexed) {
    // A read-only folder cannot be erased, so it is not replaced either.
    uint8_t attributes = 0;
    const uint16_t attributeCode = DosGetAttributes(fileName, attributes);
    DosClearPendingError();
    if (attributeCode == 0 && (attributes & FaReadOnly) != 0) {
        DosSetIoResult(DosErrAccessDenied);
        return DosErrAccessDenied;
    }
    TextFile source;
    TextFile target;
    if (bufferSize > 0) {
        source.SetBuffer(bufferSize);
        target.SetBuffer(bufferSize);
    }
    uint16_t code = source.Reset(fileName);
    if (code != 0) {
        return code;
    }
    std::string tempName;
    if (!MakeTempFile(DirOfPath(fileName), tempName)) {
        return LastIoError() != 0 ? LastIoError() : DosErrAccessDenied;
    }
    code = target.Rewrite(tempName);
    // Records no reader lists go back among the others where they stood (a replaced message,
    // moved to the end, may take them along before its place). Only the file's last record can
    // end inside a line, and nothing is written after it.
    std::vector<UnindexedRecord> found;
    bool ok = code == 0;
    if (ok && unindexed == nullptr) {
        ok = ScanFolder(
                 source, [](const ScannedRecord&) { return true; },
                 [&found](const UnindexedRecord& record) { found.push_back(record); }) &&
             SeekText(source, 0);
    }
    const std::vector<UnindexedRecord>& kept = unindexed == nullptr ? found : *unindexed;
    ok = ok && CopyPreamble(source, target);
    std::size_t nextKept = 0;
    auto copyKept = [&](int32_t before) {
        for (; ok && nextKept < kept.size() && kept[nextKept].position < before; ++nextKept) {
            const UnindexedRecord& record = kept[nextKept];
            ok = SeekText(source, record.position) &&
                 source.CopyBytesTo(target, record.end - record.position);
        }
    };
    for (int i = 0; ok && i < index.Count(); ++i) {
        copyKept(index.At(i)->Position);
        ok = ok && SeekText(source, index.At(i)->Position) &&
             CopyRecord(source, target, flags == nullptr ? 0 : flags[i]);
    }
    copyKept(INT32_MAX);
    source.Close();
    const uint16_t closed = target.Close();
    if (ok && closed == 0) {
        code = ReplaceFileDurably(tempName, fileName);
        if (code == 0) {
            return 0;
        }
    } else {
        code = target.Error() != 0   ? target.Error()
               : source.Error() != 0 ? source.Error()
                                     : DosErrDiskWrite;
    }
    DosErase(tempName);
    ClearIoErrors();
    DosSetIoResult(code);
    return code;
}
