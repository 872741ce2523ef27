// corvid-folder: lists, shows, adds and deletes the messages of a folder file, so that the
// incoming folder can be read and the outgoing one written without the offline reader.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "folder/FolderFormat.h"
#include "folder/MessageFolder.h"
#include "platform/dos/Dos.h"
#include "tools/folder/ExportCommand.h"
#include "tools/folder/FolderExit.h"
#include "tools/folder/MailCommands.h"
#include "tools/folder/TerminalText.h"
#include "tools/folder/ToolPaths.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"
#include "util/Strings.h"

#include "CorvidVersion.h"

namespace {

const char* const Usage =
    "usage: corvid-folder list FILE [--raw]\n"
    "       corvid-folder show FILE N [--raw]\n"
    "       corvid-folder add FILE [options] [< text]\n"
    "       corvid-folder delete FILE N [--erase-attachment]\n"
    "       corvid-folder export FILE --mbox OUT | --maildir DIR [--new]\n"
    "       corvid-folder import --mbox IN FILE [--bbs NAME]\n"
    "       corvid-folder --help | --version\n"
    "\n"
    "FILE is a folder file, as a host path (/home/ann/mail/MAIL.IN, MAIL.IN) or a\n"
    "DOS path (C:\\HOME\\ANN\\MAIL\\MAIL.IN). add and list create a missing folder\n"
    "file with its preamble (list says so); show, delete and export refuse one.\n"
    "\n"
    "list    one line per message: its index, then BBS, conference, P when private,\n"
    "        from, to and subject, in columns (~ ends a text cut to its column).\n"
    "show    the header fields and the text of message N (counted from 0).\n"
    "        Both print in the character set of the locale (UTF-8 when it names\n"
    "        none) with control characters as ^X; --raw prints the folder's code\n"
    "        page 437 bytes as they are.\n"
    "add     appends a message; its text comes from standard input or --text FILE.\n"
    "        --bbs NAME            service or board name (up to 8 characters;\n"
    "                              required)\n"
    "        --conference N        conference number\n"
    "        --conference-name T   conference name (up to 13 characters)\n"
    "        --number N            message number\n"
    "        --reply-to N          number of the message replied to\n"
    "        --from T, --to T, --subject T\n"
    "        --routed-to T         routing keyword\n"
    "        --private             mark the message private\n"
    "        --receipt             ask for a return receipt\n"
    "        --date yyyy-mm-dd     date (default: today)\n"
    "        --time hh:mm          time (default: now)\n"
    "        --attach PATH         attachment file (host or DOS path)\n"
    "        --attach-name NAME    name the attachment is sent under (default: from\n"
    "                              PATH)\n"
    "        --copy-attachment     store a copy of the attachment beside the folder\n"
    "        --flags WORDS         flag words, e.g. Read,Keep\n"
    "        --text FILE           read the text from FILE instead of standard input\n"
    "delete  removes message N; the folder is compacted when it is closed.\n"
    "        --erase-attachment    also erase the message's attachment file\n";

const char* const StatusUsage =
    "\n"
    "status: 0 done, 64 usage, 65 a message refused or a record that is not one,\n"
    "66 a folder, message or file that is not there or cannot be read, 71 memory\n"
    "refused, 73 a folder, OUT, DIR or the record cannot be made, 74 a write failed\n";

bool ReadNumber(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end != nullptr && *end == '\0';
}

// What a command does with a folder file that is not there: add makes it; list makes it too,
// saying so, since a mistyped name would otherwise leave a new file unnoticed; show and delete
// have nothing to work on.
enum class MissingFolder { Made, MadeAndSaid, Refused };

// None, with the exit status in status, when there is no folder to work on.
MessageFolderPtr OpenOrComplain(const std::string& file, MissingFolder missing, int& status) {
    const std::string dosPath = ToDosPath(file);
    const bool existed = !dosPath.empty() && IsPlainFile(dosPath);
    if (!existed && missing == MissingFolder::Refused) {
        std::fprintf(stderr, "corvid-folder: no folder file %s\n", file.c_str());
        status = ExitNoInput;
        return nullptr;
    }
    MessageFolderPtr folder = dosPath.empty() ? nullptr : OpenFolder(dosPath, WhenEmpty::Keep);
    if (!folder) {
        std::fprintf(stderr, "corvid-folder: unable to open folder %s\n", file.c_str());
        status = existed ? ExitNoInput : ExitCannotMake;
    } else if (!existed && missing == MissingFolder::MadeAndSaid) {
        std::fprintf(stderr, "corvid-folder: there was no folder %s; an empty one is made\n",
                     file.c_str());
    }
    return folder;
}

// ExitOk with the index of message N, or the status to end with.
int MessageIndex(const MessageFolder& folder, const std::string& text, uint16_t& index) {
    long value = 0;
    if (!ReadNumber(text, value)) {
        std::fprintf(stderr, "corvid-folder: %s is not a message number\n", text.c_str());
        return ExitUsage;
    }
    if (value < 0 || value >= folder.Count) {
        std::fprintf(stderr, "corvid-folder: no message %s (the folder holds %u)\n", text.c_str(),
                     unsigned(folder.Count));
        return ExitNoInput;
    }
    index = uint16_t(value);
    return ExitOk;
}

int CloseReporting(MessageFolderPtr& folder) {
    const uint16_t code = folder->CloseFolder();
    folder.reset();
    if (code != 0) {
        std::fprintf(stderr,
                     "corvid-folder: the folder could not be rewritten (error %u); it is"
                     " left as it was\n",
                     unsigned(code));
        return ExitWriteFailed;
    }
    return ExitOk;
}

// Takes --raw out of the arguments; the folder's bytes as they are when it was there.
TerminalText OutputFor(std::vector<std::string>& args) {
    TextOutput output = TextOutput::Locale;
    for (auto at = args.begin(); at != args.end();) {
        if (*at == "--raw") {
            output = TextOutput::Raw;
            at = args.erase(at);
        } else {
            ++at;
        }
    }
    return TerminalText::ForUser(output);
}

int List(std::vector<std::string> args) {
    const TerminalText text = OutputFor(args);
    if (args.size() != 1) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    int status = ExitOk;
    MessageFolderPtr folder = OpenOrComplain(args[0], MissingFolder::MadeAndSaid, status);
    if (!folder) {
        return status;
    }
    for (uint16_t i = 0; i < folder->Count; ++i) {
        MessageHeader h;
        folder->ReadHeader(i, h);
        // The summary's columns, each text cut to its own so that sender and recipient stay
        // apart; the subject, last, is not cut (nor padded).
        std::string line = text.Column(h.BBS, 8) + " " + text.Column(h.ConferenceName, 11) + " " +
                           ((h.Options & OptionPrivate) != 0 ? "P" : " ") + " " +
                           text.Column(h.From, 17) + " " + text.Column(h.To, 17) + " " +
                           text(h.Subject);
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%5u %s\n", unsigned(i), line.c_str());
    }
    return CloseReporting(folder);
}

int Show(std::vector<std::string> args) {
    const TerminalText text = OutputFor(args);
    if (args.size() != 2) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    int status = ExitOk;
    MessageFolderPtr folder = OpenOrComplain(args[0], MissingFolder::Refused, status);
    if (!folder) {
        return status;
    }
    uint16_t index = 0;
    if (const int refused = MessageIndex(*folder, args[1], index); refused != ExitOk) {
        return refused;
    }
    FolderMessagePtr message = folder->ReadMessage(index);
    if (!message) {
        std::fprintf(stderr, "corvid-folder: message %u could not be read\n", unsigned(index));
        return ExitNoInput;
    }
    const MessageHeader& h = message->Header;
    auto field = [](const char* name, const std::string& value) {
        std::printf("%-12s%s\n", name, value.c_str());
    };
    field("BBS:", text(h.BBS));
    field("Conference:", std::to_string(h.Conference) + " " + text(h.ConferenceName));
    field("Number:", std::to_string(h.Number));
    field("Reply-to:", std::to_string(h.ReplyTo));
    field("Private:", (h.Options & OptionPrivate) != 0 ? "yes" : "no");
    field("Receipt:", (h.Options & OptionReceipt) != 0 ? "yes" : "no");
    field("Date:", FormatDayNumber(FolderDatePicture, h.Date) + " " +
                       FormatDaySeconds(FolderTimePicture, h.Time));
    if (h.HasAttachment()) {
        // Where the file is, as the reader's own tools name it.
        std::string where;
        if (DosToHostPath(h.AttachPath, where) != 0) {
            where = text(h.AttachPath);
        } else {
            where = text.HostText(where);
        }
        field("Attach:", text(h.AttachName) + " (" + where + ")");
    }
    field("From:", text(h.From));
    field("To:", text(h.To));
    field("Subject:", text(h.Subject));
    if (!h.RoutedTo.empty()) {
        field("Routed-to:", text(h.RoutedTo));
    }
    field("Flags:", FlagWords(folder->GetFlags(index)) + "\n");
    for (int i = 0; i < message->LineCount(); ++i) {
        std::printf("%s\n", text(message->GetLine(i)).c_str());
    }
    return CloseReporting(folder);
}

void AddTextLines(std::istream& in, FolderMessage& message) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        message.AddLine(line);
    }
}

using AddOptions = std::map<std::string, std::string>;

// ExitOk with the options of add after FILE, each switch as "yes", or ExitUsage.
int ReadAddOptions(const std::vector<std::string>& args, AddOptions& options) {
    static const std::vector<std::string> switches = {"--private", "--receipt",
                                                      "--copy-attachment"};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        bool isSwitch = false;
        for (const std::string& s : switches) {
            isSwitch = isSwitch || s == name;
        }
        if (isSwitch) {
            options[name] = "yes";
        } else if (name.rfind("--", 0) == 0 && i + 1 < args.size()) {
            options[name] = args[++i];
        } else {
            std::fprintf(stderr, "corvid-folder: unknown or incomplete option %s\n", name.c_str());
            return ExitUsage;
        }
    }
    static const std::vector<std::string> known = {
        "--bbs",  "--conference", "--conference-name", "--number",          "--reply-to", "--from",
        "--to",   "--subject",    "--routed-to",       "--private",         "--receipt",  "--date",
        "--time", "--attach",     "--attach-name",     "--copy-attachment", "--flags",    "--text"};
    for (const auto& [name, value] : options) {
        bool found = false;
        for (const std::string& k : known) {
            found = found || k == name;
        }
        if (!found) {
            std::fprintf(stderr, "corvid-folder: unknown option %s\n", name.c_str());
            return ExitUsage;
        }
    }
    return ExitOk;
}

// The numbers, texts and options of the header; ExitUsage when one is not what it should be.
int FillHeaderFields(AddOptions& options, MessageHeader& h) {
    h.BBS = options["--bbs"].substr(0, BbsCapacity);
    // Blanks and control characters alone would give a record no reader lists.
    if (WrittenBbs(h).empty()) {
        std::fputs("corvid-folder: --bbs needs a service name (a message without one is not"
                   " listed, and never sent)\n",
                   stderr);
        return ExitUsage;
    }
    h.ConferenceName = options["--conference-name"].substr(0, ConferenceNameCapacity);
    for (const auto& [option, field] : std::vector<std::pair<std::string, int>>{
             {"--conference", 0}, {"--number", 1}, {"--reply-to", 2}}) {
        long value = 0;
        if (options.count(option) == 0) {
            continue;
        }
        if (!ReadNumber(options[option], value)) {
            std::fprintf(stderr, "corvid-folder: %s needs a number\n", option.c_str());
            return ExitUsage;
        }
        if (field == 0) {
            h.Conference = uint16_t(value);
        } else if (field == 1) {
            h.Number = int32_t(value);
        } else {
            h.ReplyTo = int32_t(value);
        }
    }
    h.From = options["--from"];
    h.To = options["--to"];
    h.Subject = options["--subject"];
    h.RoutedTo = options["--routed-to"];
    h.Options = uint8_t((options.count("--private") ? OptionPrivate : 0) |
                        (options.count("--receipt") ? OptionReceipt : 0));
    return ExitOk;
}

// --date and --time, today and now by default; ExitUsage when either is not in its picture.
int FillHeaderWhen(AddOptions& options, MessageHeader& h) {
    h.Date = options.count("--date") ? ParseDayNumber(FolderDatePicture, options["--date"])
                                     : TodayNumber();
    h.Time = options.count("--time") ? ParseDaySeconds(FolderTimePicture, options["--time"])
                                     : NowSeconds() / 60 * 60;
    // A text of another length would read as the picture's defaults instead of failing.
    const bool dateShape = !options.count("--date") || options["--date"].size() == 10;
    const bool timeShape = !options.count("--time") || options["--time"].size() == 5;
    if (h.Date == NoDate || h.Time == NoTime || !dateShape || !timeShape) {
        std::fputs("corvid-folder: --date takes yyyy-mm-dd and --time hh:mm\n", stderr);
        return ExitUsage;
    }
    return ExitOk;
}

// --attach and --attach-name; ExitNoInput when the file is not there.
int FillAttachment(AddOptions& options, MessageHeader& h) {
    if (!options.count("--attach")) {
        return ExitOk;
    }
    h.AttachPath = ToDosPath(options["--attach"]);
    if (h.AttachPath.empty() || !IsPlainFile(h.AttachPath)) {
        std::fprintf(stderr, "corvid-folder: no attachment file %s\n", options["--attach"].c_str());
        return ExitNoInput;
    }
    std::string directory;
    std::string name;
    std::string extension;
    SplitPath(h.AttachPath, directory, name, extension);
    h.AttachName = options.count("--attach-name") ? options["--attach-name"] : name + extension;
    h.AttachName = h.AttachName.substr(0, AttachNameCapacity);
    return ExitOk;
}

// The text from --text FILE or standard input; ExitNoInput when FILE cannot be read.
int ReadAddText(AddOptions& options, FolderMessage& message) {
    if (!options.count("--text")) {
        AddTextLines(std::cin, message);
        return ExitOk;
    }
    std::ifstream in(options["--text"], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "corvid-folder: cannot read %s\n", options["--text"].c_str());
        return ExitNoInput;
    }
    AddTextLines(in, message);
    return ExitOk;
}

int Add(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    AddOptions options;
    if (const int refused = ReadAddOptions(args, options); refused != ExitOk) {
        return refused;
    }
    FolderMessagePtr message(HeapNew<FolderMessage>());
    if (!message) {
        std::fputs("corvid-folder: not enough memory\n", stderr);
        return ExitNoMemory;
    }
    MessageHeader& h = message->Header;
    for (int (*fill)(AddOptions&, MessageHeader&) :
         {FillHeaderFields, FillHeaderWhen, FillAttachment}) {
        if (const int refused = fill(options, h); refused != ExitOk) {
            return refused;
        }
    }
    if (const int refused = ReadAddText(options, *message); refused != ExitOk) {
        return refused;
    }

    int status = ExitOk;
    MessageFolderPtr folder = OpenOrComplain(args[0], MissingFolder::Made, status);
    if (!folder) {
        return status;
    }
    const AttachmentCopy copy =
        options.count("--copy-attachment") ? AttachmentCopy::Copy : AttachmentCopy::Keep;
    if (!folder->AddMessage(*message, ReadFlagWords(options["--flags"]), copy)) {
        std::fputs("corvid-folder: the message could not be written\n", stderr);
        return ExitWriteFailed;
    }
    std::printf("added message %u\n", unsigned(folder->Count - 1));
    return CloseReporting(folder);
}

int Delete(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3 ||
        (args.size() == 3 && args[2] != "--erase-attachment")) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    int status = ExitOk;
    MessageFolderPtr folder = OpenOrComplain(args[0], MissingFolder::Refused, status);
    if (!folder) {
        return status;
    }
    uint16_t index = 0;
    if (const int refused = MessageIndex(*folder, args[1], index); refused != ExitOk) {
        return refused;
    }
    folder->DeleteMessage(index, args.size() == 3 ? AttachmentErase::Erase : AttachmentErase::Keep);
    return CloseReporting(folder);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(Usage, args.empty() ? stderr : stdout);
        std::fputs(ExportUsage, args.empty() ? stderr : stdout);
        std::fputs(MailUsage, args.empty() ? stderr : stdout);
        std::fputs(StatusUsage, args.empty() ? stderr : stdout);
        return args.empty() ? ExitUsage : ExitOk;
    }
    if (args[0] == "--version") {
        std::printf("corvid-folder %s\n", CORVID_VERSION);
        return ExitOk;
    }
    DosStartup();
    InitFileHelpers();
    InitDatePictures();
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "list") {
        return List(args);
    }
    if (command == "show") {
        return Show(args);
    }
    if (command == "add") {
        return Add(args);
    }
    if (command == "delete") {
        return Delete(args);
    }
    if (command == "export") {
        return RunExport(args);
    }
    if (command == "import") {
        return RunImport(args);
    }
    std::fprintf(stderr, "corvid-folder: unknown command %s\n\n%s", command.c_str(), Usage);
    return ExitUsage;
}
