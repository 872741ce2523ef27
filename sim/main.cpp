// corvid-sim: the services on the far end of the line.
#include "sim/BHostCommand.h"
#include "sim/SimCis.h"
#include "sim/SimMci.h"

#include <cstdio>
#include <cstring>

namespace {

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
};

int Usage() {
    std::fputs("usage: corvid-sim COMMAND [options]\n", stderr);
    for (const Subcommand& command : Subcommands) {
        std::fprintf(stderr, "  %-6s %s\n", command.name, command.summary);
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    for (const Subcommand& command : Subcommands) {
        if (std::strcmp(argv[1], command.name) == 0) {
            return command.run(argc - 2, argv + 2);
        }
    }
    return Usage();
}
