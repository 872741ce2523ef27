#pragma once
// `corvid-sim mci`: the MCI Mail service on the far end of the line.

// Runs the simulator with the arguments after "mci"; the process exit code.
int RunMciSimulator(int argc, char** argv);
