#pragma once
// An interrupt, a hang-up or a kill (SIGTERM from systemd, say) during a mail run: the run
// stops trying, the child that runs on the line is told, and the line and the private
// directory are let go before corvid-call ends.
#include <sys/types.h>

void InstallCallSignals();
// The child a stop request is passed on to (0: none; negative: a process group).
void SetRunningChild(pid_t child);
bool StopRequested();
// Sleeps up to seconds, less when a stop is requested.
void WaitUnlessStopped(int seconds);
