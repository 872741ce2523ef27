#pragma once
// The command-line options corvid-sim cis and mci have in common, read into either service's
// options: --user, --password, --mailbox, --record, --consume, --fault, --line, --trace, --help.
#include "platform/trace/Trace.h"
#include "sim/SimArguments.h"
#include "sim/SimCalls.h"

#include <cstdio>
#include <optional>
#include <string>

// Reads the whole command line; --line goes to line. own(args, bad) takes a service's own option (true when it was
// one; a bad value is said in bad). The exit code when the program is done already (--help: 0,
// a usage error: 2), else nothing. With --trace (or the channel named in CORVID_TRACE) the service
// traces on its channel of the trace.
template <typename Options, typename Fault, typename Own>
std::optional<int> ReadServiceOptions(const SimProgram& program, TraceChannel channel, int argc,
                                      char** argv, bool (*parseFault)(const std::string&, Fault&),
                                      Options& options, std::string& line, Own own) {
    SimArguments args(argc, argv);
    std::string value;
    std::string bad;
    bool trace = false;
    while (args.Next()) {
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(program.usage, stdout);
            return 0;
        } else if (args.Is("--consume")) {
            options.consume = true;
        } else if (args.Is("--trace")) {
            trace = true;
        } else if (args.Value("--user", options.user) ||
                   args.Value("--password", options.password) ||
                   args.Value("--mailbox", options.mailboxDir) ||
                   args.Value("--record", options.recordDir) ||
                   args.Value("--line", line)) {
            // taken as they stand
        } else if (args.Value("--fault", value)) {
            Fault fault;
            if (!parseFault(value, fault)) {
                return program.UsageError("bad --fault " + value);
            }
            options.faults.push_back(fault);
        } else if (!own(args, bad)) {
            return program.UsageError("unknown or incomplete option " + args.Option());
        }
        if (!bad.empty()) {
            return program.UsageError(bad);
        }
    }
    if (trace) {
        EnableTrace(channel);
    }
    if (TraceOn(channel)) {
        options.trace = [channel](const std::string& text) { TraceLine(channel, text); };
    }
    return std::nullopt;
}
