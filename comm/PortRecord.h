#pragma once
// The record of one open port, shared by its object, its interrupt handler and its close
// routine, and the table of open records that the exit procedure closes.
#include <atomic>
#include <cstdint>

#include "comm/HardwareState.h"
#include "comm/LineCodes.h"
#include "comm/PortOptions.h"
#include "platform/bios/FlowControlChars.h"

// What keeps the UART driver's transmitter from sending the next queued byte.
enum class TransmitHold : uint8_t { None, Handshake, Xoff };

constexpr uint16_t MinRingSize = 10;
constexpr uint16_t MaxRingSize = 65521;
constexpr int PortTableSlots = 32;

using AbortHookProc = bool (*)();
struct PortRecord;
// A driver's close routine; takes the variable that holds the record pointer and sets it to none.
using CloseProcType = void (*)(PortRecord*& record);

bool NeverAbort();

// One per open port. Fields the interrupt handler touches are atomics: the handler runs on the
// machine's device thread, and counts must change in one indivisible step.
struct PortRecord {
    uint16_t baseAddress = 0;
    std::atomic<uint16_t> portOptions{DefaultPortOptions};
    uint16_t inputSize = 0;
    std::atomic<uint16_t> inputCount{0};
    uint16_t outputSize = 0;
    std::atomic<uint16_t> outputCount{0};
    std::atomic<uint16_t> overflowCount{0};
    std::atomic<uint16_t> xoffThreshold{0};
    std::atomic<uint16_t> xonThreshold{0};
    std::atomic<uint16_t> handshakeStopThreshold{0};
    std::atomic<uint16_t> handshakeResumeThreshold{0};
    std::atomic<int32_t> baud{0};

    // Rings addressed by indices: head is the next store, tail the next read; both wrap at size.
    uint8_t* receiveStart = nullptr;
    std::atomic<uint16_t> receiveHead{0};
    std::atomic<uint16_t> receiveTail{0};
    uint8_t* transmitStart = nullptr;
    std::atomic<uint16_t> transmitHead{0};
    std::atomic<uint16_t> transmitTail{0};

    uint8_t portIndex = 0;
    uint8_t vector = 0;
    uint8_t irq = 0;
    std::atomic<uint8_t> interruptEnable{0};
    uint8_t tableSlot = 0;     // 1..32
    uint8_t handlerNumber = 0; // 1..4
    std::atomic<uint8_t> modemStatus{0};
    std::atomic<uint8_t> modemControl{0};
    std::atomic<uint8_t> lineStatus{0};
    std::atomic<uint8_t> lineControl{0};
    std::atomic<bool> xonXoffEnabled{false};
    std::atomic<bool> remoteXoff{false};
    std::atomic<bool> xoffSent{false};
    std::atomic<uint8_t> xonChar{XonChar};
    std::atomic<uint8_t> xoffChar{XoffChar};
    std::atomic<bool> transmitterIdle{true};
    std::atomic<bool> transmitBuffered{false};
    std::atomic<bool> transmitInterruptOn{false};
    std::atomic<bool> buffered{false};
    std::atomic<uint8_t> parity{ParityNone};
    std::atomic<uint8_t> dataBits{8};
    std::atomic<uint8_t> stopBits{1};
    std::atomic<uint8_t> lastReceived{0};
    std::atomic<TransmitHold> transmitHeld{TransmitHold::None};
    std::atomic<uint8_t> handshakeLevels{0};
    std::atomic<uint8_t> handshakeInputs{0};
    std::atomic<uint8_t> handshakeRestLevels{0};
    std::atomic<uint8_t> handshakeOutputs{0};
    std::atomic<bool> handshakeDropped{false};
    bool ProtocolActive = false;
    CloseProcType CloseProc = nullptr;
    std::atomic<AbortHookProc> AbortHook{&NeverAbort};
    HardwareState savedState;

    // The owner's record variable, emptied too when the record is closed through another
    // variable (the exit procedure closes through the table slot).
    PortRecord** ownerVariable = nullptr;
};

// A record made in memory from GetMemChecked, or none when there is none left.
PortRecord* NewPortRecord();
// Takes a record out of the table and out of its owner's variable, then destroys and frees it.
// The variable given is emptied first: it may be the table slot itself.
void DeletePortRecord(PortRecord*& variable);

// Open records, slots 1..32 stored at index 0..31.
extern PortRecord* PortTable[PortTableSlots];
// Lowest empty slot number 1..32, or 0 when all are taken.
int FindFreePortSlot();
// The exit procedure: closes every record still in the table through its CloseProc.
void CloseOpenPorts();
// Chains CloseOpenPorts into program exit (once); drivers call it when they open a port.
void ChainPortExitProcedure();
