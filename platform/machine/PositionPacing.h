#pragma once
// A line kept to its character rate by the machine (LinePacing::Machine): when a paced
// position's bytes may cross and when the machine must next look at it.
#include <cstddef>
#include <cstdint>

#include "platform/machine/MachineState.h"

// A paced line in full flow is served in batches this far apart rather than a wake-up per
// character; a byte after a quiet spell is handed over on time.
constexpr uint64_t PacedBatchMicros = 3000;
// Bytes taken off a paced UART at the line's rate while the far end takes none: the most a
// stalled far end holds back before the program finds the transmitter full.
constexpr size_t PacedOutgoingLimit = 4096;

bool Paced(const Position& position);
// When a paced line in flow whose far end has nothing more counts as quiet.
uint64_t ReceiveIdleDueMicros(const Position& position);
// How far the UART's transmitter may run ahead of a paced line.
size_t PacedTransmitAhead(const LineSettings& settings);
// Tells the UART and the pacers how the line is paced now.
void ApplyPacing(Position& position);
// When a paced line next needs the machine (on the machine's clock), or 0 when nothing waits.
uint64_t NextPacedMicros(Position& position);
