// corvid-sim: the services on the far end of the line.
#include "sim/BHostCommand.h"
#include "sim/SimCis.h"
#include "sim/SimMci.h"
#include "sim/SimModem.h"

#include "platform/trace/Trace.h"

#include <cstdio>
#include <cstring>

#include "CorvidVersion.h"

namespace {

// run receives only the arguments after the subcommand's name; summary is the text shown in the
// command list.
struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

// Sorted by name.
const Subcommand Subcommands[] = {
    {"bhost", RunBHostCommand, "the host side of the B protocol on its own"},
    {"cis", RunCisSimulator, "the CompuServe service"},
    {"mci", RunMciSimulator, "the MCI Mail service"},
    {"modem", RunModemSimulator, "a Hayes-style modem in front of cis or mci"},
};

// %-6s pads each name to six columns so that the summaries line up.
void ListCommands(FILE* out) {
    std::fputs("usage: corvid-sim COMMAND [options]  (corvid-sim COMMAND --help: its options)\n",
               out);
    for (const Subcommand& command : Subcommands) {
        std::fprintf(out, "  %-6s %s\n", command.name, command.summary);
    }
}

int Usage() {
    ListCommands(stderr);
    return 2;
}

} // namespace

// With no arguments or an unknown command, the list goes to standard error with exit code 2; with
// --help it goes to standard output with code 0. A subcommand gets argc-2 and argv+2, so its first
// argument is its first option and not a program name.
int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        ListCommands(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvid-sim %s\n", CORVID_VERSION);
        return 0;
    }
    for (const Subcommand& command : Subcommands) {
        if (std::strcmp(argv[1], command.name) == 0) {
            SetTraceProgram("corvid-sim");
            return command.run(argc - 2, argv + 2);
        }
    }
    return Usage();
}
