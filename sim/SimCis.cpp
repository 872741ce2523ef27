#include "sim/SimCis.h"

#include "platform/clock/Clock.h"
#include "sim/ByteChannel.h"
#include "sim/CisService.h"
#include "sim/ServiceOptions.h"
#include "sim/SimCalls.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char UsageText[] =
    "usage: corvid-sim cis [options]\n"
    "Plays the CompuServe service on standard input and output. A Ctrl-C (or a\n"
    "carriage return) is answered with \"Host Name: \" (\"CIS\" leads on) or\n"
    "\"User ID: \"; the user id may carry options after \";\" (\";TTY/GO:MAIL\");\n"
    "\"Password: \" follows, and a wrong one is answered with \"INVALID ENTRY\" and the\n"
    "password prompt again. After the log-in comes an optional notice question\n"
    "\"(Y or N)!\", then the command-mode prompt \"Mail!\", or with --menu the mail\n"
    "menu, whose choices 6, 2, 3, SET commands, a lone carriage return and Y lead\n"
    "to command mode. Commands at \"Mail!\":\n"
    "  SCAN\n"
    "      two listing lines per message, text mail first: \"  1 Name/Subject\" and\n"
    "      \"30-Jul-93 14:05 EDT 70001,2 LENGTH n\" (\" * BINARY *\" at the end for a\n"
    "      binary message)\n"
    "  UPLOAD /PRO:B /TYP:ASC NAME\n"
    "      the host side asks for NAME; then \"Send!\": SEND or SEND/RECEIPT,\n"
    "      \"...future? \", \"Your name: \", \"Attention: \", \"(Y or N)!\", \"Message Sent\"\n"
    "  UPLOAD /PRO:B /TYP:BIN NAME\n"
    "      the host side asks for NAME; then \"Send to (Name or User ID): \",\n"
    "      \"Subject: \", \"(Y or N)!\", \"Message Sent\"\n"
    "  DOWNLOAD /PRO:B /TYP:ASC ALL\n"
    "      asks \"Name of file on your computer: \" and sends all text mail as one\n"
    "      file under that name: \"Date:  \", \"From:  \", \"Subj:  \" lines, the text, a\n"
    "      \"<<>>\" line per message\n"
    "  DOWNLOAD /PRO:B /TYP:BIN ALL\n"
    "      per binary message its listing lines, the same question, and the file\n"
    "  DELETE ALL, COMPOSE (text lines up to /EXIT), SET ..., OFF (\"Off at ...\",\n"
    "  hang-up)\n"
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
    "  --address-wait MS      pause before the address question after a file\n"
    "                         upload (default 0)\n"
    "  --echo                 each line typed comes back, ended by CR alone (not\n"
    "                         the password)\n"
    "  --tight-listing        a binary listing follows the transfer before it with\n"
    "                         no line break first\n"
    "  --idle MS              hang up on a caller silent this long (default 300000)\n"
    "  --classic              transfers without the B Plus parameter exchange\n"
    "  --fault FAULT          one of these (uploads, downloads and SENDs are each\n"
    "                         counted from 1):\n"
    "      wrong-password             every password is refused\n"
    "      percent[:N]                the N-th SEND is answered with a \"%\" line\n"
    "      no-upload[:N]              the N-th UPLOAD never starts its transfer\n"
    "      download-fail[:N]          the N-th download ends with a failure packet\n"
    "                                 in place of its second data packet (its\n"
    "                                 first when the file fits in one)\n"
    "      drop-carrier:login         hang up once the password is accepted\n"
    "      drop-carrier:scan          hang up after the SCAN listing\n"
    "      drop-carrier:send[:N]      hang up at the N-th SEND\n"
    "      drop-carrier:upload[:N]    hang up inside the N-th upload\n"
    "      drop-carrier:download[:N]  hang up half-way into the N-th download\n"
    "  --line SPEC            stdio (default), fd:N, or tcp-listen:[HOST:]PORT\n"
    "                         (loopback unless HOST is named),\n"
    "                         telnet-listen:[HOST:]PORT (the same, as a telnet\n"
    "                         host) or unix-listen:PATH to serve one caller after\n"
    "                         another until SIGINT or SIGTERM\n"
    "  --trace                states, commands, events and transfers on standard\n"
    "                         error\n"
    "  --help                 this text\n"
    "mailbox message file: header lines, one empty line, text lines. Keys:\n"
    "FROM: name, ID: user id (both required), SUBJECT: text,\n"
    "DATE: yyyy-mm-dd hh:mm, BINARY: PATH (a binary message carrying that file;\n"
    "its subject defaults to the file's name). Example:\n"
    "  FROM: Joe Bloggs\n"
    "  ID: 70001,1\n"
    "  SUBJECT: Figures\n"
    "  DATE: 1993-07-30 14:05\n"
    "\n"
    "  The figures follow tomorrow.\n"
    "record folder: MSGnnnn.TXT per message or file sent (\"KEY: value\" lines: TYPE,\n"
    "FILE and the dialogue's answers SEND, FUTURE, NAME, ATTENTION or ADDRESS,\n"
    "SUBJECT; an empty line; the uploaded bytes), DELETED.LST naming the mailbox\n"
    "files deleted, SESSION.LOG with one line per event (log-in, menu choices,\n"
    "options, scan, uploads, sends, downloads, delete, off).\n"
    "exit code: 0 after OFF, 1 any other end, 2 bad options or mailbox.\n";

const SimProgram Program{"corvid-sim cis", UsageText, true};

// The mailbox with dates relative to now; false (with the reason on standard error) when it
// cannot be read.
bool LoadMailboxNow(const CisOptions& options, std::vector<CisMessage>& mailbox) {
    mailbox.clear();
    if (options.mailboxDir.empty()) {
        return true;
    }
    const LocalDateTime now = Clock().Now();
    std::string error;
    if (!LoadCisMailbox(options.mailboxDir, {now.year, now.month, now.day, now.hour, now.minute},
                        mailbox, error)) {
        Program.Complain(error);
        return false;
    }
    return true;
}

// One call in a work folder of its own, removed when the call ends; its exit code.
int RunCall(CisOptions options, const SimCall& call, std::vector<CisMessage> mailbox) {
    const char* tmp = std::getenv("TMPDIR");
    std::string staging = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/corvid-sim-cis-XXXXXX";
    if (::mkdtemp(staging.data()) == nullptr) {
        Program.Complain("cannot make a work folder in " + staging);
        return 2;
    }
    options.stagingDir = staging;
    FdChannel channel(call.readFd, call.writeFd);
    CisService service(channel, options, std::move(mailbox), call.hangUp);
    const CisResult result = service.Run();
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    std::fprintf(stderr, "corvid-sim cis: %s; %u sent, %u downloaded, %u deleted\n",
                 CisOutcomeName(result.outcome), result.sent, result.downloads, result.deleted);
    return result.outcome == CisOutcome::LoggedOff ? 0 : 1;
}

} // namespace

int RunCisSimulator(int argc, char** argv) {
    CisOptions options;
    std::string line = "stdio";
    const auto own = [&options](SimArguments& args, std::string& bad) {
        std::string value;
        if (args.Is("--notice")) {
            options.notice = true;
        } else if (args.Is("--menu")) {
            options.menu = true;
        } else if (args.Is("--echo")) {
            options.echo = true;
        } else if (args.Is("--tight-listing")) {
            options.tightListing = true;
        } else if (args.Is("--classic")) {
            options.transfer.variant = BVariant::Classic;
        } else if (args.Value("--greeting", value)) {
            if (value != "host" && value != "user") {
                bad = "--greeting takes host or user";
            } else {
                options.greeting = value == "host" ? CisGreeting::HostName : CisGreeting::UserId;
            }
        } else if (args.Value("--log-in-tries", value)) {
            if (!ParseSimNumber(value, 1, 100, options.logInTries)) {
                bad = "--log-in-tries takes 1 to 100";
            }
        } else if (args.Value("--address-wait", value)) {
            if (!ParseSimNumber(value, 0, 3600000, options.addressWaitMs)) {
                bad = "bad --address-wait";
            }
        } else if (args.Value("--idle", value)) {
            if (!ParseSimNumber(value, 1, 86400000, options.idleMs)) {
                bad = "bad --idle";
            }
        } else {
            return false;
        }
        return true;
    };
    if (const auto done =
            ReadServiceOptions(Program, TraceChannel::Cis, argc, argv, ParseCisFault, options, line, own)) {
        return *done;
    }
    std::vector<CisMessage> mailbox;
    return PlaySimCalls(
        Program, line, options.recordDir, [&]() { return LoadMailboxNow(options, mailbox); },
        [&](const SimCall& call) {
            // A listening line reads the mailbox as it is when each call comes in.
            if (call.listening && !LoadMailboxNow(options, mailbox)) {
                return 2;
            }
            return RunCall(options, call, std::move(mailbox));
        },
        options.idleMs);
}
