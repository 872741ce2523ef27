#include "sim/SimCis.h"

#include <cstdio>

int RunCisSimulator(int, char**) {
    std::fputs("corvid-sim cis: not built yet\n", stderr);
    return 2;
}
