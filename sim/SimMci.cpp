#include "sim/SimMci.h"

#include <cstdio>

int RunMciSimulator(int, char**) {
    std::fputs("corvid-sim mci: not built yet\n", stderr);
    return 2;
}
