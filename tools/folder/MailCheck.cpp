/*
 * Finds the first reason an incoming mail cannot go into a folder unchanged, and returns an empty
 * string when there is none. MailFault checks the raw header block for NUL bytes, then four header
 * lengths and the line count from the already parsed MailIn. Only after that does it parse the
 * message with GMime to test whether its text decodes. The GMime checks look only at the first
 * text/plain part not marked as an attachment, in TextPartOf's depth-first order. GObjectPtr
 * releases each GMime object these functions create.
 */
#include "tools/folder/MailCheck.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "folder/TextFile.h"
#include "util/CollectionLimit.h"

namespace {

// A deleter that drops one GObject reference, so that unique_ptr can own GMime objects.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

std::string StreamBytes(GMimeStream* stream) {
    // Copies the memory stream's whole byte array, regardless of the stream's position.
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

bool IsUtf8Name(std::string_view charset) {
    return g_ascii_strcasecmp(std::string(charset).c_str(), "utf-8") == 0 ||
           g_ascii_strcasecmp(std::string(charset).c_str(), "utf8") == 0;
}

// True when the bytes read whole in the character set.
bool Decodes(const std::string& bytes, const std::string& charset) {
    // A missing charset, UTF-8 and us-ascii are all checked as UTF-8, which every ASCII text
    // passes.
    if (charset.empty() || IsUtf8Name(charset) ||
        g_ascii_strcasecmp(charset.c_str(), "us-ascii") == 0) {
        return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    }
    // A charset that iconv does not know makes the text count as not decodable.
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // iconv needs a non-const input pointer, hence the copy.
    std::string input = bytes;
    char* in = input.data();
    std::size_t inLeft = input.size();
    bool whole = true;
    char buffer[1024];
    // The converted output is thrown away; E2BIG only means the buffer filled, so the loop
    // converts the next piece, and any other error, such as an invalid or incomplete sequence,
    // ends the check as not whole.
    while (whole && inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) &&
            errno != E2BIG) {
            whole = false;
        }
    }
    if (whole) {
        // A shift sequence left open at the end is a text cut short too.
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        // With null input, iconv emits any closing shift sequence, and it fails if the state
        // cannot be ended.
        whole = iconv(converter, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    }
    iconv_close(converter);
    return whole;
}

// The part reading takes as the text: the first text/plain leaf not marked as an attachment.
GMimePart* TextPartOf(GMimeObject* object) {
    // The search is depth-first through nested multiparts, and the first match wins.
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            if (GMimePart* part = TextPartOf(g_mime_multipart_get_part(multipart, i))) {
                return part;
            }
        }
        return nullptr;
    }
    if (!GMIME_IS_TEXT_PART(object) || g_mime_part_is_attachment(GMIME_PART(object)) ||
        !g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", "plain")) {
        return nullptr;
    }
    return GMIME_PART(object);
}

std::string TextFault(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) {
        return {};
    }
    GObjectPtr<GMimeStream> decoded(g_mime_stream_mem_new());
    // Writing the content decodes its transfer encoding, such as base64 or quoted-printable.
    g_mime_data_wrapper_write_to_stream(content, decoded.get());
    const std::string bytes = StreamBytes(decoded.get());
    if (bytes.find('\0') != std::string::npos) {
        return "its text holds a NUL byte";
    }
    // Raw text that decodes to nothing is in an encoding that does not decode.
    GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
    GObjectPtr<GMimeStream> encoded(g_mime_stream_mem_new());
    // The raw stream is rewound before copying, since the decode above may have read it.
    g_mime_stream_reset(raw);
    g_mime_stream_write_to_stream(raw, encoded.get());
    const std::string rawBytes = StreamBytes(encoded.get());
    // For example, a base64 part whose raw text is not valid base64 can decode to nothing while
    // its raw bytes are not blank.
    if (bytes.empty() && rawBytes.find_first_not_of(" \t\r\n") != std::string::npos) {
        return "its text cannot be decoded from " +
               std::string(g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(part)));
    }
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    const std::string name = charset == nullptr ? "" : charset;
    if (!Decodes(bytes, name)) {
        // A part with no charset parameter is reported as us-ascii.
        return "its text does not read as " + (name.empty() ? std::string("us-ascii") : name);
    }
    return {};
}

// The longest value a header line of the folder keeps after its key.
std::string FieldFault(const char* field, std::size_t keyLength, const std::string& value) {
    // The limit is MaxLineLength less the key length the caller passes: 6 for the sender, 4 for
    // the recipient, 9 for the subject and 10 for the routing.
    if (keyLength + value.size() <= MaxLineLength) {
        return {};
    }
    return "its " + std::string(field) + " is longer than the " +
           std::to_string(MaxLineLength - keyLength) + " characters a folder keeps";
}

} // namespace

std::string MailFault(std::string_view message, const MailIn& mail) {
    // The header ends at whichever blank line, LF or CRLF, comes first; with neither, headerEnd
    // stays npos and the whole message is checked for NUL.
    std::size_t headerEnd = message.find("\n\n");
    if (const std::size_t crlf = message.find("\r\n\r\n"); crlf < headerEnd) {
        headerEnd = crlf;
    }
    if (message.substr(0, headerEnd).find('\0') != std::string_view::npos) {
        return "a header field holds a NUL byte";
    }
    const MessageHeader& header = mail.header;
    // Sender, recipient, subject, routing: only the first fault in this order is returned.
    for (const std::string& fault :
         {FieldFault("sender", 6, header.From), FieldFault("recipient", 4, header.To),
          FieldFault("subject", 9, header.Subject), FieldFault("routing", 10, header.RoutedTo)}) {
        if (!fault.empty()) {
            return fault;
        }
    }
    // Empty lines at the end are not kept by any reader, so they do not count.
    std::size_t lines = mail.lines.size();
    while (lines > 0 && mail.lines[lines - 1].empty()) {
        --lines;
    }
    // Only the line count without trailing empty lines is compared with MaxCollectionSize.
    if (lines > std::size_t(MaxCollectionSize)) {
        return "its text has " + std::to_string(lines) + " lines, more than the " +
               std::to_string(MaxCollectionSize) + " a folder message keeps";
    }
    StartMailLibrary();
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), nullptr));
    // A message GMime cannot parse passes this check; only the checks above apply to it.
    if (!parsed) {
        return {};
    }
    GMimeObject* body = g_mime_message_get_mime_part(parsed.get());
    GMimePart* text = body == nullptr ? nullptr : TextPartOf(body);
    return text == nullptr ? std::string() : TextFault(text);
}
