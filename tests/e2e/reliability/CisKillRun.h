#pragma once
// Kill runs of CompuServe sessions: the simulator drops carrier after the log-in, after SCAN, at
// a SEND, inside an upload or a download; no work file may stay once the next session is over.
#include "tests/e2e/reliability/KillRun.h"

extern const KillService CisKills;
