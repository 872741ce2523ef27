#include "sim/BHostCommand.h"

#include "platform/trace/Trace.h"
#include "sim/SimArguments.h"
#include "sim/SimCalls.h"
#include "sim/SimLine.h"

#include <cstdio>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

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
    SimLine line;
    std::string error;
    if (!OpenSimLine(spec, line, error)) {
        return false;
    }
    if (line.listener < 0) {
        readFd = line.readFd;
        writeFd = line.writeFd;
        return true;
    }
    readFd = writeFd = AcceptOneCaller(line);
    CloseSimLine(line);
    return readFd >= 0;
}

} // namespace

bool ParseFault(const std::string& spec, BFault& fault) {
    const size_t equals = spec.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    const std::string name = spec.substr(0, equals);
    const std::string value = spec.substr(equals + 1);
    const FaultName* found = nullptr;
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
    if (!ParseSimNumber(count, 1, 1000000, parsed.nth)) {
        return false;
    }
    switch (parsed.kind) {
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
        parsed.text = colon == std::string::npos ? "AAborted by host" : extra;
        if (parsed.text.empty()) {
            return false;
        }
        break;
    default:
        if (colon != std::string::npos) {
            return false;
        }
        break;
    }
    fault = parsed;
    return true;
}

int RunBHostCommand(int argc, char** argv) {
    BHostOptions options;
    std::vector<BHostTransfer> transfers;
    std::string intoDir = ".";
    uint32_t stayMs = 5000;
    std::string line = "stdio";
    char fileType = 'B';
    bool trace = false;

    SimArguments args(argc, argv);
    std::string value;
    while (args.Next()) {
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(UsageText, stdout);
            return 0;
        } else if (args.Is("--classic")) {
            options.variant = BVariant::Classic;
        } else if (args.Is("--no-file-info")) {
            options.sendFileInformation = false;
        } else if (args.Is("--trace")) {
            trace = true;
        } else if (args.Value("--send", value)) {
            BHostTransfer transfer;
            transfer.direction = TransferDirection::ToTerminal;
            transfer.fileType = fileType;
            const size_t equals = value.find('=');
            transfer.sourcePath = value.substr(0, equals);
            transfer.requestName =
                equals == std::string::npos ? transfer.sourcePath : value.substr(equals + 1);
            transfers.push_back(transfer);
        } else if (args.Value("--receive", value)) {
            BHostTransfer transfer;
            transfer.direction = TransferDirection::FromTerminal;
            transfer.fileType = fileType;
            transfer.requestName = value;
            transfers.push_back(transfer);
        } else if (args.Value("--into", intoDir) || args.Value("--line", line)) {
            // taken as they stand
        } else if (args.Value("--type", value)) {
            if (value.size() != 1) {
                return Program.UsageError("--type takes one letter");
            }
            fileType = value[0];
        } else if (args.Value("--window", value)) {
            if (!ParseByte(value, options.params.sendWindow)) {
                return Program.UsageError("bad --window");
            }
        } else if (args.Value("--receive-window", value)) {
            if (!ParseByte(value, options.params.receiveWindow)) {
                return Program.UsageError("bad --receive-window");
            }
        } else if (args.Value("--block", value)) {
            if (!ParseByte(value, options.params.blockSize)) {
                return Program.UsageError("bad --block");
            }
        } else if (args.Value("--check", value)) {
            if (!ParseByte(value, options.params.checkMethod)) {
                return Program.UsageError("bad --check");
            }
        } else if (args.Value("--plus-length", value)) {
            if (!ParseByte(value, options.params.packetLength) ||
                options.params.packetLength > 18) {
                return Program.UsageError("--plus-length takes 1 to 18");
            }
        } else if (args.Value("--resume", value)) {
            if (value == "verify") {
                options.resume = ResumePolicy::Verify;
            } else if (value == "restart") {
                options.resume = ResumePolicy::Restart;
            } else if (value == "refuse") {
                options.resume = ResumePolicy::Refuse;
            } else {
                return Program.UsageError("bad --resume");
            }
        } else if (args.Value("--fault", value)) {
            BFault fault;
            if (!ParseFault(value, fault)) {
                return Program.UsageError("bad --fault " + value);
            }
            options.faults.push_back(fault);
        } else if (args.Value("--enq-answer", value)) {
            if (value == "sent") {
                options.enqAnswer = HostEnqAnswer::LastSent;
            } else if (value == "received") {
                options.enqAnswer = HostEnqAnswer::LastReceived;
            } else {
                return Program.UsageError("bad --enq-answer");
            }
        } else if (args.Value("--byte-wait", value)) {
            uint32_t ms = 0;
            if (!ParseSimNumber(value, 1, 3600000, ms)) {
                return Program.UsageError("bad --byte-wait");
            }
            options.byteWaitMs = ms;
        } else if (args.Value("--stay", value)) {
            if (!ParseSimNumber(value, 0, 3600000, stayMs)) {
                return Program.UsageError("bad --stay");
            }
        } else {
            return Program.UsageError("unknown or incomplete option " + args.Option());
        }
    }
    if (transfers.empty()) {
        return Program.UsageError("no transfer given");
    }
    for (BHostTransfer& transfer : transfers) {
        transfer.intoDir = intoDir;
    }
    if (trace) {
        EnableTrace(TraceChannel::BHost);
    }
    if (TraceOn(TraceChannel::BHost)) {
        options.trace = [](const std::string& text) { TraceLine(TraceChannel::BHost, text); };
    }

    int readFd = -1;
    int writeFd = -1;
    if (!OpenLine(line, readFd, writeFd)) {
        return Program.UsageError("cannot open line " + line);
    }
    // A terminal that goes away shows as a failed write, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    FdChannel channel(readFd, writeFd);
    BHost host(channel, options);
    int exitCode = 0;
    bool lineClosed = false;
    for (const BHostTransfer& transfer : transfers) {
        const BHostResult result = host.Run(transfer);
        std::fprintf(stderr, "bhost: %s %s: %s, %llu bytes%s%s (%s)\n",
                     transfer.direction == TransferDirection::ToTerminal ? "send" : "receive",
                     transfer.requestName.c_str(), OutcomeName(result.outcome),
                     static_cast<unsigned long long>(result.bytes),
                     result.failureText.empty() ? "" : ", failure ", result.failureText.c_str(),
                     result.detail.c_str());
        if (result.outcome != BHostOutcome::Completed) {
            exitCode = 1;
        }
        if (result.outcome == BHostOutcome::LineClosed) {
            lineClosed = true;
            break;
        }
    }
    // Hanging up at once could cut off the last acknowledgement on its way to the terminal.
    if (!lineClosed && stayMs > 0) {
        host.StayOnLine(stayMs);
    }
    return exitCode;
}
