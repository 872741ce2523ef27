#pragma once
// corvid-call's exit status: corvid's own passed through, in the same values of sysexits.h.
constexpr int CallDone = 0;
constexpr int CallUsage = 64;        // EX_USAGE
constexpr int CallCannotCreate = 73; // EX_CANTCREAT
constexpr int CallIoError = 74;      // EX_IOERR: delivery failed
constexpr int CallTryAgain = 75;     // EX_TEMPFAIL: busy, no carrier, stopped
constexpr int CallConfig = 78;       // EX_CONFIG: the profile; nothing was dialled
