#pragma once
// `corvid-sim bhost`: the host side of the B protocol on its own, for driving the terminal
// side from the command line and from benchmarks.
#include "sim/BHost.h"

#include <string>

// Reads one fault from its command-line form: corrupt-packet=N, drop-packet=N,
// corrupt-ack=N, drop-ack=N, noise=N:COUNT, stall=N:MS, oversize=N[:BYTES], fail=N[:TEXT].
bool ParseFault(const std::string& spec, BFault& fault);

// Runs the command with the arguments after "bhost"; the process exit code (0 when every
// transfer completed, 1 when one did not, 2 for a usage error).
int RunBHostCommand(int argc, char** argv);
