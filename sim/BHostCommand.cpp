/*
 * Reads the arguments of the bhost command into host options, a list of transfers and line
 * settings, then opens the line and runs the transfers in order on one BHost. ReadCommand walks
 * the arguments once. It handles plain flags itself and hands every other option to four readers
 * in turn, and the first reader that does not answer NotOurs settles that option. The --type
 * option changes only the file type of transfers given after it, so argument order matters. Once
 * parsing ends, every transfer gets the one --into folder, SIGPIPE is ignored, and RunTransfers
 * reports each outcome on standard error.
 */
#include "sim/BHostCommand.h"

#include "platform/trace/Trace.h"
#include "sim/SimArguments.h"
#include "sim/SimCalls.h"
#include "sim/SimLine.h"

#include <cstdio>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Pairs the spelling used after --fault with its kind; ParseFault compares the name with each
// entry in turn.
struct FaultName {
    const char* name;
    BFaultKind kind;
};

// Sorted by name.
const FaultName FaultNames[] = {
    {"corrupt-ack", BFaultKind::CorruptAck},
    {"corrupt-packet", BFaultKind::CorruptPacket},
    {"damage-received", BFaultKind::DamageReceived},
    {"drop-ack", BFaultKind::DropAck},
    {"drop-packet", BFaultKind::DropPacket},
    {"drop-received", BFaultKind::DropReceived},
    {"fail", BFaultKind::Failure},
    {"noise", BFaultKind::Noise},
    {"oversize", BFaultKind::Oversize},
    {"panic", BFaultKind::PanicAbort},
    {"stall", BFaultKind::Stall},
};

// Accepts 0 to 255 and narrows only on success, so on refusal value keeps what it held; for
// example "300" is refused.
bool ParseByte(const std::string& text, uint8_t& value) {
    uint32_t parsed = 0;
    if (!ParseSimNumber(text, 0, 255, parsed)) {
        return false;
    }
    value = static_cast<uint8_t>(parsed);
    return true;
}

const char UsageText[] =
    "usage: corvid-sim bhost [options] TRANSFER...\n"
    "transfers, run in the order given, each after its own ENQ:\n"
    "  --send FILE[=NAME]    send FILE, named NAME in the request (default: FILE)\n"
    "  --receive NAME        ask for NAME and store it in the --into folder\n"
    "options:\n"
    "  --into DIR            folder for received files (default .)\n"
    "  --type A|B|I          file type of the transfers that follow (default B)\n"
    "  --classic             no \"+\" packet (Classic B)\n"
    "  --window N --receive-window N --block N --check 0|1 --plus-length N\n"
    "                        the host's \"+\" packet\n"
    "  --no-file-info        send no file information before a file\n"
    "  --resume verify|restart|refuse\n"
    "  --fault SPEC          corrupt-packet=N drop-packet=N corrupt-ack=N drop-ack=N\n"
    "                        noise=N:COUNT stall=N:MS oversize=N[:BYTES]\n"
    "                        fail=N[:TEXT] panic=N[:ENQS] damage-received=N\n"
    "                        drop-received=N (N counts from 1; damage and drop of\n"
    "                        received packets act as the line would)\n"
    "  --enq-answer sent|received\n"
    "                        answer the terminal's ENQ with the digit of the last\n"
    "                        packet sent (default) or of the last one received\n"
    "  --byte-wait MS        wait for a byte before a time-out (default 30000)\n"
    "  --stay MS             after the last transfer, stay on the line until the\n"
    "                        terminal hangs up or is quiet this long (default 5000;\n"
    "                        0: leave at once)\n"
    "  --line SPEC           stdio (default), fd:N, unix-listen:PATH or\n"
    "                        tcp-listen:PORT\n"
    "  --trace               state names and events on standard error\n"
    "  --help                this text\n";

const SimProgram Program = {"corvid-sim bhost", UsageText};

// The descriptor of the line named by spec (readFd == writeFd for a socket), or false. A
// listening line takes one caller.
bool OpenLine(const std::string& spec, int& readFd, int& writeFd) {
    // The error text from OpenSimLine is dropped; the caller reports the spec instead.
    SimLine line;
    std::string error;
    if (!OpenSimLine(spec, line, error)) {
        return false;
    }
    // A line without a listener already has its own read and write descriptors.
    if (line.listener < 0) {
        readFd = line.readFd;
        writeFd = line.writeFd;
        return true;
    }
    // A listening line waits for one caller, uses that connection both ways and then closes the
    // listening line; a negative accepted descriptor makes the open fail.
    readFd = writeFd = AcceptOneCaller(line);
    CloseSimLine(line);
    return readFd >= 0;
}

// What the command line asks for.
struct BHostCommand {
    BHostOptions options;
    std::vector<BHostTransfer> transfers;
    // Copied into every transfer only after all arguments are read, so the last --into given
    // applies to every transfer, wherever it stands.
    std::string intoDir = ".";
    uint32_t stayMs = 5000;
    std::string line = "stdio";
    // A later --type changes this value but leaves transfers already pushed as they were.
    char fileType = 'B'; // of the transfers given next
    bool trace = false;
};

// Whether an option belongs to a group of them: not, taken, or refused (why says why).
enum class OptionUse { NotOurs, Taken, Refused };

// Stores the reason and returns Refused, so a reader can refuse inside a single return expression.
OptionUse Refused(std::string& why, const std::string& text) {
    why = text;
    return OptionUse::Refused;
}

// --send, --receive and the --type of the transfers after it.
OptionUse ReadTransferOption(SimArguments& args, BHostCommand& command, std::string& why) {
    std::string value;
    BHostTransfer transfer;
    // The transfer is filled in before it is known whether the option is a transfer; only --send
    // and --receive push it.
    transfer.fileType = command.fileType;
    if (args.Value("--send", value)) {
        transfer.direction = TransferDirection::ToTerminal;
        // "a.txt=B.TXT" gives source "a.txt" and request name "B.TXT"; without '=' substr(0, npos)
        // takes the whole value, which then also serves as the request name.
        const size_t equals = value.find('=');
        transfer.sourcePath = value.substr(0, equals);
        transfer.requestName =
            equals == std::string::npos ? transfer.sourcePath : value.substr(equals + 1);
    } else if (args.Value("--receive", value)) {
        transfer.direction = TransferDirection::FromTerminal;
        transfer.requestName = value;
    } else if (args.Value("--type", value)) {
        // Only the length is checked here; the letter is stored as given.
        if (value.size() != 1) {
            return Refused(why, "--type takes one letter");
        }
        command.fileType = value[0];
        return OptionUse::Taken;
    } else {
        return OptionUse::NotOurs;
    }
    command.transfers.push_back(transfer);
    return OptionUse::Taken;
}

// The bytes of the host's "+" packet.
OptionUse ReadParamOption(SimArguments& args, BHostParams& params, std::string& why) {
    // Each entry writes its byte field through a pointer to member; the first name that matches
    // returns at once, whether it is taken or refused.
    static const struct {
        const char* name;
        uint8_t BHostParams::*field;
    } ByteOptions[] = {
        {"--window", &BHostParams::sendWindow},
        {"--receive-window", &BHostParams::receiveWindow},
        {"--block", &BHostParams::blockSize},
        {"--check", &BHostParams::checkMethod},
    };
    std::string value;
    for (const auto& option : ByteOptions) {
        if (args.Value(option.name, value)) {
            return ParseByte(value, params.*option.field)
                       ? OptionUse::Taken
                       : Refused(why, std::string("bad ") + option.name);
        }
    }
    if (args.Value("--plus-length", value)) {
        // ParseByte already bounds the value to a byte; values above 18 are refused here.
        if (!ParseByte(value, params.packetLength) || params.packetLength > 18) {
            return Refused(why, "--plus-length takes 1 to 18");
        }
        return OptionUse::Taken;
    }
    return OptionUse::NotOurs;
}

// --resume and --enq-answer, each a word out of a few.
OptionUse ReadPolicyOption(SimArguments& args, BHostOptions& options, std::string& why) {
    std::string value;
    // Words are matched exactly, so "Verify" is refused.
    if (args.Value("--resume", value)) {
        if (value == "verify") {
            options.resume = ResumePolicy::Verify;
        } else if (value == "restart") {
            options.resume = ResumePolicy::Restart;
        } else if (value == "refuse") {
            options.resume = ResumePolicy::Refuse;
        } else {
            return Refused(why, "bad --resume");
        }
        return OptionUse::Taken;
    }
    if (args.Value("--enq-answer", value)) {
        if (value == "sent") {
            options.enqAnswer = HostEnqAnswer::LastSent;
        } else if (value == "received") {
            options.enqAnswer = HostEnqAnswer::LastReceived;
        } else {
            return Refused(why, "bad --enq-answer");
        }
        return OptionUse::Taken;
    }
    return OptionUse::NotOurs;
}

// --fault, --byte-wait and --stay.
OptionUse ReadLineOption(SimArguments& args, BHostCommand& command, std::string& why) {
    std::string value;
    // Each --fault appends another fault, so several can be given together.
    if (args.Value("--fault", value)) {
        BFault fault;
        if (!ParseFault(value, fault)) {
            return Refused(why, "bad --fault " + value);
        }
        command.options.faults.push_back(fault);
        return OptionUse::Taken;
    }
    if (args.Value("--byte-wait", value)) {
        uint32_t ms = 0;
        // Accepts 1 ms up to one hour (3600000 ms).
        if (!ParseSimNumber(value, 1, 3600000, ms)) {
            return Refused(why, "bad --byte-wait");
        }
        command.options.byteWaitMs = ms;
        return OptionUse::Taken;
    }
    if (args.Value("--stay", value)) {
        // Unlike --byte-wait, zero is allowed, and it means leaving the line at once.
        return ParseSimNumber(value, 0, 3600000, command.stayMs) ? OptionUse::Taken
                                                                 : Refused(why, "bad --stay");
    }
    return OptionUse::NotOurs;
}

// Reads the command line; the exit code when done already (--help, a usage error).
std::optional<int> ReadCommand(int argc, char** argv, BHostCommand& command) {
    // A value in the returned optional ends the program with that code; nullopt means the command
    // is ready to run.
    SimArguments args(argc, argv);
    while (args.Next()) {
        // Returns 0 at once, so any arguments after --help are never checked.
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(UsageText, stdout);
            return 0;
        } else if (args.Is("--classic")) {
            command.options.variant = BVariant::Classic;
        } else if (args.Is("--no-file-info")) {
            command.options.sendFileInformation = false;
        } else if (args.Is("--trace")) {
            command.trace = true;
        } else if (args.Value("--into", command.intoDir) || args.Value("--line", command.line)) {
            // taken as they stand
        } else {
            std::string why;
            // Readers are tried in a fixed order; the first that does not answer NotOurs decides,
            // and Refused stops the whole command with a usage error.
            OptionUse use = ReadTransferOption(args, command, why);
            if (use == OptionUse::NotOurs) {
                use = ReadParamOption(args, command.options.params, why);
            }
            if (use == OptionUse::NotOurs) {
                use = ReadPolicyOption(args, command.options, why);
            }
            if (use == OptionUse::NotOurs) {
                use = ReadLineOption(args, command, why);
            }
            if (use == OptionUse::Refused) {
                return Program.UsageError(why);
            }
            if (use == OptionUse::NotOurs) {
                return Program.UsageError("unknown or incomplete option " + args.Option());
            }
        }
    }
    // A command line made only of options is a usage error.
    if (command.transfers.empty()) {
        return Program.UsageError("no transfer given");
    }
    for (BHostTransfer& transfer : command.transfers) {
        transfer.intoDir = command.intoDir;
    }
    return std::nullopt;
}

// Runs the transfers in turn, each said on standard error; 1 when one did not complete.
int RunTransfers(BHost& host, const BHostCommand& command) {
    // Any transfer that does not complete makes the exit code 1, though the following transfers
    // still run.
    int exitCode = 0;
    bool lineClosed = false;
    for (const BHostTransfer& transfer : command.transfers) {
        const BHostResult result = host.Run(transfer);
        // Prints, for example, "bhost: send NAME: OUTCOME, 1024 bytes (DETAIL)", adding ", failure
        // TEXT" when the terminal's failure text is not empty.
        std::fprintf(stderr, "bhost: %s %s: %s, %llu bytes%s%s (%s)\n",
                     transfer.direction == TransferDirection::ToTerminal ? "send" : "receive",
                     transfer.requestName.c_str(), OutcomeName(result.outcome),
                     static_cast<unsigned long long>(result.bytes),
                     result.failureText.empty() ? "" : ", failure ", result.failureText.c_str(),
                     result.detail.c_str());
        if (result.outcome != BHostOutcome::Completed) {
            exitCode = 1;
        }
        // With three transfers and a closed line in the second, two reports are printed and the
        // third transfer never runs.
        if (result.outcome == BHostOutcome::LineClosed) {
            lineClosed = true;
            break;
        }
    }
    // Hanging up at once could cut off the last acknowledgement on its way to the terminal.
    if (!lineClosed && command.stayMs > 0) {
        // Skipped after a closed line, where there is no one left to wait for.
        host.StayOnLine(command.stayMs);
    }
    return exitCode;
}

} // namespace

// Splits the spec at the first '=' into a name and a value, then splits the value at the first ':'
// into a count and an extra part. For example, "stall=2:500" gives kind Stall, nth 2 and amount
// 500, and "oversize=4" gives nth 4 with the default amount of 1100.
bool ParseFault(const std::string& spec, BFault& fault) {
    const size_t equals = spec.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    const std::string name = spec.substr(0, equals);
    const std::string value = spec.substr(equals + 1);
    const FaultName* found = nullptr;
    // Every entry is compared without stopping; the names are distinct, so at most one entry
    // matches.
    for (const FaultName& entry : FaultNames) {
        if (name == entry.name) {
            found = &entry;
        }
    }
    if (found == nullptr) {
        return false;
    }
    const size_t colon = value.find(':');
    const std::string count = value.substr(0, colon);
    const std::string extra = colon == std::string::npos ? "" : value.substr(colon + 1);
    BFault parsed;
    parsed.kind = found->kind;
    // The count must be 1 to 1000000.
    if (!ParseSimNumber(count, 1, 1000000, parsed.nth)) {
        return false;
    }
    switch (parsed.kind) {
    // Noise and stall have no default, so they take their amount from the part after ':'.
    case BFaultKind::Noise:
    case BFaultKind::Stall:
        if (!ParseSimNumber(extra, 1, 10000000, parsed.amount)) {
            return false;
        }
        break;
    case BFaultKind::Oversize:
        parsed.amount = 1100;
        if (colon != std::string::npos && !ParseSimNumber(extra, 1, 65535, parsed.amount)) {
            return false;
        }
        break;
    case BFaultKind::PanicAbort:
        parsed.amount = 10;
        if (colon != std::string::npos && !ParseSimNumber(extra, 1, 3600, parsed.amount)) {
            return false;
        }
        break;
    case BFaultKind::Failure:
        // "fail=3" uses the default text, while "fail=3:" leaves the text empty and is refused.
        parsed.text = colon == std::string::npos ? "AAborted by host" : extra;
        if (parsed.text.empty()) {
            return false;
        }
        break;
    default:
        // Kinds that carry no amount refuse any ':' part.
        if (colon != std::string::npos) {
            return false;
        }
        break;
    }
    // The caller's fault is written only once the whole spec has parsed.
    fault = parsed;
    return true;
}

int RunBHostCommand(int argc, char** argv) {
    BHostCommand command;
    if (const std::optional<int> done = ReadCommand(argc, argv, command)) {
        return *done;
    }
    // Only the --trace flag enables the channel here; the trace hook below is set whenever the
    // channel reports itself on afterwards.
    if (command.trace) {
        EnableTrace(TraceChannel::BHost);
    }
    if (TraceOn(TraceChannel::BHost)) {
        command.options.trace = [](const std::string& text) {
            TraceLine(TraceChannel::BHost, text);
        };
    }

    int readFd = -1;
    int writeFd = -1;
    // A line that cannot be opened is reported as a usage error.
    if (!OpenLine(command.line, readFd, writeFd)) {
        return Program.UsageError("cannot open line " + command.line);
    }
    // A terminal that goes away shows as a failed write, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    // The line's descriptors go to a channel, and the host reads and writes only through it.
    FdChannel channel(readFd, writeFd);
    BHost host(channel, command.options);
    return RunTransfers(host, command);
}
