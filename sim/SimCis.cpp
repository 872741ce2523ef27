#include "sim/SimCis.h"

#include "platform/Clock.h"
#include "sim/ByteChannel.h"
#include "sim/CisService.h"
#include "sim/SimLine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char UsageText[] =
    "usage: corvid-sim cis [options]\n"
    "Plays the CompuServe service on standard input and output. A Ctrl-C (or a carriage\n"
    "return) is answered with \"Host Name: \" (\"CIS\" leads on) or \"User ID: \"; the user id\n"
    "may carry options after \";\" (\";TTY/GO:MAIL\"); \"Password: \" follows, and a wrong one is\n"
    "answered with \"INVALID ENTRY\" and the password prompt again. After the log-in comes an\n"
    "optional notice question \"(Y or N)!\", then the command-mode prompt \"Mail!\", or with\n"
    "--menu the mail menu, whose choices 6, 2, 3, SET commands, a lone carriage return and Y\n"
    "lead to command mode. Commands at \"Mail!\":\n"
    "  SCAN                           two listing lines per message, text mail first:\n"
    "                                 \"  1 Name/Subject\" and \"30-Jul-93 14:05 EDT 70001,2 LENGTH n\"\n"
    "                                 (\" * BINARY *\" at the end for a binary message)\n"
    "  UPLOAD /PRO:B /TYP:ASC NAME    the host side asks for NAME; then \"Send!\": SEND or\n"
    "                                 SEND/RECEIPT, \"...future? \", \"Your name: \", \"Attention: \",\n"
    "                                 \"(Y or N)!\", \"Message Sent\"\n"
    "  UPLOAD /PRO:B /TYP:BIN NAME    the host side asks for NAME; then \"Send to (Name or User\n"
    "                                 ID): \", \"Subject: \", \"(Y or N)!\", \"Message Sent\"\n"
    "  DOWNLOAD /PRO:B /TYP:ASC ALL   asks \"Name of file on your computer: \" and sends all text\n"
    "                                 mail as one file under that name: \"Date:  \", \"From:  \",\n"
    "                                 \"Subj:  \" lines, the text, a \"<<>>\" line per message\n"
    "  DOWNLOAD /PRO:B /TYP:BIN ALL   per binary message its listing lines, the same question,\n"
    "                                 and the file\n"
    "  DELETE ALL, COMPOSE (text lines up to /EXIT), SET ..., OFF (\"Off at ...\", hang-up)\n"
    "options:\n"
    "  --user ID              user id (default 70000,1, exact)\n"
    "  --password PW          password (default SECRET, exact)\n"
    "  --greeting host|user   what answers the Ctrl-C (default host)\n"
    "  --notice               ask the notice question after the log-in\n"
    "  --menu                 land at the mail menu instead of \"Mail!\"\n"
    "  --log-in-tries N       wrong passwords before hanging up (default 3)\n"
    "  --mailbox DIR          mail waiting: every *.msg file, in name order\n"
    "  --record DIR           where what is sent, deleted and done is written\n"
    "  --consume              DELETE ALL also deletes the mailbox files\n"
    "  --address-wait MS      pause before the address question after a file upload (default 0)\n"
    "  --idle MS              hang up on a caller silent this long (default 300000)\n"
    "  --classic              transfers without the B Plus parameter exchange\n"
    "  --fault FAULT          wrong-password        every password is refused\n"
    "                         percent[:N]           the N-th SEND is answered with a \"%\" line\n"
    "                         no-upload[:N]         the N-th UPLOAD never starts its transfer\n"
    "                         download-fail[:N]     the N-th download ends with a failure packet\n"
    "                                               in place of its second data packet (its first\n"
    "                                               when the file fits in one)\n"
    "                         drop-carrier:login    hang up once the password is accepted\n"
    "                         drop-carrier:scan     hang up after the SCAN listing\n"
    "                         drop-carrier:send[:N] hang up at the N-th SEND\n"
    "                         drop-carrier:upload[:N]    hang up inside the N-th upload\n"
    "                         drop-carrier:download[:N]  hang up half-way into the N-th download\n"
    "                         Uploads, downloads and SENDs are each counted from 1.\n"
    "  --line SPEC            stdio (default), fd:N, or tcp-listen:[HOST:]PORT (loopback unless\n"
    "                         HOST is named) or unix-listen:PATH to serve one caller after another\n"
    "                         until SIGINT or SIGTERM\n"
    "  --trace                states, commands, events and transfers on standard error\n"
    "  --help                 this text\n"
    "mailbox message file: header lines, one empty line, text lines. Keys: FROM: name, ID: user\n"
    "id (both required), SUBJECT: text, DATE: yyyy-mm-dd hh:mm, BINARY: PATH (a binary message\n"
    "carrying that file; its subject defaults to the file's name). Example:\n"
    "  FROM: Joe Bloggs\n"
    "  ID: 70001,1\n"
    "  SUBJECT: Figures\n"
    "  DATE: 1993-07-30 14:05\n"
    "\n"
    "  The figures follow tomorrow.\n"
    "record folder: MSGnnnn.TXT per message or file sent (\"KEY: value\" lines: TYPE, FILE and\n"
    "the dialogue's answers SEND, FUTURE, NAME, ATTENTION or ADDRESS, SUBJECT; an empty line;\n"
    "the uploaded bytes), DELETED.LST naming the mailbox files deleted, SESSION.LOG with one\n"
    "line per event (log-in, menu choices, options, scan, uploads, sends, downloads, delete,\n"
    "off).\n"
    "exit code: 0 after OFF, 1 any other end, 2 bad options or mailbox.\n";

int UsageError(const std::string& why) {
    std::fprintf(stderr, "corvid-sim cis: %s\n%s", why.c_str(), UsageText);
    return 2;
}

bool ParseNumber(const std::string& text, uint32_t lowest, uint32_t limit, uint32_t& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
    if (parsed < lowest || parsed > limit) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The mailbox with dates relative to now; false (with the reason on standard error) when it
// cannot be read.
bool LoadMailboxNow(const CisOptions& options, std::vector<CisMessage>& mailbox) {
    if (options.mailboxDir.empty()) {
        return true;
    }
    const LocalDateTime now = Clock().Now();
    std::string error;
    if (!LoadCisMailbox(options.mailboxDir, {now.year, now.month, now.day, now.hour, now.minute},
                        mailbox, error)) {
        std::fprintf(stderr, "corvid-sim cis: %s\n", error.c_str());
        return false;
    }
    return true;
}

// One call in a work folder of its own, removed when the call ends.
template <typename HangUp>
std::optional<CisResult> RunCall(CisOptions options, int readFd, int writeFd, std::vector<CisMessage> mailbox,
                  HangUp hangUp) {
    const char* tmp = std::getenv("TMPDIR");
    std::string staging = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/corvid-sim-cis-XXXXXX";
    if (::mkdtemp(staging.data()) == nullptr) {
        std::fprintf(stderr, "corvid-sim cis: cannot make a work folder in %s\n", staging.c_str());
        return std::nullopt;
    }
    options.stagingDir = staging;
    FdChannel channel(readFd, writeFd);
    CisService service(channel, options, std::move(mailbox), hangUp);
    const CisResult result = service.Run();
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    std::fprintf(stderr, "corvid-sim cis: %s; %u sent, %u downloaded, %u deleted\n",
                 CisOutcomeName(result.outcome), result.sent, result.downloads, result.deleted);
    return result;
}

} // namespace

int RunCisSimulator(int argc, char** argv) {
    CisOptions options;
    std::string line = "stdio";
    bool trace = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string value = hasValue ? argv[i + 1] : "";
        auto needValue = [&]() {
            if (!hasValue) {
                return false;
            }
            ++i;
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(UsageText, stdout);
            return 0;
        } else if (arg == "--notice") {
            options.notice = true;
        } else if (arg == "--menu") {
            options.menu = true;
        } else if (arg == "--consume") {
            options.consume = true;
        } else if (arg == "--classic") {
            options.transfer.variant = BVariant::Classic;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--user" && needValue()) {
            options.user = value;
        } else if (arg == "--password" && needValue()) {
            options.password = value;
        } else if (arg == "--greeting" && needValue()) {
            if (value != "host" && value != "user") {
                return UsageError("--greeting takes host or user");
            }
            options.greeting = value == "host" ? CisGreeting::HostName : CisGreeting::UserId;
        } else if (arg == "--log-in-tries" && needValue()) {
            if (!ParseNumber(value, 1, 100, options.logInTries)) {
                return UsageError("--log-in-tries takes 1 to 100");
            }
        } else if (arg == "--mailbox" && needValue()) {
            options.mailboxDir = value;
        } else if (arg == "--record" && needValue()) {
            options.recordDir = value;
        } else if (arg == "--address-wait" && needValue()) {
            if (!ParseNumber(value, 0, 3600000, options.addressWaitMs)) {
                return UsageError("bad --address-wait");
            }
        } else if (arg == "--idle" && needValue()) {
            if (!ParseNumber(value, 1, 86400000, options.idleMs)) {
                return UsageError("bad --idle");
            }
        } else if (arg == "--fault" && needValue()) {
            CisFault fault;
            if (!ParseCisFault(value, fault)) {
                return UsageError("bad --fault " + value);
            }
            options.faults.push_back(fault);
        } else if (arg == "--line" && needValue()) {
            line = value;
        } else {
            return UsageError("unknown or incomplete option " + arg);
        }
    }

    SimLine simLine;
    std::string lineError;
    if (!IsListeningLine(line) && !OpenSimLine(line, simLine, lineError)) {
        return UsageError(lineError);
    }
    if (!options.recordDir.empty() && !IsFolder(options.recordDir)) {
        std::fprintf(stderr, "corvid-sim cis: no record folder %s\n", options.recordDir.c_str());
        return 2;
    }
    std::vector<CisMessage> mailbox;
    if (!LoadMailboxNow(options, mailbox)) {
        return 2;
    }
    if (trace) {
        options.trace = [](const std::string& text) {
            std::fprintf(stderr, "cis: %s\n", text.c_str());
        };
    }
    // A caller that goes away shows as a failed write or the end of input, not a signal, so
    // the work folder is removed at the end of every call.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    if (IsListeningLine(line)) {
        if (!OpenSimLine(line, simLine, lineError)) {
            std::fprintf(stderr, "corvid-sim cis: %s\n", lineError.c_str());
            return 2;
        }
        // One caller after another, each with the mailbox as it is when the call comes in.
        ServeCallers(simLine, [&](int fd) {
            std::vector<CisMessage> callMailbox;
            if (!LoadMailboxNow(options, callMailbox)) {
                return;
            }
            RunCall(options, fd, fd, std::move(callMailbox), [fd]() {
                ::shutdown(fd, SHUT_RDWR);
            });
        });
        CloseSimLine(simLine);
        return 0;
    }
    const int readFd = simLine.readFd;
    const int writeFd = simLine.writeFd;
    const bool socketLine = readFd == writeFd;
    const std::optional<CisResult> result =
        RunCall(options, readFd, writeFd, std::move(mailbox), [readFd, writeFd, socketLine]() {
            // Carrier loss: the caller's end reads end of stream.
            if (socketLine) {
                ::shutdown(writeFd, SHUT_RDWR);
            }
            ::close(writeFd);
            if (!socketLine) {
                ::close(readFd);
            }
        });
    if (!result) {
        return 2;
    }
    return result->outcome == CisOutcome::LoggedOff ? 0 : 1;
}
