/*
 * Models the modem's side of a call. Terminal bytes are read as AT command lines or, once online,
 * passed to the service while the escape is watched. Service bytes reach the terminal only while
 * online and are held while escaped. Timed steps (a dial's end, an escape after its guard time)
 * happen only in Tick, which FromTerminal runs before each byte and the caller drives from
 * NextDeadline. Every state change and result is traced.
 */
#include "sim/Modem.h"

namespace {

// What the service sends while the terminal is escaped waits for ATO, up to this much.
constexpr size_t HeldLimit = 1 << 20;

// Fiftieths of a second in milliseconds.
uint64_t GuardMs(const ModemSettings& settings) {
    // A register value of 50 gives a 1000 ms guard.
    return uint64_t{settings.Register(ModemRegister::GuardTime)} * 20;
}

} // namespace

const char* ModemStateName(ModemState state) {
    switch (state) {
    case ModemState::Command:
        return "command";
    case ModemState::Dialling:
        return "dialling";
    case ModemState::Online:
        return "online";
    case ModemState::OnlineCommand:
        return "online command";
    }
    return "?";
}

void Modem::FromTerminal(std::string_view bytes, uint64_t nowMs) {
    for (const char byte : bytes) {
        // A dial or an escape whose time has come ends before the next byte is looked at, so
        // that the bytes after CONNECT go to the service and those after an escape are commands.
        Tick(nowMs);
        switch (m_state) {
        case ModemState::Command:
        case ModemState::OnlineCommand:
            CommandByte(byte, nowMs);
            break;
        case ModemState::Dialling:
            Trace("dial abandoned by a character from the terminal");
            SetState(ModemState::Command);
            Result(ModemResult::NoCarrier);
            break;
        case ModemState::Online:
            OnlineByte(byte, nowMs);
            break;
        }
    }
}

void Modem::FromService(std::string_view bytes) {
    // Outside the two online states the bytes are dropped. While escaped, at most HeldLimit bytes
    // are kept, and any part of a chunk past the limit is lost.
    if (m_state == ModemState::Online) {
        m_wires.ToTerminal(bytes);
    } else if (m_state == ModemState::OnlineCommand && m_held.size() < HeldLimit) {
        m_held.append(bytes.substr(0, HeldLimit - m_held.size()));
    }
}

void Modem::CarrierLost() {
    // Only a call that is up can be lost; a dial under way or command state gives no NO CARRIER
    // here.
    if (m_state != ModemState::Online && m_state != ModemState::OnlineCommand) {
        return;
    }
    Trace("the service hung up");
    SetState(ModemState::Command);
    m_held.clear();
    m_escapeCount = 0;
    Result(ModemResult::NoCarrier);
}

void Modem::DtrDropped() {
    Trace("DTR dropped");
    HangUp();
    // A half-typed AT line is thrown away too, so the next command starts from "A".
    m_prefix = Prefix::WaitA;
    m_line.clear();
}

void Modem::Tick(uint64_t nowMs) {
    if (m_state == ModemState::Dialling && nowMs >= m_dialEndMs) {
        FinishDial(nowMs);
    }
    // The third escape character has been followed by a full guard time with no byte; any byte
    // before m_escapeEndMs would have cleared the count in OnlineByte.
    if (m_state == ModemState::Online && m_escapeCount == 3 && nowMs >= m_escapeEndMs) {
        m_escapeCount = 0;
        Trace("escape");
        SetState(ModemState::OnlineCommand);
        Result(ModemResult::Ok);
    }
}

std::optional<uint64_t> Modem::NextDeadline() const {
    if (m_state == ModemState::Dialling) {
        return m_dialEndMs;
    }
    if (m_state == ModemState::Online && m_escapeCount == 3) {
        return m_escapeEndMs;
    }
    return std::nullopt;
}

void Modem::CommandByte(char byte, uint64_t nowMs) {
    if (m_settings.echo) {
        m_wires.ToTerminal(std::string_view(&byte, 1));
    }
    // Only the prefix letters are upper-cased; the command line keeps its bytes as typed.
    const char upper = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
    switch (m_prefix) {
    case Prefix::WaitA:
        if (upper == 'A') {
            m_prefix = Prefix::WaitT;
        }
        break;
    case Prefix::WaitT:
        if (upper == 'T') {
            m_prefix = Prefix::Line;
            m_line.clear();
        } else if (upper == '/') {
            // A/ runs the last command line again, at once.
            m_prefix = Prefix::WaitA;
            Execute(m_lastLine, nowMs);
        } else if (upper != 'A') {
            m_prefix = Prefix::WaitA;
        }
        break;
    case Prefix::Line:
        if (byte == static_cast<char>(m_settings.Register(ModemRegister::LineEnd))) {
            m_prefix = Prefix::WaitA;
            m_lastLine = m_line;
            Execute(m_line, nowMs);
        } else if (byte == static_cast<char>(m_settings.Register(ModemRegister::Backspace))) {
            if (!m_line.empty()) {
                m_line.pop_back();
            }
        } else if (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f) {
            m_line += byte;
        }
        break;
    }
}

void Modem::OnlineByte(char byte, uint64_t nowMs) {
    const uint64_t guard = GuardMs(m_settings);
    const unsigned escape = m_settings.Register(ModemRegister::EscapeCharacter);
    // The first escape character needs at least a guard time of quiet before it, and each of the
    // next two at most a guard time after the one before. With a 1000 ms guard, "+" after 1200 ms
    // of quiet, then two more 300 ms apart, sets the escape for 1000 ms after the third.
    const uint64_t quiet = nowMs - m_lastOnlineByteMs;
    if (m_escapeCount == 3) {
        m_escapeCount = 0; // a byte inside the guard time after the third: no escape
    }
    // An escape register above 127 can never match a byte, which turns the escape off.
    if (escape <= 127 && static_cast<unsigned char>(byte) == escape) {
        if (m_escapeCount == 0) {
            m_escapeCount = quiet >= guard ? 1 : 0;
        } else {
            m_escapeCount = quiet <= guard ? m_escapeCount + 1 : 0;
        }
        if (m_escapeCount == 3) {
            m_escapeEndMs = nowMs + guard;
        }
    } else {
        m_escapeCount = 0;
    }
    m_lastOnlineByteMs = nowMs;
    // The escape characters go on to the far end too, as on the telephone line.
    m_wires.ToService(std::string_view(&byte, 1));
}

void Modem::Execute(const std::string& line, uint64_t nowMs) {
    Trace("AT" + line);
    const std::optional<ModemResult> result = RunCommands(line, nowMs);
    if (result) {
        Result(*result);
    }
}

void Modem::FinishDial(uint64_t nowMs) {
    ModemResult result = ModemResult::NoCarrier;
    switch (m_outcome) {
    case DialOutcome::Connect:
        // The call counts as up only once the service has started, and escape timing starts from
        // CONNECT.
        if (m_wires.StartCall()) {
            SetState(ModemState::Online);
            m_escapeCount = 0;
            m_lastOnlineByteMs = nowMs;
            m_held.clear();
            Result(ModemResult::Connect);
            return;
        }
        Trace("the service could not be started");
        result = ModemResult::NoCarrier;
        break;
    case DialOutcome::Busy:
        result = ModemResult::Busy;
        break;
    case DialOutcome::NoAnswer:
        result = ModemResult::NoAnswer;
        break;
    case DialOutcome::NoCarrier:
        result = ModemResult::NoCarrier;
        break;
    case DialOutcome::NoDialTone:
        result = ModemResult::NoDialTone;
        break;
    }
    SetState(ModemState::Command);
    Result(result);
}

void Modem::HangUp() {
    // The service is told to end only when a call was up; a dial is simply dropped.
    if (m_state == ModemState::Online || m_state == ModemState::OnlineCommand) {
        m_wires.EndCall();
    }
    if (m_state != ModemState::Command) {
        SetState(ModemState::Command);
    }
    m_held.clear();
    m_escapeCount = 0;
}

void Modem::Reset() {
    // The register that "?" and "=" act on goes back to register 0 with the settings; the state is
    // left as it is.
    m_settings = ModemSettings{};
    m_register = 0;
}

void Modem::Result(ModemResult result) {
    Trace(std::string("result ") + ModemResultName(result));
    // The text of the result depends on the current settings and the plan's connect rate.
    m_wires.ToTerminal(FormatModemResult(result, m_plan.connectRate, m_settings));
}

void Modem::SetState(ModemState state) {
    m_state = state;
    Trace(std::string("state ") + ModemStateName(state));
}

void Modem::Trace(const std::string& text) const {
    if (trace) {
        trace(text);
    }
}
