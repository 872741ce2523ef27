#include "sim/SimMci.h"

#include "sim/ByteChannel.h"
#include "sim/MciMailbox.h"
#include "sim/MciService.h"
#include "sim/ServiceOptions.h"
#include "sim/SimCalls.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char UsageText[] =
    "usage: corvid-sim mci [options]\n"
    "Plays the MCI Mail service on standard input and output: the \"NAME:\" prompt\n"
    "after the caller's carriage return, the log-in ID/BATCH/PASSWORD (a wrong one\n"
    "is answered with a text holding \"INCORRECT\"), a greeting holding \"COM\" and a\n"
    "COMMENT block, then the batch protocol: slave while the caller sends (every\n"
    "command answered by a REPLY block, every checksum verified), master after the\n"
    "caller's TURN (the mailbox delivered, then TURN back), TERM answered and the\n"
    "line hung up.\n"
    "options:\n"
    "  --user ID             user id (default MCIUSER, any letter case)\n"
    "  --password PW         password (default SECRET, exact)\n"
    "  --mailbox DIR         mail to deliver: every *.msg file, in name order\n"
    "  --record DIR          where received messages are stored\n"
    "  --consume             delete delivered message files from the mailbox\n"
    "  --finish turn|term    after the mailbox: hand the line back (default) or\n"
    "                        send TERM\n"
    "  --name-after N        the prompt follows the caller's N-th carriage return\n"
    "                        (default 1)\n"
    "  --reply-wait MS       as master, a reply not begun by then fails\n"
    "                        (default 10000)\n"
    "  --busy-wait MS        after BUSY, the held reply follows unless a RESET\n"
    "                        comes (2000)\n"
    "  --idle MS             hang up on a caller silent this long (default 300000)\n"
    "  --fault FAULT         one of these (commands and blocks are counted from 1,\n"
    "                        the greeting block first):\n"
    "      checksum:N       the N-th command or block sent has a wrong checksum\n"
    "      hdr[:N]          an HDR block after the envelope of the N-th message\n"
    "      busy[:N]         the N-th envelope received is answered with BUSY\n"
    "      term402          the first TERM is answered with code 402\n"
    "      silence[:N]      nothing more after the N-th command received (no N:\n"
    "                       not even the greeting after the log-in)\n"
    "      drop-carrier:N   hang up after the N-th command or block sent\n"
    "  --line SPEC           stdio (default), fd:N, or tcp-listen:[HOST:]PORT\n"
    "                        (loopback unless HOST is named),\n"
    "                        telnet-listen:[HOST:]PORT (the same, as a telnet\n"
    "                        host) or unix-listen:PATH to serve one caller after\n"
    "                        another until SIGINT or SIGTERM\n"
    "  --trace               commands, checksums and faults on standard error\n"
    "  --help                this text\n"
    "mailbox message file: envelope lines (sent as they stand, continuation lines\n"
    "begin with blanks), one empty line, text lines. \"ATTACH: PATH[|NAME]\" adds a\n"
    "file sent as TEXT BINARY; \"DATE: yyyy-mm-dd hh:mm\" becomes the service's date\n"
    "line. Example:\n"
    "  TO: *Ann Lee / MCI ID: 111-2222\n"
    "  FROM: Joe Bloggs / MCI ID: 987-6543\n"
    "        Sales Department\n"
    "  SUBJECT: Figures\n"
    "  DATE: 1992-12-12 15:45\n"
    "  ATTACH: figures.zip\n"
    "\n"
    "  The figures are attached.\n"
    "record folder: MSGnnnn.TXT per message (envelope lines as received,\n"
    "\"ATTACH: FILE|NAME\" lines, an empty line, the text), attachments as\n"
    "MSGnnnn-k-NAME, and DELIVERED.LST naming the mailbox files the caller\n"
    "accepted.\n"
    "reply codes: 100 OK, 401 checksum, 402 TERM refused, 403 out of order,\n"
    "404 unknown command, 405 malformed, 406 not stored.\n"
    "exit code: 0 after TERM, 1 any other end, 2 bad options or mailbox.\n";

const SimProgram Program{"corvid-sim mci", UsageText};

// The mailbox as the folder holds it now; false (with the reason on standard error) when it
// cannot be read.
bool LoadMailboxNow(const MciOptions& options, std::vector<MciMessage>& mailbox) {
    mailbox.clear();
    std::string error;
    if (!options.mailboxDir.empty() && !LoadMailbox(options.mailboxDir, mailbox, error)) {
        Program.Complain(error);
        return false;
    }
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
    const auto own = [&options](SimArguments& args, std::string& bad) {
        std::string value;
        if (args.Value("--finish", value)) {
            if (value != "turn" && value != "term") {
                bad = "--finish takes turn or term";
            } else {
                options.finish = value == "term" ? MciFinish::Term : MciFinish::Turn;
            }
        } else if (args.Value("--name-after", value)) {
            if (!ParseSimNumber(value, 1, 1000, options.nameAfter)) {
                bad = "--name-after takes 1 to 1000";
            }
        } else if (args.Value("--reply-wait", value)) {
            if (!ParseSimNumber(value, 0, 3600000, options.replyWaitMs)) {
                bad = "bad --reply-wait";
            }
        } else if (args.Value("--busy-wait", value)) {
            if (!ParseSimNumber(value, 0, 3600000, options.busyWaitMs)) {
                bad = "bad --busy-wait";
            }
        } else if (args.Value("--idle", value)) {
            if (!ParseSimNumber(value, 0, 86400000, options.idleMs)) {
                bad = "bad --idle";
            }
        } else {
            return false;
        }
        return true;
    };
    if (const auto done =
            ReadServiceOptions(Program, TraceChannel::Mci, argc, argv, ParseMciFault, options, line, own)) {
        return *done;
    }
    std::vector<MciMessage> mailbox;
    return PlaySimCalls(
        Program, line, options.recordDir, [&]() { return LoadMailboxNow(options, mailbox); },
        [&](const SimCall& call) {
            // A listening line reads the mailbox as it is when each call comes in.
            if (call.listening && !LoadMailboxNow(options, mailbox)) {
                return 2;
            }
            FdChannel channel(call.readFd, call.writeFd);
            MciService service(channel, options, std::move(mailbox), call.hangUp);
            const MciResult result = service.Run();
            ReportCall(result);
            return result.outcome == MciOutcome::Terminated ? 0 : 1;
        },
        options.idleMs);
}
