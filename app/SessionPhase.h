#pragma once
// The second phase of the program: take the port over, run the session, wind down. It follows
// a successful start-up and returns the process exit code.
int RunSession();
