#pragma once
// The script primitives: receiving into the capture buffer, waiting for text, sending lines,
// the shared 60-second timer, the carrier and hanging up. All work on Session().Port.
#include <cstdint>
#include <string>

// Empties the capture buffer.
void ClearCapture();
// Polls for an abort, then takes one waiting character (never waits for one to arrive): bit 7 is
// cleared, the character is appended to the capture and shown in the terminal view. Returns
// whether a character was taken.
bool ReceiveChar();
// As ReceiveChar, but a..z are captured as A..Z and nothing is shown.
bool ReceiveCharUpper();

// Waits up to the given whole seconds for the text to appear in the capture, compared without
// regard to case; 0 tests the capture now without receiving. Ends early when Aborted is set or
// the carrier is lost, and returns whether the text was found. The capture is not cleared.
bool WaitFor(const std::string& text, uint16_t seconds);
// As WaitFor, receiving with ReceiveCharUpper.
bool WaitForUpper(const std::string& text, uint16_t seconds);

// Starts Session().SessionTimer for 60 seconds.
void StartSessionTimer();
bool SessionTimerExpired();

// Waits 1000 ms, then writes the text and a carriage return within 10 seconds (182 ticks).
// An empty text sends a lone carriage return.
void SendLine(const std::string& text);

// Whether the carrier is up: the port's carrier for port types 1 and 3..6; always true for the
// other types (the BIOS driver of type 2 cannot tell). False when there is no port.
bool CarrierUp();
// Lets what was last sent reach the far end before DTR falls: the port's transmit ring empties
// (within DrainTickLimit), then the line drain the program installed runs (the UART and the
// host line beyond the port, which the session cannot see).
void DrainLine();
void SetLineDrainHook(void (*hook)());
constexpr uint16_t DrainTickLimit = 55; // 3 seconds

// Lets what was sent drain (DrainLine), then drops DTR for 1200, 1400, .. 2000 ms with 500 ms
// of DTR up after each, until the carrier is gone or five attempts are made; then waits 1000 ms
// and clears the modem deltas. Nothing when the carrier is already down.
void HangUp();

// Timing of HangUp, in milliseconds.
constexpr int HangUpAttempts = 5;
constexpr uint32_t HangUpDtrLowBaseMs = 1000;
constexpr uint32_t HangUpDtrLowStepMs = 200;
constexpr uint32_t HangUpDtrHighMs = 500;
constexpr uint32_t HangUpSettleMs = 1000;
