#pragma once
// What the machine keeps between passes: the serial positions it serves, each a UART with its
// endpoint and the bytes on their way between them, and the thread that serves them. Only the
// machine's own files see this; everyone else goes through Machine.h and Wiring.h.
#include <sys/eventfd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/machine/Machine.h"
#include "platform/uart/LinePacer.h"

// Bytes moved per endpoint call. In-memory lines keep it small so that little is in flight when
// flow control acts; a host descriptor has a kernel buffer far larger anyway, so its chunks are
// large to move full-speed lines in few passes.
constexpr size_t MemoryLineChunk = 16;
constexpr size_t HostLineChunk = 1024;
// How often modem inputs of a real device are looked at.
constexpr uint64_t ModemPollMs = 10;

struct Position {
    SerialPosition serial;
    std::vector<uint8_t> incoming; // read from the endpoint, not yet taken by the UART
    size_t incomingNext = 0;
    std::vector<uint8_t> outgoing; // taken from the UART, not yet accepted by the endpoint
    size_t chunk = MemoryLineChunk;
    std::optional<ModemOutputs> lastOutputs;
    std::optional<LineSettings> lastSettings;
    std::optional<ModemInputs> lastInputs;
    uint64_t lastModemPollMs = 0;
    LinePacing pacing = LinePacing::None;
    LinePacer receivePacer;
    LinePacer transmitPacer;
    bool receiveQuiet = true;  // nothing came from the line for the idle time
    bool transmitQuiet = true; // the UART had nothing for the line at the last look
    // When each pacer last handed bytes over: each direction keeps its own batches, so that a
    // byte sent after a quiet transmit line is not held for the receive side's batch.
    uint64_t lastReceivedMicros = 0;
    uint64_t lastTransmittedMicros = 0;
    uint64_t lastArrivalMicros = 0; // when the line last had bytes for the machine to read
    UartInterruptCounts tracedInterrupts; // raised up to the trace's last summary
};

struct MachineState {
    std::recursive_mutex setupLock; // attach, start, stop, reset
    std::map<uint16_t, Position> positions;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> wakePending{false};
    bool lookAgain = false; // the machine thread's own wake-ups (only it touches this)
    std::atomic<uint64_t> passes{0};
    std::optional<uint64_t> interruptsTracedMicros; // when the trace last summarised interrupts
};

MachineState& State();

// One pass of the machine's work over every position, then interrupt dispatch. True when
// anything moved or changed.
bool Pass();
