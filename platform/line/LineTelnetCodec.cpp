// libtelnet's header needs size_t declared before it.
#include <cstddef>

#include <libtelnet.h>

#include "platform/line/LineTelnet.h"

namespace {

// What either end accepts: BINARY and SUPPRESS-GO-AHEAD, both ways; everything else is refused.
const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr char Cr = '\r';
// Passed by address to telnet_send as the one byte that follows each CR in NVT output.
constexpr char Nul = '\0';

} // namespace

TelnetCodec::TelnetCodec() {
    // This codec is libtelnet's user data, which is how the static OnEvent finds it again.
    m_telnet = telnet_init(Options, &TelnetCodec::OnEvent, 0, this);
    if (m_telnet == nullptr) {
        m_answered = true; // no memory for the protocol: what is sent goes as NVT at once
        return;
    }
    // The offers land in m_wire through TELNET_EV_SEND events, and nothing reaches the stream
    // until the writer flushes Wire.
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_SGA);
}

TelnetCodec::~TelnetCodec() {
    if (m_telnet != nullptr) {
        telnet_free(m_telnet);
    }
}

void TelnetCodec::Receive(const uint8_t* bytes, size_t count, std::string& data) {
    if (m_telnet == nullptr) {
        // Without libtelnet state, bytes pass through unparsed.
        data.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    // The first non-empty read starts the AnswerWait clock. For example, if the far end is first
    // heard at t, held data goes at t + 2000 ms without an answer.
    if (count > 0 && m_heard == std::chrono::steady_clock::time_point::max()) {
        m_heard = std::chrono::steady_clock::now();
    }
    // This runs before telnet_recv because libtelnet does not report a refusal of our own offer.
    // Once answered, the scan stops and m_watch stays wherever it was.
    for (size_t at = 0; at < count && !m_answered; ++at) {
        WatchForRefusal(bytes[at]);
    }
    // m_data points at the caller's buffer only during the parse; data events outside it have
    // nowhere to go.
    m_data = &data;
    telnet_recv(m_telnet, reinterpret_cast<const char*>(bytes), count);
    m_data = nullptr;
    // The bytes just parsed may have carried the answer, which frees held data.
    ReleaseHeld();
}

void TelnetCodec::Send(const uint8_t* bytes, size_t count) {
    // Once anything is held, later data queues behind it even after an answer, so the order is
    // kept.
    if (!m_answered || !m_held.empty()) {
        m_held.append(reinterpret_cast<const char*>(bytes), count);
        ReleaseHeld();
        return;
    }
    SendNow(bytes, count);
}

std::string& TelnetCodec::Wire() {
    return m_wire;
}

size_t TelnetCodec::Held() {
    // Releasing first means a caller polling the count also lets data go once its wait is over.
    ReleaseHeld();
    return m_held.size();
}

std::chrono::steady_clock::time_point TelnetCodec::HeldUntil() const {
    if (m_held.empty()) {
        return {};
    }
    // Until the far end is heard from, the result is the clock's maximum, so held data waits
    // indefinitely.
    return m_heard == std::chrono::steady_clock::time_point::max() ? m_heard
                                                                   : m_heard + AnswerWait;
}

void TelnetCodec::ReleaseHeld() {
    if (m_held.empty() || (!m_answered && std::chrono::steady_clock::now() < HeldUntil())) {
        return;
    }
    // A timeout counts as an answer: later Sends go straight out, as NVT unless DO BINARY has
    // arrived.
    m_answered = true;
    const std::string held = std::move(m_held);
    m_held.clear();
    SendNow(reinterpret_cast<const uint8_t*>(held.data()), held.size());
}

void TelnetCodec::WatchForRefusal(uint8_t byte) {
    switch (m_watch) {
    case Watch::Data:
        // In Iac, a second IAC leaves m_command at 255, which matches no range, so the escaped 255
        // is treated as data.
        m_watch = byte == TELNET_IAC ? Watch::Iac : Watch::Data;
        break;
    case Watch::Iac:
        m_command = byte;
        // WILL, WONT, DO and DONT are consecutive codes, so one range test covers all four.
        m_watch = byte >= TELNET_WILL && byte <= TELNET_DONT ? Watch::Command
                  : byte == TELNET_SB                        ? Watch::Sub
                                                             : Watch::Data;
        break;
    case Watch::Command:
        // Only DONT BINARY is caught here; DO BINARY reaches OnEvent.
        if (m_command == TELNET_DONT && byte == TELNET_TELOPT_BINARY) {
            m_answered = true; // refused: what we send is NVT
        }
        m_watch = Watch::Data;
        break;
    case Watch::Sub:
        m_watch = byte == TELNET_IAC ? Watch::SubIac : Watch::Sub;
        break;
    // Inside a sub-negotiation, only IAC SE ends it; IAC followed by anything else stays in Sub.
    case Watch::SubIac:
        m_watch = byte == TELNET_SE ? Watch::Data : Watch::Sub;
        break;
    }
}

void TelnetCodec::SendNow(const uint8_t* bytes, size_t count) {
    if (m_telnet == nullptr) {
        m_wire.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    if (m_binaryOut) {
        // With BINARY agreed, the data goes as is, apart from libtelnet's IAC doubling.
        telnet_send(m_telnet, reinterpret_cast<const char*>(bytes), count);
        return;
    }
    // NVT: a CR not followed by LF would be read as the start of a line end; CR NUL is a bare CR.
    size_t start = 0;
    // For example, "A\rB" goes as "A\r", then NUL, then "B"; every CR gets a NUL after it.
    for (size_t at = 0; at < count; ++at) {
        if (bytes[at] == Cr) {
            telnet_send(m_telnet, reinterpret_cast<const char*>(bytes + start), at + 1 - start);
            telnet_send(m_telnet, &Nul, 1);
            start = at + 1;
        }
    }
    // This is empty when the data ended on a CR.
    telnet_send(m_telnet, reinterpret_cast<const char*>(bytes + start), count - start);
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
    auto& codec = *static_cast<TelnetCodec*>(self);
    switch (event->type) {
    case TELNET_EV_DATA:
        if (codec.m_data == nullptr) {
            break;
        }
        for (size_t at = 0; at < event->data.size; ++at) {
            const char byte = event->data.buffer[at];
            // m_afterCr persists across calls, so a CR ending one read and a NUL opening the next
            // are still joined. For example, "\r\0x" arrives as "\rx".
            const bool dropped = !codec.m_binaryIn && codec.m_afterCr && byte == Nul;
            codec.m_afterCr = !codec.m_binaryIn && byte == Cr;
            if (!dropped) {
                codec.m_data->push_back(byte);
            }
        }
        break;
    case TELNET_EV_SEND:
        codec.m_wire.append(event->data.buffer, event->data.size);
        break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
        if (event->neg.telopt == TELNET_TELOPT_BINARY) {
            // Resetting m_afterCr means a CR before the switch does not cause a NUL after it to be
            // dropped.
            codec.m_binaryIn = event->type == TELNET_EV_WILL;
            codec.m_afterCr = false;
        }
        break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
        if (event->neg.telopt == TELNET_TELOPT_BINARY) {
            // DO or DONT BINARY answers our WILL offer; held data then goes in ReleaseHeld at the
            // end of Receive.
            codec.m_binaryOut = event->type == TELNET_EV_DO;
            codec.m_answered = true;
        }
        break;
    default:
        // Other commands (NOP, GA, AYT, sub-negotiations of refused options) carry no data.
        break;
    }
}
