// The int 6Bh service: per-port buffers between the caller and a host endpoint.
#include "platform/bios/Int6B.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/bios/FlowControlChars.h"
#include "platform/clock/Activity.h"
#include "platform/clock/Clock.h"
#include "platform/uart/LinePacer.h"

namespace {

// The far end is held off with a quarter of the buffer to spare.
constexpr uint16_t StopLevel = Int6BBufferSize / 4 * 3;
// With the 4096-byte buffer, StopLevel is 3072 and ResumeLevel 1024; between the two nothing
// changes, so the far end is not switched on and off with every byte.
constexpr uint16_t ResumeLevel = Int6BBufferSize / 4;
// The size of each stack buffer handed to the endpoint's Receive or Send in one call.
constexpr std::size_t MoveChunk = 512;
// Bytes read from the endpoint ahead of the line: they cross into the receive buffer one
// character time apart.
constexpr std::size_t ArrivingLimit = 512;
// How long a dropped DTR waits for queued bytes to leave, and how often it looks.
constexpr uint64_t DrainLimitMs = 3000;
// DrainBeforeHangUp waits at most this long per pass before it pumps the line again.
constexpr uint32_t DrainPollMs = 2;

// Indexed by the parity code of the parameter block; a code of 5 or more is past the table.
constexpr LineParity Parities[] = {LineParity::None, LineParity::Odd, LineParity::Even,
                                   LineParity::Mark, LineParity::Space};

// One port's state: the endpoint, the two pacers, the queues between them and the caller, and the
// flow-control flags.
struct NetLine {
    std::unique_ptr<LineEndpoint> endpoint;
    // Speed and framing as a terminal program leaves a connection, until a block says otherwise.
    LinePacer receivePacer{LineSettings{}};
    LinePacer transmitPacer{LineSettings{}};
    LinePacing pacing = LinePacing::Machine;
    std::deque<uint8_t> arriving; // read from the endpoint, still crossing the line
    std::deque<uint8_t> receive;
    std::deque<uint8_t> transmit;
    uint8_t block[NetBlockSize] = {};
    bool dtr = true;
    bool rts = true;
    bool xonXoff = false;
    bool hardware = false;
    bool remoteXoff = false;
    bool xoffSent = false;
    bool held = false; // RTS lowered against the far end
    // The descriptor registered with the activity wait, or -1 when none is.
    int watchedFd = -1;
};

struct ServiceState {
    // Recursive, so a thread that already holds the lock can take it again.
    std::recursive_mutex lock;
    std::map<uint8_t, NetLine> lines;
};

ServiceState& State() {
    static ServiceState state;
    return state;
}

// The descriptor is unwatched and the notifier cleared before the endpoint goes, so nothing keeps
// referring to it.
void Release(NetLine& line) {
    if (line.watchedFd >= 0) {
        UnwatchActivityFd(line.watchedFd);
        line.watchedFd = -1;
    }
    if (line.endpoint) {
        line.endpoint->SetNotifier(nullptr);
    }
    line.endpoint.reset();
}

// Goes straight to the endpoint, past the transmit queue and its pacer, so an XON or XOFF is not
// stuck behind queued bytes.
void SendNow(NetLine& line, uint8_t byte) {
    line.endpoint->Send(&byte, 1);
}

void ApplyOutputs(NetLine& line) {
    // The RTS sent out is the caller's setting lowered while held, so a hardware hold never
    // overwrites what the block asked for.
    line.endpoint->SetModemOutputs({line.dtr, line.rts && !line.held});
}

// Arriving bytes wake the caller's waits, but only while the service would take them: a
// descriptor left readable would otherwise wake them without end.
void SyncWatch(NetLine& line) {
    // Example: with 512 bytes already arriving, or with RTS held, the descriptor is unwatched
    // until the service can take bytes again.
    const bool taking = line.arriving.size() < ArrivingLimit && !line.held;
    const int wanted = taking ? line.endpoint->PollFd() : -1;
    if (wanted == line.watchedFd) {
        return;
    }
    if (line.watchedFd >= 0) {
        UnwatchActivityFd(line.watchedFd);
    }
    line.watchedFd = wanted;
    if (wanted >= 0) {
        WatchActivityFd(wanted);
    }
}

// Bytes from the endpoint cross into the receive buffer at the line's character rate.
void ReceiveFromLine(NetLine& line, uint64_t now) {
    uint8_t chunk[MoveChunk];
    // Reads until 512 bytes wait or the endpoint has nothing more; the pacer starts only on the
    // first byte after an empty queue, so idle time earns no bytes.
    while (line.arriving.size() < ArrivingLimit) {
        const std::size_t got = line.endpoint->Receive(
            chunk, std::min(MoveChunk, ArrivingLimit - line.arriving.size()));
        if (got == 0) {
            break;
        }
        if (line.arriving.empty()) {
            line.receivePacer.Start(now);
        }
        line.arriving.insert(line.arriving.end(), chunk, chunk + got);
    }
    const std::size_t room = Int6BBufferSize - line.receive.size();
    // Under machine pacing only the bytes whose character time has passed cross; otherwise every
    // arriving byte is due.
    const std::size_t due = line.pacing == LinePacing::Machine
                                ? line.receivePacer.Crossed(now, line.arriving.size())
                                : line.arriving.size();
    // Example: room 10 and 50 due move 10 bytes and leave 40 arriving. Flow-control characters
    // that are taken count toward crossed but never reach the receive buffer.
    const std::size_t crossed = std::min(room, due);
    for (std::size_t i = 0; i < crossed; ++i) {
        const uint8_t byte = line.arriving.front();
        line.arriving.pop_front();
        if (line.xonXoff && (byte == XonChar || byte == XoffChar)) {
            line.remoteXoff = byte == XoffChar;
            continue;
        }
        line.receive.push_back(byte);
    }
    line.receivePacer.Take(crossed);
}

// The far end is held off as the buffer fills and let go as it drains.
void KeepFlowControl(NetLine& line) {
    const std::size_t waiting = line.receive.size();
    // The held and xoffSent flags make each crossing send one XOFF or lower RTS once, not on every
    // pump.
    if (waiting >= StopLevel) {
        if (line.hardware && !line.held) {
            line.held = true;
            ApplyOutputs(line);
        }
        if (line.xonXoff && !line.xoffSent) {
            line.xoffSent = true;
            SendNow(line, XoffChar);
        }
    } else if (waiting < ResumeLevel) {
        if (line.held) {
            line.held = false;
            ApplyOutputs(line);
        }
        if (line.xoffSent) {
            line.xoffSent = false;
            SendNow(line, XonChar);
        }
    }
}

// Queued bytes leave at the line's character rate, unless the far end sent XOFF.
void TransmitToLine(NetLine& line, uint64_t now) {
    uint8_t chunk[MoveChunk];
    // A remote XOFF stops all sending until an XON crosses in ReceiveFromLine.
    while (!line.transmit.empty() && !(line.xonXoff && line.remoteXoff)) {
        const std::size_t due = line.pacing == LinePacing::Machine
                                    ? line.transmitPacer.Crossed(now, line.transmit.size())
                                    : line.transmit.size();
        const std::size_t count = std::min(MoveChunk, due);
        if (count == 0) {
            break;
        }
        std::copy_n(line.transmit.begin(), count, chunk);
        const std::size_t sent = line.endpoint->Send(chunk, count);
        line.transmit.erase(line.transmit.begin(),
                            line.transmit.begin() + static_cast<std::ptrdiff_t>(sent));
        line.transmitPacer.Take(sent);
        // A short send means the endpoint is full; the unsent bytes stay at the front of the queue
        // for the next pump.
        if (sent < count) {
            break;
        }
    }
}

// Moves what it can both ways.
void Pump(NetLine& line) {
    const uint64_t now = Clock().MonotonicMicros();
    // Receiving first lets an XOFF that has just arrived stop this pass's sending, and lets flow
    // control see the new fill level; the watch is synced last, once arriving and held are final.
    ReceiveFromLine(line, now);
    KeepFlowControl(line);
    TransmitToLine(line, now);
    SyncWatch(line);
}

int32_t RateOfCode(uint8_t code) {
    // 0 for a code past the table, which the callers take as keeping the default rate.
    return code < NetRateCodes ? NetRates[code] : 0;
}

// What the caller queued reaches the far end before a dropped DTR hangs the line up.
void DrainBeforeHangUp(NetLine& line) {
    const uint64_t start = Clock().MonotonicMs();
    // Waits for both the service's queue and the endpoint's own output; after 3000 ms it returns
    // with bytes possibly still queued, and the hang-up goes ahead anyway.
    while (!line.transmit.empty() || line.endpoint->OutputPending() != 0) {
        if (Clock().MonotonicMs() - start >= DrainLimitMs) {
            return;
        }
        WaitForActivity(DrainPollMs);
        Pump(line);
    }
}

// A code out of range keeps that part of the settings as it was.
void SetParameters(NetLine& line, const uint8_t* block) {
    // Only a change of DTR from on to off drains; a DTR that was already off does not.
    if (line.dtr && block[NetBlock::Dtr] != NetCode::LineOn) {
        DrainBeforeHangUp(line);
    }
    // Kept so that SendBreak can find the transmit rate later.
    std::memcpy(line.block, block, NetBlockSize);
    LineSettings settings;
    const int32_t rate = RateOfCode(block[NetBlock::TransmitRate]);
    if (rate != 0) {
        settings.bitsPerSecond = static_cast<uint32_t>(rate);
    }
    const uint8_t length = block[NetBlock::TransmitDataLength];
    // The code is clamped: 3 and anything above it give 8 data bits.
    settings.dataBits = NetCode::MinDataBits + std::min(length, NetCode::MaxDataLength);
    // Only the TwoStopBits code gives 2; any other value gives 1.
    settings.stopBits = block[NetBlock::TransmitStopBits] == NetCode::TwoStopBits ? 2 : 1;
    const uint8_t parity = block[NetBlock::TransmitParity];
    settings.parity = parity < std::size(Parities) ? Parities[parity] : LineParity::None;
    line.endpoint->ApplySettings(settings);
    line.transmitPacer.SetSettings(settings);
    // Receiving starts as a copy of the transmit settings, so a receive code out of range takes
    // the transmit value.
    LineSettings receiving = settings;
    const int32_t receiveRate = RateOfCode(block[NetBlock::ReceiveRate]);
    if (receiveRate != 0) {
        receiving.bitsPerSecond = static_cast<uint32_t>(receiveRate);
    }
    const uint8_t receiveLength = block[NetBlock::ReceiveDataLength];
    if (receiveLength <= NetCode::MaxDataLength) {
        receiving.dataBits = NetCode::MinDataBits + receiveLength;
    }
    receiving.stopBits = block[NetBlock::ReceiveStopBits] == NetCode::TwoStopBits ? 2 : 1;
    const uint8_t receiveParity = block[NetBlock::ReceiveParity];
    if (receiveParity < std::size(Parities)) {
        receiving.parity = Parities[receiveParity];
    }
    line.receivePacer.SetSettings(receiving);
    const uint8_t flow = block[NetBlock::Flow];
    line.xonXoff = (flow & NetCode::FlowXonXoff) != 0;
    line.hardware = (flow & NetCode::FlowHardware) != 0;
    // Turning XON/XOFF off forgets a pending remote XOFF and one of our own, so neither blocks the
    // line afterward; no XON is sent.
    if (!line.xonXoff) {
        line.remoteXoff = false;
        line.xoffSent = false;
    }
    if (!line.hardware) {
        line.held = false;
    }
    line.dtr = block[NetBlock::Dtr] == NetCode::LineOn;
    line.rts = block[NetBlock::Rts] == NetCode::LineOn;
    ApplyOutputs(line);
}

void Write(Registers& r, NetLine& line) {
    const auto* bytes = static_cast<const uint8_t*>(r.esBx);
    const std::size_t room = Int6BBufferSize - line.transmit.size();
    // A partial write is accepted: CX returns the bytes taken. Carry is set only when a nonzero
    // count finds no room or no buffer; a count of 0 succeeds with CX 0.
    const std::size_t accepted = std::min<std::size_t>(r.cx, room);
    if (r.cx != 0 && (accepted == 0 || bytes == nullptr)) {
        r.carry = true;
        return;
    }
    if (line.transmit.empty()) {
        // The pacer starts only when the queue was empty, so bytes already waiting keep their
        // place in time.
        line.transmitPacer.Start(Clock().MonotonicMicros());
    }
    line.transmit.insert(line.transmit.end(), bytes, bytes + accepted);
    Pump(line);
    r.cx = static_cast<uint16_t>(accepted);
}

void Read(Registers& r, NetLine& line) {
    auto* buffer = static_cast<uint8_t*>(r.esBx);
    // The pump before the copy brings in bytes that have just crossed; the one after lets flow
    // control release the far end once the read drops the level below ResumeLevel.
    Pump(line);
    const std::size_t count =
        buffer == nullptr ? 0 : std::min<std::size_t>(r.cx, line.receive.size());
    std::copy_n(line.receive.begin(), count, buffer);
    line.receive.erase(line.receive.begin(),
                       line.receive.begin() + static_cast<std::ptrdiff_t>(count));
    Pump(line);
    r.cx = static_cast<uint16_t>(count);
}

void SendBreak(NetLine& line) {
    // The break is raised and dropped in two calls in a row, at the rate from the last parameter
    // block.
    LineSettings settings;
    const int32_t rate = RateOfCode(line.block[NetBlock::TransmitRate]);
    if (rate != 0) {
        settings.bitsPerSecond = static_cast<uint32_t>(rate);
    }
    settings.breakOn = true;
    line.endpoint->ApplySettings(settings);
    settings.breakOn = false;
    line.endpoint->ApplySettings(settings);
}

} // namespace

void Int6B(Registers& r) {
    ServiceState& state = State();
    // The lock is held for the whole call, so endpoint notifications and other callers see no
    // half-done state.
    std::lock_guard guard(state.lock);
    auto found = state.lines.find(r.Al());
    // A port that was never attached, or that was attached with a null endpoint, fails with carry.
    if (found == state.lines.end() || !found->second.endpoint) {
        r.carry = true;
        return;
    }
    NetLine& line = found->second;
    // Cleared first; each function sets it again only on failure.
    r.carry = false;
    switch (static_cast<Int6BFn>(r.Ah())) {
    case Int6BFn::SetParameters:
        if (r.esBx == nullptr) {
            r.carry = true;
            return;
        }
        SetParameters(line, static_cast<const uint8_t*>(r.esBx));
        break;
    case Int6BFn::Write:
        Write(r, line);
        break;
    case Int6BFn::Read:
        Read(r, line);
        break;
    case Int6BFn::InputStatus:
        // Pumps first, so the answer counts bytes that have crossed since the last call.
        Pump(line);
        r.SetAl(line.receive.empty() ? 0 : 1);
        break;
    case Int6BFn::OutputStatus:
        Pump(line);
        // Busy only when the transmit queue is completely full.
        r.SetAl(line.transmit.size() >= Int6BBufferSize ? NetOutputBusy : 0);
        break;
    case Int6BFn::PurgeInput:
        line.receive.clear();
        // The pump after clearing can let the far end go on, since the buffer is now below
        // ResumeLevel.
        Pump(line);
        break;
    case Int6BFn::PurgeOutput:
        line.transmit.clear();
        break;
    case Int6BFn::Control:
        // Any other CL value does nothing and still clears carry.
        if (r.Cl() == NetControl::SendBreak) {
            SendBreak(line);
        }
        break;
    case Int6BFn::ModemStatus:
        Pump(line);
        r.SetAl(line.endpoint->GetModemInputs().carrier ? Bios().netCarrierBits : 0);
        break;
    // An unknown function in AH fails with carry.
    default:
        r.carry = true;
        break;
    }
}

void AttachNetworkLine(uint8_t port, std::unique_ptr<LineEndpoint> endpoint) {
    ServiceState& state = State();
    std::lock_guard guard(state.lock);
    NetLine& line = state.lines[port];
    // The old endpoint is released before the record is reset, so its descriptor is unwatched and
    // its notifier cleared.
    Release(line);
    line = NetLine{};
    line.endpoint = std::move(endpoint);
    if (!line.endpoint) {
        // A null endpoint leaves the port in the map, but every call to it fails with carry.
        return;
    }
    line.pacing = line.endpoint->Pacing();
    line.endpoint->SetNotifier(&SignalActivity);
    // The line is up as the host program left it: DTR and RTS on.
    ApplyOutputs(line);
    SyncWatch(line);
}

void SetNetworkLinePacing(uint8_t port, LinePacing pacing) {
    ServiceState& state = State();
    std::lock_guard guard(state.lock);
    auto found = state.lines.find(port);
    // An unknown port is ignored rather than created.
    if (found != state.lines.end()) {
        found->second.pacing = pacing;
    }
}

LineEndpoint* NetworkLineAt(uint8_t port) {
    ServiceState& state = State();
    std::lock_guard guard(state.lock);
    auto found = state.lines.find(port);
    // The endpoint stays owned by the port; the pointer lasts only until the port is attached
    // again or the service is reset.
    return found == state.lines.end() ? nullptr : found->second.endpoint.get();
}

void ResetInt6BService() {
    ServiceState& state = State();
    std::lock_guard guard(state.lock);
    // Each endpoint is released before the map is cleared, so none stays watched.
    for (auto& [port, line] : state.lines) {
        Release(line);
    }
    state.lines.clear();
}
