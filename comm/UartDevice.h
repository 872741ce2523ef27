#pragma once
// The UART driver's routines that work on a port record alone, shared by the port object, the
// interrupt handler and the close routine (which the exit procedure calls without an object).
#include <cstdint>

#include "comm/CommPort.h"
#include "platform/cpu/Cpu.h"

// Runs the transmit step: sends the byte at the transmit tail unless the handshake inputs or a
// received XOFF hold transmission.
void UartTransmitStep(PortRecord& record);
// Sends one byte as soon as the holding register is empty, bypassing the transmit ring.
void UartSendNow(PortRecord& record, uint8_t byte);
// Puts the flow-control outputs back to their rest levels and sends XON when the input count
// has fallen below the resume thresholds.
void UartReleaseFlowControl(PortRecord& record);
void UartEnableInterrupts(PortRecord& record, InstallVector install);
void UartDisableInterrupts(PortRecord& record, RestoreVector restore);
// Reads line status and modem status into the record and discards the holding and
// identification registers.
void UartRefreshStatus(PortRecord& record);
// Reads the four status registers and throws the values away.
void UartDiscardPending(uint16_t base);
// The close routine (the record's CloseProc).
void UartClose(PortRecord*& record);
// The interrupt routine of entry point 1..4.
InterruptHandler UartEntryPoint(int number);
