#pragma once
// `corvid-sim cis`: the CompuServe service on the far end of the line.

// Runs the simulator with the arguments after "cis"; the process exit code.
int RunCisSimulator(int argc, char** argv);
