// The CompuServe test world of the session suite, built into this suite as well: the
// reliability runs set up their folders, mailbox and record exactly as the session tests do.
#include "tests/e2e/cis/CisWorld.cpp"
