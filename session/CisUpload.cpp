#include "session/CisConvert.h"

#include "session/Brackets.h"
#include "session/DialogLink.h"
#include "util/FileHelpers.h"

std::string ServiceAddress(const MessageHeader& header) {
    std::string address;
    if (!header.RoutedTo.empty()) {
        address = ">" + header.RoutedTo + ":";
    }
    if (BracketStart(header.To) > 0) {
        return address + BracketText(header.To);
    }
    return address + header.To;
}

std::vector<std::string> UploadLines(const FolderMessage& message) {
    const MessageHeader& header = message.Header;
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(message.LineCount()) + 3);
    lines.push_back("TO: " + ServiceAddress(header));
    lines.push_back("SUBJ: " + header.Subject.substr(0, UploadSubjectLength));
    lines.emplace_back();
    for (int i = 0; i < message.LineCount(); ++i) {
        lines.push_back(message.GetLine(i));
    }
    return lines;
}

ComposedUpload ComposeUpload(const FolderMessage& message, TextFile& file) {
    ComposedUpload result;
    result.Address = ServiceAddress(message.Header);
    result.Receipt = (message.Header.Options & OptionReceipt) != 0;
    ReportStatus("To: " + result.Address + ". Subj: " + message.Header.Subject);
    bool written = true;
    for (const std::string& line : UploadLines(message)) {
        written = file.WriteLine(line) && written;
    }
    written = file.Close() == 0 && written;
    ClearIoErrors();
    result.Written = written;
    return result;
}
