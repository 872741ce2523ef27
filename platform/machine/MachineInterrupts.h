#pragma once
// The machine's side of interrupts: who wakes it when a device raises an IRQ or STI finds one
// waiting, whether a program hears of a UART event by interrupt, and the trace's summary of the
// interrupts raised.
#include <cstdint>

#include "platform/uart/Uart.h"

// Points the PICs' and the CPU's notifications at the machine thread.
void ConnectNotifiers();

// Whether the program hears of this UART event by interrupt, so that the byte itself, sitting in
// the chip, tells it nothing yet.
bool ReportedByInterrupt(Uart& uart, uint8_t ierBit);

// On the machine channel, each UART's interrupts raised since the last summary: at most once a
// second of the machine's clock (WhenDue), so that a fast line reads as a rate, or at once (Now,
// as the thread stops).
enum class SummaryTime : uint8_t { WhenDue, Now };
void SummariseInterrupts(SummaryTime when);
