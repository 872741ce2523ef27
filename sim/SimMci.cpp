#include "sim/SimMci.h"

#include "sim/ByteChannel.h"
#include "sim/MciMailbox.h"
#include "sim/MciService.h"
#include "sim/SimLine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char UsageText[] =
    "usage: corvid-sim mci [options]\n"
    "Plays the MCI Mail service on standard input and output: the \"NAME:\" prompt after the\n"
    "caller's carriage return, the log-in ID/BATCH/PASSWORD (a wrong one is answered with a\n"
    "text holding \"INCORRECT\"), a greeting holding \"COM\" and a COMMENT block, then the batch\n"
    "protocol: slave while the caller sends (every command answered by a REPLY block, every\n"
    "checksum verified), master after the caller's TURN (the mailbox delivered, then TURN back),\n"
    "TERM answered and the line hung up.\n"
    "options:\n"
    "  --user ID             user id (default MCIUSER, any letter case)\n"
    "  --password PW         password (default SECRET, exact)\n"
    "  --mailbox DIR         mail to deliver: every *.msg file, in name order\n"
    "  --record DIR          where received messages are stored\n"
    "  --consume             delete delivered message files from the mailbox\n"
    "  --finish turn|term    after the mailbox: hand the line back (default) or send TERM\n"
    "  --name-after N        the prompt follows the caller's N-th carriage return (default 1)\n"
    "  --reply-wait MS       as master, a reply not begun by then fails (default 10000)\n"
    "  --busy-wait MS        after BUSY, the held reply follows unless a RESET comes (2000)\n"
    "  --idle MS             hang up on a caller silent this long (default 300000)\n"
    "  --fault FAULT         checksum:N  the N-th command or block sent has a wrong checksum\n"
    "                        hdr[:N]     an HDR block after the envelope of the N-th message\n"
    "                        busy[:N]    the N-th envelope received is answered with BUSY\n"
    "                        term402     the first TERM is answered with code 402\n"
    "                        silence[:N] nothing more after the N-th command received\n"
    "                                    (no N: not even the greeting after the log-in)\n"
    "                        drop-carrier:N  hang up after the N-th command or block sent\n"
    "                        Commands and blocks are counted from 1, the greeting block first.\n"
    "  --line SPEC           stdio (default), fd:N, or tcp-listen:[HOST:]PORT (loopback unless\n"
    "                        HOST is named) or unix-listen:PATH to serve one caller after another\n"
    "                        until SIGINT or SIGTERM\n"
    "  --trace               commands, checksums and faults on standard error\n"
    "  --help                this text\n"
    "mailbox message file: envelope lines (sent as they stand, continuation lines begin with\n"
    "blanks), one empty line, text lines. \"ATTACH: PATH[|NAME]\" adds a file sent as TEXT "
    "BINARY;\n"
    "\"DATE: yyyy-mm-dd hh:mm\" becomes the service's date line. Example:\n"
    "  TO: *Ann Lee / MCI ID: 111-2222\n"
    "  FROM: Joe Bloggs / MCI ID: 987-6543\n"
    "        Sales Department\n"
    "  SUBJECT: Figures\n"
    "  DATE: 1992-12-12 15:45\n"
    "  ATTACH: figures.zip\n"
    "\n"
    "  The figures are attached.\n"
    "record folder: MSGnnnn.TXT per message (envelope lines as received, \"ATTACH: FILE|NAME\"\n"
    "lines, an empty line, the text), attachments as MSGnnnn-k-NAME, and DELIVERED.LST naming\n"
    "the mailbox files the caller accepted.\n"
    "reply codes: 100 OK, 401 checksum, 402 TERM refused, 403 out of order, 404 unknown\n"
    "command, 405 malformed, 406 not stored.\n"
    "exit code: 0 after TERM, 1 any other end, 2 bad options or mailbox.\n";

int UsageError(const std::string& why) {
    std::fprintf(stderr, "corvid-sim mci: %s\n%s", why.c_str(), UsageText);
    return 2;
}

bool ParseMs(const std::string& text, uint32_t limit, uint32_t& value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
    if (parsed > limit) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

void ReportCall(const MciResult& result) {
    std::fprintf(stderr, "corvid-sim mci: %s; %u received, %u delivered, %u errors\n",
                 MciOutcomeName(result.outcome), result.received, result.delivered, result.errors);
}

} // namespace

int RunMciSimulator(int argc, char** argv) {
    MciOptions options;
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
        } else if (arg == "--consume") {
            options.consume = true;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--user" && needValue()) {
            options.user = value;
        } else if (arg == "--password" && needValue()) {
            options.password = value;
        } else if (arg == "--mailbox" && needValue()) {
            options.mailboxDir = value;
        } else if (arg == "--record" && needValue()) {
            options.recordDir = value;
        } else if (arg == "--finish" && needValue()) {
            if (value != "turn" && value != "term") {
                return UsageError("--finish takes turn or term");
            }
            options.finish = value == "term" ? MciFinish::Term : MciFinish::Turn;
        } else if (arg == "--name-after" && needValue()) {
            if (!ParseMs(value, 1000, options.nameAfter) || options.nameAfter == 0) {
                return UsageError("--name-after takes 1 to 1000");
            }
        } else if (arg == "--reply-wait" && needValue()) {
            if (!ParseMs(value, 3600000, options.replyWaitMs)) {
                return UsageError("bad --reply-wait");
            }
        } else if (arg == "--busy-wait" && needValue()) {
            if (!ParseMs(value, 3600000, options.busyWaitMs)) {
                return UsageError("bad --busy-wait");
            }
        } else if (arg == "--idle" && needValue()) {
            if (!ParseMs(value, 86400000, options.idleMs)) {
                return UsageError("bad --idle");
            }
        } else if (arg == "--fault" && needValue()) {
            MciFault fault;
            if (!ParseMciFault(value, fault)) {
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
    struct stat info {};
    if (!options.recordDir.empty() &&
        (::stat(options.recordDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        std::fprintf(stderr, "corvid-sim mci: no record folder %s\n", options.recordDir.c_str());
        return 2;
    }
    std::vector<MciMessage> mailbox;
    if (!options.mailboxDir.empty()) {
        std::string error;
        if (!LoadMailbox(options.mailboxDir, mailbox, error)) {
            std::fprintf(stderr, "corvid-sim mci: %s\n", error.c_str());
            return 2;
        }
    }
    if (trace) {
        options.trace = [](const std::string& text) {
            std::fprintf(stderr, "mci: %s\n", text.c_str());
        };
    }
    // A caller that goes away shows as a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    if (IsListeningLine(line)) {
        if (!OpenSimLine(line, simLine, lineError)) {
            std::fprintf(stderr, "corvid-sim mci: %s\n", lineError.c_str());
            return 2;
        }
        // One caller after another, each with the mailbox as it is when the call comes in.
        ServeCallers(simLine, [&](int fd) {
            std::vector<MciMessage> callMailbox;
            std::string error;
            if (!options.mailboxDir.empty() &&
                !LoadMailbox(options.mailboxDir, callMailbox, error)) {
                std::fprintf(stderr, "corvid-sim mci: %s\n", error.c_str());
                return;
            }
            FdChannel channel(fd, fd);
            MciService service(channel, options, std::move(callMailbox),
                               [fd]() { ::shutdown(fd, SHUT_RDWR); });
            ReportCall(service.Run());
        });
        CloseSimLine(simLine);
        return 0;
    }
    const int readFd = simLine.readFd;
    const int writeFd = simLine.writeFd;
    FdChannel channel(readFd, writeFd);
    const bool socketLine = readFd == writeFd;
    MciService service(channel, options, std::move(mailbox), [readFd, writeFd, socketLine]() {
        // Carrier loss: the caller's end reads end of stream.
        if (socketLine) {
            ::shutdown(writeFd, SHUT_RDWR);
        }
        ::close(writeFd);
        if (!socketLine) {
            ::close(readFd);
        }
    });
    const MciResult result = service.Run();
    ReportCall(result);
    return result.outcome == MciOutcome::Terminated ? 0 : 1;
}
