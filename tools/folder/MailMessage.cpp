/*
 * Converts between folder messages and Internet mail using GMime. MailFromFolder builds a message
 * from a header and lines: addresses, subject, date, X-Corvid- fields, flag headers, a text part
 * and an optional attachment part. It then encodes it 7-bit and writes it out. FolderFromMail
 * parses one message and reads the same fields back, taking the first plain text part as the lines
 * and the first other leaf as the attachment. Folder text goes through the MailText conversions on
 * each side, and GObject references are released by the deleters below. Both entry points call
 * StartMailLibrary before touching GMime.
 */
#include "tools/folder/MailMessage.h"

#include <gmime/gmime.h>

#include <memory>

#include "folder/FolderFormat.h"
#include "folder/TextFile.h"
#include "tools/folder/AttachName.h"
#include "tools/folder/MailText.h"
#include "util/DatePicture.h"

namespace {

// Deleters for unique_ptr: one drops a GObject reference, the other frees memory that GLib
// returned.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GText = std::unique_ptr<char, GFree>;

const char* const HeaderBbs = "X-Corvid-BBS";
const char* const HeaderConference = "X-Corvid-Conference";
const char* const HeaderNumber = "X-Corvid-Number";
const char* const HeaderReplyTo = "X-Corvid-Reply-To";
const char* const HeaderRoutedTo = "X-Corvid-Routed-To";
const char* const HeaderPrivate = "X-Corvid-Private";
const char* const HeaderReceipt = "X-Corvid-Receipt";

// Only blanks and tabs are trimmed. Text made only of them gives an empty string.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One address of the folder's kind for a From or To field: "Name [id@host]" and "id@host"
// become mailboxes (so that a reply reaches them), anything else a group name.
InternetAddress* MailAddress(const std::string& folderText) {
    // "Ann [ann@host]" becomes name "Ann" and address "ann@host". "70000,1" has no '@', so it
    // becomes a group named "70000,1".
    const std::string text = Trimmed(FolderTextToUtf8(folderText));
    std::string name;
    std::string address = text;
    const std::size_t open = text.rfind('[');
    if (!text.empty() && text.back() == ']' && open != std::string::npos) {
        name = Trimmed(text.substr(0, open));
        address = text.substr(open + 1, text.size() - open - 2);
    }
    if (address.find('@') != std::string::npos) {
        // The address is taken as a mailbox only when GMime reads exactly one mailbox, with no
        // display name, that reads back unchanged. Anything else, such as "a@h, b@h", is kept
        // whole as a group name, so no part of the text is split or rewritten.
        GObjectPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, address.c_str()));
        if (parsed && internet_address_list_length(parsed.get()) == 1) {
            InternetAddress* one = internet_address_list_get_address(parsed.get(), 0);
            const char* oneName = internet_address_get_name(one);
            if (INTERNET_ADDRESS_IS_MAILBOX(one) && (oneName == nullptr || *oneName == '\0') &&
                address == internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(one))) {
                // The caller owns the returned reference.
                return internet_address_mailbox_new(name.c_str(), address.c_str());
            }
        }
    }
    return internet_address_group_new(text.c_str());
}

// The folder's text for an address field; empty when the field is missing or empty.
std::string FolderAddress(GMimeMessage* message, GMimeAddressType type, const char* field) {
    // The raw field is tested first, so a missing field gives an empty result rather than whatever
    // the parsed list holds.
    const char* value = g_mime_object_get_header(GMIME_OBJECT(message), field);
    if (value == nullptr) {
        return {};
    }
    InternetAddressList* list = g_mime_message_get_addresses(message, type);
    if (list != nullptr && internet_address_list_length(list) == 1) {
        InternetAddress* one = internet_address_list_get_address(list, 0);
        const char* name = internet_address_get_name(one);
        const std::string nameText = name == nullptr ? "" : Trimmed(name);
        // A group with no members is how MailFromFolder writes an address that is not a mail
        // address, so its name comes back as the original text.
        if (INTERNET_ADDRESS_IS_GROUP(one) &&
            internet_address_list_length(
                internet_address_group_get_members(INTERNET_ADDRESS_GROUP(one))) == 0) {
            return Utf8ToFolderText(nameText);
        }
        if (INTERNET_ADDRESS_IS_MAILBOX(one)) {
            const std::string address =
                internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(one));
            // A named mailbox gives "Name [address]", the same form MailAddress reads.
            return Utf8ToFolderText(nameText.empty() ? address : nameText + " [" + address + "]");
        }
    }
    // Not one address in mail's form (an id such as 70000,1, or several addresses): the
    // text as the user wrote it.
    return Utf8ToFolderText(Trimmed(value));
}

// A missing date gives now, and a missing time gives midnight of the date. For example, time 45296
// gives 12:34:56. With tm_isdst set to -1, mktime decides whether summer time applies.
std::time_t LocalTime(uint16_t date, int32_t time) {
    if (date == NoDate) {
        return std::time(nullptr);
    }
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    SplitDate(date, day, month, year);
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    if (time != NoTime) {
        parts.tm_hour = time / 3600;
        parts.tm_min = time / 60 % 60;
        parts.tm_sec = time % 60;
    }
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

// A folder text for a header field. A folder written by another program may hold a line end
// or another control character in a field; in a header a line end would begin a new field, or
// in an mbox file a new message, so each becomes a blank.
std::string HeaderText(const std::string& folderText) {
    // Bytes below 0x20 and DEL become blanks. Bytes of 0x80 and above are kept for the conversion
    // to UTF-8.
    std::string text = folderText;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') {
            c = ' ';
        }
    }
    return text;
}

// The value is made header-safe and converted to UTF-8, with charset "utf-8" so that GMime can
// encode any non-ASCII text.
void SetHeader(GMimeMessage* message, const char* field, const std::string& folderText) {
    g_mime_object_set_header(GMIME_OBJECT(message), field,
                             FolderTextToUtf8(HeaderText(folderText)).c_str(), "utf-8");
}

// Each part as its length and its bytes, so that no two different messages read the same.
void AddKeyPart(std::string& key, std::string_view part) {
    // For example, "ab" then "c" gives "2:ab1:c", while "a" then "bc" gives "1:a2:bc".
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

std::string GetHeader(GMimeMessage* message, const char* field) {
    const char* value = g_mime_object_get_header(GMIME_OBJECT(message), field);
    return value == nullptr ? std::string() : Utf8ToFolderText(Trimmed(value));
}

// The whole text must be the number: "12x" and "" both give 0.
long NumberOrZero(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0' ? value : 0;
}

// A line with '>' characters before "From " counts as well.
bool HasFromLine(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const std::size_t start = line.find_first_not_of('>');
        if (start != std::string::npos && line.compare(start, 5, "From ") == 0) {
            return true;
        }
    }
    return false;
}

// Every line is converted and ended with LF, so no lines gives an empty text.
GMimePart* TextPart(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += FolderTextToUtf8(line);
        text += '\n';
    }
    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(part, text.c_str());
    return GMIME_PART(part);
}

// The attachment is always sent as base64, whatever its bytes.
GMimePart* AttachmentPart(const std::string& name, const std::string& bytes) {
    GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
        bytes.data(), bytes.size()));
    GObjectPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    // A name from another program may carry a path or an escape sequence to the reader.
    g_mime_part_set_filename(part, SafeAttachName(name).c_str());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

// Copies the whole buffer of a GMime memory stream; the stream must be one.
std::string StreamBytes(GMimeStream* stream) {
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// Walks the parts in order: the first text part not marked as an attachment is the text,
// every other leaf is an attachment.
void CollectParts(GMimeObject* object, MailIn& mail, bool& haveText) {
    // Parts of a multipart are visited depth first, in their order.
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            CollectParts(g_mime_multipart_get_part(multipart, i), mail, haveText);
        }
        return;
    }
    if (!GMIME_IS_PART(object)) {
        return; // an enclosed message is neither text nor a file
    }
    GMimePart* part = GMIME_PART(object);
    // A part counts as an attachment when it is marked as one or is not a text part. An unmarked
    // text part other than the first text/plain is dropped.
    const bool isAttachment = g_mime_part_is_attachment(part) || !GMIME_IS_TEXT_PART(object);
    if (!isAttachment) {
        GMimeContentType* type = g_mime_object_get_content_type(object);
        if (!haveText && g_mime_content_type_is_type(type, "text", "plain")) {
            GText text(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
            if (text) {
                // BodyLines wraps the text into lines of at most MaxLineLength.
                for (std::string& line : BodyLines(Utf8ToFolderText(text.get()), MaxLineLength)) {
                    mail.lines.push_back(std::move(line));
                }
            }
            // This is set even when the part gave no text, so no later plain part is taken as the
            // text.
            haveText = true;
        }
        return; // another form of the same text (HTML, say)
    }
    // Only the first attachment is kept; each later one is just counted.
    if (mail.hasAttachment) {
        ++mail.attachmentsLeftOut;
        return;
    }
    mail.hasAttachment = true;
    const char* name = g_mime_part_get_filename(part);
    mail.attachmentName = name == nullptr ? "" : Utf8ToFolderText(name);
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content != nullptr) {
        GObjectPtr<GMimeStream> bytes(g_mime_stream_mem_new());
        // Writing the data wrapper's content out removes the transfer encoding, so the bytes kept
        // are the file itself.
        g_mime_data_wrapper_write_to_stream(content, bytes.get());
        mail.attachmentBytes = StreamBytes(bytes.get());
    }
}

} // namespace

void StartMailLibrary() {
    // g_mime_init is called at most once, however often this is called.
    static bool started = false;
    if (!started) {
        g_mime_init();
        started = true;
    }
}

// F, R and S are added in that order, so Marked with Read gives "FS".
std::string MaildirFlags(uint8_t flags) {
    // The info letters stand in ASCII order.
    std::string letters;
    if ((flags & FlagMarked) != 0) {
        letters += 'F';
    }
    if ((flags & FlagReplied) != 0) {
        letters += 'R';
    }
    if ((flags & FlagRead) != 0) {
        letters += 'S';
    }
    return letters;
}

// The key is built from the text fields, then the numeric fields, then the line count and each
// line. The flag byte is not used, so changing a message's read state leaves its key alone. The
// 64-digit SHA-256 hex text is cut to its first 32 digits.
std::string MessageKey(const MessageHeader& header, const std::vector<std::string>& lines) {
    std::string key;
    for (const std::string* text :
         {&header.BBS, &header.ConferenceName, &header.From, &header.To, &header.Subject,
          &header.AttachPath, &header.AttachName, &header.RoutedTo}) {
        AddKeyPart(key, *text);
    }
    for (const long number : {long(header.Conference), long(header.Number), long(header.Date),
                              long(header.Time), long(header.ReplyTo), long(header.Options)}) {
        AddKeyPart(key, std::to_string(number));
    }
    AddKeyPart(key, std::to_string(lines.size()));
    for (const std::string& line : lines) {
        AddKeyPart(key, line);
    }
    GText sum(g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                          reinterpret_cast<const guchar*>(key.data()), key.size()));
    return std::string(sum.get()).substr(0, 32);
}

MailOut MailFromFolder(const MessageHeader& header, const std::vector<std::string>& lines,
                       uint8_t flags, const std::optional<std::string>& attachment) {
    StartMailLibrary();
    MailOut out;
    GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    GMimeMessage* m = message.get();
    if (!header.From.empty()) {
        // envelopeSender is set only when From reads as a mailbox, since a group name has no
        // address to give.
        InternetAddress* from = MailAddress(HeaderText(header.From));
        if (INTERNET_ADDRESS_IS_MAILBOX(from)) {
            out.envelopeSender = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(from));
        }
        internet_address_list_add(g_mime_message_get_from(m), from);
        // The list holds its own reference, so the local one is dropped here.
        g_object_unref(from);
    }
    if (!header.To.empty()) {
        InternetAddress* to = MailAddress(HeaderText(header.To));
        internet_address_list_add(g_mime_message_get_to(m), to);
        g_object_unref(to);
    }
    g_mime_message_set_subject(m, FolderTextToUtf8(HeaderText(header.Subject)).c_str(), "utf-8");
    // The returned time is always set, but the Date field is written only when the folder message
    // has a date.
    out.when = LocalTime(header.Date, header.Time);
    if (header.Date != NoDate) {
        GDateTime* date = g_date_time_new_from_unix_local(out.when);
        g_mime_message_set_date(m, date);
        g_date_time_unref(date);
    }
    // The same header and lines always give the same Message-Id.
    g_mime_message_set_message_id(m, (MessageKey(header, lines) + "@corvid.invalid").c_str());

    SetHeader(m, HeaderBbs, header.BBS);
    // Written as "number,name", which FolderFromMail splits at the first comma; for example 12 and
    // "Help" give "12,Help".
    SetHeader(m, HeaderConference,
              std::to_string(header.Conference) + "," + header.ConferenceName);
    if (header.Number != 0) {
        SetHeader(m, HeaderNumber, std::to_string(header.Number));
    }
    if (header.ReplyTo != 0) {
        SetHeader(m, HeaderReplyTo, std::to_string(header.ReplyTo));
    }
    if (!header.RoutedTo.empty()) {
        SetHeader(m, HeaderRoutedTo, header.RoutedTo);
    }
    if ((header.Options & OptionPrivate) != 0) {
        SetHeader(m, HeaderPrivate, "yes");
    }
    if ((header.Options & OptionReceipt) != 0) {
        SetHeader(m, HeaderReceipt, "yes");
    }
    // What mbox readers keep of a message's state.
    if ((flags & FlagRead) != 0) {
        SetHeader(m, "Status", "RO");
    }
    std::string status;
    // In X-Status, Replied is written as "A" and Marked as "F".
    status += (flags & FlagReplied) != 0 ? "A" : "";
    status += (flags & FlagMarked) != 0 ? "F" : "";
    if (!status.empty()) {
        SetHeader(m, "X-Status", status);
    }

    GObjectPtr<GMimePart> text(TextPart(lines));
    if (attachment) {
        // The text part comes first and the attachment second. The multipart keeps its own
        // references, so the local pointers may drop theirs.
        GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(text.get()));
        GObjectPtr<GMimePart> file(AttachmentPart(header.AttachName, *attachment));
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(file.get()));
        g_mime_message_set_mime_part(m, GMIME_OBJECT(mixed.get()));
    } else {
        g_mime_message_set_mime_part(m, GMIME_OBJECT(text.get()));
    }
    // Quoted-printable or base64 wherever a part is not plain ASCII, so no 8-bit byte or
    // long line reaches a mailbox file.
    g_mime_object_encode(GMIME_OBJECT(m), GMIME_ENCODING_CONSTRAINT_7BIT);
    // A text line beginning with "From " would be quoted in an mbox file, and most readers
    // would show the quote; in base64 no line of the part can begin so.
    if (HasFromLine(lines)) {
        // This is set after g_mime_object_encode so that base64 is the encoding that gets written.
        g_mime_part_set_content_encoding(text.get(), GMIME_CONTENT_ENCODING_BASE64);
    }

    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(m), nullptr, stream.get());
    out.text = StreamBytes(stream.get());
    return out;
}

bool FolderFromMail(std::string_view text, MailIn& mail, std::string& error) {
    StartMailLibrary();
    // The MailIn is reset so that nothing from an earlier message carries over.
    mail = MailIn{};
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
        text.data(), text.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // GMime gives no message when it cannot parse the text as one.
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        error = "not a mail message";
        return false;
    }
    GMimeMessage* m = message.get();
    MessageHeader& header = mail.header;
    // The service is cut to BbsCapacity. The conference field "12, Help " gives conference 12 and
    // name "Help"; with no comma, only the number is read.
    header.BBS = GetHeader(m, HeaderBbs).substr(0, BbsCapacity);
    const std::string conference = GetHeader(m, HeaderConference);
    const std::size_t comma = conference.find(',');
    header.Conference = static_cast<uint16_t>(NumberOrZero(Trimmed(conference.substr(0, comma))));
    if (comma != std::string::npos) {
        header.ConferenceName = Trimmed(conference.substr(comma + 1)).substr(0, ConferenceNameCapacity);
    }
    header.Number = static_cast<int32_t>(NumberOrZero(GetHeader(m, HeaderNumber)));
    header.ReplyTo = static_cast<int32_t>(NumberOrZero(GetHeader(m, HeaderReplyTo)));
    header.RoutedTo = GetHeader(m, HeaderRoutedTo);
    header.From = FolderAddress(m, GMIME_ADDRESS_TYPE_FROM, "From");
    header.To = FolderAddress(m, GMIME_ADDRESS_TYPE_TO, "To");
    const char* subject = g_mime_message_get_subject(m);
    header.Subject = subject == nullptr ? "" : Utf8ToFolderText(Trimmed(subject));
    // Any value starting with 'y' or 'Y' counts as set.
    const auto yes = [&](const char* field) {
        const std::string value = GetHeader(m, field);
        return !value.empty() && (value[0] == 'y' || value[0] == 'Y');
    };
    header.Options = static_cast<uint8_t>((yes(HeaderPrivate) ? OptionPrivate : 0) |
                                          (yes(HeaderReceipt) ? OptionReceipt : 0));

    // Without a usable date, the message gets today and now rounded down to the minute (45296
    // seconds gives 45240).
    header.Date = TodayNumber();
    header.Time = NowSeconds() / 60 * 60;
    // hasDate is set only when the mail's date, taken in local time, makes a valid folder date.
    // Seconds are dropped.
    if (GDateTime* date = g_mime_message_get_date(m)) {
        GDateTime* local = g_date_time_to_local(date);
        const DayNumber day = MakeDate(static_cast<int16_t>(g_date_time_get_day_of_month(local)),
                                       static_cast<int16_t>(g_date_time_get_month(local)),
                                       static_cast<int16_t>(g_date_time_get_year(local)));
        if (day != NoDate) {
            header.Date = day;
            header.Time = MakeTime(static_cast<uint8_t>(g_date_time_get_hour(local)),
                                   static_cast<uint8_t>(g_date_time_get_minute(local)), 0);
            mail.hasDate = true;
        }
        g_date_time_unref(local);
    }

    bool haveText = false;
    // A message with no body gives no lines and no attachment.
    if (GMimeObject* body = g_mime_message_get_mime_part(m)) {
        CollectParts(body, mail, haveText);
    }
    return true;
}
