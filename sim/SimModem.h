#pragma once

// corvid-sim modem: a Hayes-style modem in front of corvid-sim cis or mci.
int RunModemSimulator(int argc, char** argv);
