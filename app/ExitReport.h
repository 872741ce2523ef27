#pragma once
// The crash report: a run-time error (a fatal signal, std::terminate) is reported at the bottom
// of the screen in white on red, the folders are closed so that no mail is lost, and the
// process ends with the run-time error number as its exit code.
#include <cstdint>
#include <string>
#include <vector>

// Run-time error numbers.
constexpr int ErrDivisionByZero = 200;
constexpr int ErrInvalidPointer = 204;
constexpr int ErrGeneralProtection = 216;
constexpr int ErrUnhandledException = 217;

constexpr uint8_t CrashAttribute = 0x4F; // bright white on red
constexpr uint32_t CrashPauseMs = 5000;

// The run-time error number of a fatal signal; 0 for a signal that is not one.
int RunTimeErrorOfSignal(int signalNumber);

// The failing address as segment and offset: the distance from the program's load address,
// split into its high and low 16 bits.
struct CodeAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};
CodeAddress CodeAddressOf(const void* address);

// The report's lines, the two empty ones first.
std::vector<std::string> CrashReportLines(int errorNumber, CodeAddress where);

// Writes the report from the first column of the bottom row, in CrashAttribute.
void WriteCrashReport(int errorNumber, CodeAddress where);

// Installs the report for fatal signals and std::terminate (first, before start-up).
void InstallExitReport();
// Puts back what was installed before (tests).
void RemoveExitReport();

// The report itself: gives the screen back, writes the lines at the bottom of the console,
// pauses 5 s, waits for a key, shuts the session down (saying below the report which sent
// messages a failed rewrite keeps) and ends the process with the error number. Does not return.
[[noreturn]] void ExitReport(int errorNumber, CodeAddress where);
