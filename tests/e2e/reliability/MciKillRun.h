#pragma once
// Kill runs of MCI Mail sessions: the simulator hangs up after its n-th command or block.
#include "tests/e2e/reliability/KillRun.h"

extern const KillService MciKills;
