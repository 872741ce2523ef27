// The int 14h functions, answered from the resident driver's buffers and the UART behind them.
#include "platform/bios/BiosInt14.h"

#include "platform/bios/BiosInt14Line.h"
#include "platform/clock/Activity.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/uart/UartRegisters.h"

namespace {

// How long Send waits for room and Receive for a byte before answering with a time-out.
constexpr uint32_t SendWaitMs = 1000;
constexpr uint32_t ReceiveWaitMs = 1000;
constexpr uint32_t BreakMs = 250;

constexpr uint8_t LineParityBits[5] = {Lcr::ParityNone, Lcr::ParityOdd, Lcr::ParityEven,
                                       Lcr::ParityMark, Lcr::ParitySpace};
constexpr uint8_t ParityCodeCount = 5;
constexpr uint8_t StopCodeCount = 2;
constexpr uint8_t LengthCodeCount = 4;

template <std::size_t N> int32_t RateOfCode(const Int14RateCode (&table)[N], uint8_t code) {
    for (const Int14RateCode& entry : table) {
        if (entry.code == code) {
            return entry.baud;
        }
    }
    return 0;
}

uint16_t DivisorOf(int32_t baud) {
    const int32_t divisor = (static_cast<int32_t>(UartBaseRate) + baud / 2) / baud;
    return static_cast<uint16_t>(divisor < 1 ? 1 : divisor);
}

// Programs the divisor (when a rate is given) and the line control, keeping a break off.
void Program(Int14Line& line, int32_t baud, uint8_t lineControl) {
    InterruptGuard guard;
    if (baud > 0) {
        const uint16_t divisor = DivisorOf(baud);
        OutPort(line.base + UartReg::Lcr, Lcr::DivisorLatch);
        OutPort(line.base + UartReg::Dll, static_cast<uint8_t>(divisor & 0xFF));
        OutPort(line.base + UartReg::Dlm, static_cast<uint8_t>(divisor >> 8));
    }
    OutPort(line.base + UartReg::Lcr, lineControl);
}

uint16_t CurrentDivisor(Int14Line& line) {
    InterruptGuard guard;
    const uint8_t lineControl = InPort(line.base + UartReg::Lcr);
    OutPort(line.base + UartReg::Lcr, lineControl | Lcr::DivisorLatch);
    const uint16_t divisor = static_cast<uint16_t>(InPort(line.base + UartReg::Dll) |
                                                   (InPort(line.base + UartReg::Dlm) << 8));
    OutPort(line.base + UartReg::Lcr, lineControl);
    return divisor;
}

// AH as Status reports it: the buffers' state with the receive errors not yet taken.
uint8_t LineStatusByte(Int14Line& line) {
    InterruptGuard guard;
    const uint8_t uart = Int14LineStatus(line);
    uint8_t status = line.errors;
    if (line.receive.Count() != 0) {
        status |= Int14Status::DataReady;
    }
    if (line.transmit.Room() != 0) {
        status |= Int14Status::HoldingEmpty;
    }
    if (line.transmit.Count() == 0 && (uart & Lsr::TransmitterEmpty) != 0) {
        status |= Int14Status::TransmitterEmpty;
    }
    return status;
}

// AL as Status reports it; the change bits are handed over once.
uint8_t TakeModemStatus(Int14Line& line) {
    InterruptGuard guard;
    const uint8_t status = Int14ReadModemStatus(line);
    line.modemStatus = static_cast<uint8_t>(status & ~Msr::DeltaBits);
    return status;
}

void AnswerStatus(Registers& r, Int14Line& line) {
    const uint8_t lineStatus = LineStatusByte(line);
    r.SetAhAl(lineStatus, TakeModemStatus(line));
}

uint8_t FailureOf(const Int14Line& line) {
    return line.owner == Int14Owner::Driver ? Int14Status::DriverFailure : Int14Status::BiosFailure;
}

template <typename Ready> bool WaitUntil(Ready ready, uint32_t limitMs) {
    const uint64_t start = Clock().MonotonicMs();
    while (!ready()) {
        if (Clock().MonotonicMs() - start >= limitMs) {
            return false;
        }
        WaitForActivity();
    }
    return true;
}

void Initialise(Registers& r, Int14Line& line) {
    const uint8_t al = r.Al();
    const uint8_t rateCode =
        static_cast<uint8_t>((al & Int14Init::RateMask) >> Int14Init::RateShift);
    const uint8_t parity =
        static_cast<uint8_t>((al & Int14Init::ParityMask) >> Int14Init::ParityShift);
    uint8_t lineControl = static_cast<uint8_t>(al & Int14Init::LengthMask);
    if ((al & Int14Init::TwoStopBits) != 0) {
        lineControl |= Lcr::TwoStopBits;
    }
    if (parity == Int14Init::ParityOdd) {
        lineControl |= Lcr::ParityOdd;
    } else if (parity == Int14Init::ParityEven) {
        lineControl |= Lcr::ParityEven;
    }
    Program(line, RateOfCode(Int14BiosRates, rateCode), lineControl);
    line.rateCode = -1;
    AnswerStatus(r, line);
}

// Codes out of range leave the line as it was.
void ExtendedInitialise(Registers& r, Int14Line& line) {
    const bool driver = line.owner == Int14Owner::Driver;
    const int32_t baud =
        driver ? RateOfCode(Int14DriverRates, r.Cl()) : RateOfCode(Int14BiosRates, r.Cl());
    if (baud != 0 && r.Bh() < ParityCodeCount && r.Bl() < StopCodeCount &&
        r.Ch() < LengthCodeCount) {
        uint8_t lineControl = static_cast<uint8_t>(LineParityBits[r.Bh()] | r.Ch());
        if (r.Bl() != 0) {
            lineControl |= Lcr::TwoStopBits;
        }
        if (r.Al() != Int14BreakAl) {
            lineControl |= Lcr::Break;
        }
        Program(line, baud, lineControl);
        line.rateCode = driver ? r.Cl() : -1;
    }
    AnswerStatus(r, line);
}

void GetLineParams(Registers& r, Int14Line& line) {
    const uint8_t lineControl = InPort(line.base + UartReg::Lcr);
    uint8_t parity = 0;
    for (uint8_t code = 0; code < ParityCodeCount; ++code) {
        if ((lineControl & Lcr::ParityMask) == LineParityBits[code]) {
            parity = code;
        }
    }
    int rate = line.rateCode;
    if (rate < 0) {
        const uint16_t divisor = CurrentDivisor(line);
        for (const Int14RateCode& entry : Int14DriverRates) {
            if (rate < 0 && DivisorOf(entry.baud) == divisor) {
                rate = entry.code;
            }
        }
    }
    r.SetBhBl(parity, (lineControl & Lcr::TwoStopBits) != 0 ? 1 : 0);
    r.SetChCl(lineControl & Lcr::WordLengthMask, static_cast<uint8_t>(rate < 0 ? 0 : rate));
}

void ModemControl(Registers& r, Int14Line& line) {
    {
        InterruptGuard guard;
        const uint8_t control = InPort(line.base + UartReg::Mcr);
        if (r.Al() == Int14ModemLines::Write) {
            const uint8_t lines = r.Bl() & (Int14ModemLines::Dtr | Int14ModemLines::Rts);
            OutPort(line.base + UartReg::Mcr,
                    static_cast<uint8_t>((control & ~(Mcr::Dtr | Mcr::Rts)) | lines));
            line.outputsDropped = false;
        } else {
            r.bx = static_cast<uint16_t>(control & (Mcr::Dtr | Mcr::Rts));
        }
    }
    AnswerStatus(r, line);
}

void Send(Registers& r, Int14Line& line) {
    auto room = [&line] {
        InterruptGuard guard;
        return line.transmit.Room() != 0;
    };
    if (!WaitUntil(room, SendWaitMs)) {
        r.SetAh(FailureOf(line));
        return;
    }
    {
        InterruptGuard guard;
        line.transmit.Push(r.Al());
        Int14KickTransmit(line);
    }
    r.SetAh(LineStatusByte(line));
}

void Receive(Registers& r, Int14Line& line) {
    auto waiting = [&line] {
        InterruptGuard guard;
        return line.receive.Count() != 0;
    };
    if (!WaitUntil(waiting, ReceiveWaitMs)) {
        r.SetAh(FailureOf(line));
        return;
    }
    InterruptGuard guard;
    const uint8_t byte = line.receive.Pop();
    const uint8_t errors = line.errors;
    line.errors = 0;
    Int14ReleaseReceive(line);
    r.SetAhAl(errors, byte);
}

void Peek(Registers& r, Int14Line& line) {
    InterruptGuard guard;
    if (line.receive.Count() == 0) {
        r.SetAh(Int14Status::NothingWaiting);
        return;
    }
    r.SetAhAl(0, line.receive.Front());
}

void SendBreak(Registers& r, Int14Line& line) {
    const uint8_t lineControl = InPort(line.base + UartReg::Lcr);
    OutPort(line.base + UartReg::Lcr, lineControl | Lcr::Break);
    DelayMs(BreakMs);
    OutPort(line.base + UartReg::Lcr, lineControl);
    r.SetAh(0);
}

void FlowControl(Registers& r, Int14Line& line) {
    InterruptGuard guard;
    line.xonXoff = r.Bh() == Int14Flow::XonXoff;
    if (!line.xonXoff) {
        line.remoteXoff = false;
        line.xoffSent = false;
    }
    if (line.outputsDropped) {
        // Lines no longer part of the handshake go back up.
        line.outputsDropped = false;
        OutPort(line.base + UartReg::Mcr, InPort(line.base + UartReg::Mcr) | Mcr::Dtr | Mcr::Rts);
    }
    line.handshake = r.Bl();
    Int14KickTransmit(line);
    r.SetAh(0);
}

void Purge(Int14Ring& ring, Int14Line& line) {
    InterruptGuard guard;
    ring.Clear();
    Int14ReleaseReceive(line);
}

bool Extension() {
    return Bios().int14Extension;
}

// The byte handed out for a port with no UART: never set, so nothing ever seems to wait.
Int14ReceiveFlag g_absentFlag{0};

// No port: nothing waits, nothing can be sent, every transfer fails.
void AnswerAbsentPort(Registers& r, Int14Fn function) {
    r.esBx = &g_absentFlag;
    r.SetAh(function == Int14Fn::Peek ? Int14Status::NothingWaiting : Int14Status::BiosFailure);
    r.SetAl(0);
}

// One case per service number, as the interrupt's callers know them.
void ServeLine(Registers& r, Int14Line& line, Int14Fn function) {
    switch (function) {
    case Int14Fn::Initialise:
        Initialise(r, line);
        break;
    case Int14Fn::Send:
        Send(r, line);
        break;
    case Int14Fn::Receive:
        Receive(r, line);
        break;
    case Int14Fn::Status:
        AnswerStatus(r, line);
        break;
    case Int14Fn::ExtendedInitialise:
        ExtendedInitialise(r, line);
        break;
    case Int14Fn::ModemControl:
        ModemControl(r, line);
        break;
    case Int14Fn::SendBreak:
        SendBreak(r, line);
        break;
    case Int14Fn::Peek:
        Peek(r, line);
        break;
    case Int14Fn::Activate:
        line.owner = Int14Owner::Driver;
        r.SetAh(0);
        break;
    case Int14Fn::InputCount: {
        InterruptGuard guard;
        r.ax = line.receive.Count();
        break;
    }
    case Int14Fn::GetLineParams:
        GetLineParams(r, line);
        break;
    case Int14Fn::ReceiveFlagAddress:
        r.esBx = &line.receiveFlag;
        break;
    case Int14Fn::PurgeInput:
        Purge(line.receive, line);
        break;
    case Int14Fn::PurgeOutput:
        Purge(line.transmit, line);
        break;
    case Int14Fn::OutputFree: {
        InterruptGuard guard;
        const uint16_t room = line.transmit.Room();
        r.ax = room == 0 ? 0 : static_cast<uint16_t>(room - 1);
        break;
    }
    case Int14Fn::FlowControl:
        FlowControl(r, line);
        break;
    case Int14Fn::ExtensionBreak:
        if (Extension()) {
            SendBreak(r, line);
        }
        break;
    case Int14Fn::ExtensionModemLines:
        if (Extension()) {
            r.SetBhBl(0, r.Al());
            r.SetAhAl(0, Int14ModemLines::Write);
            ModemControl(r, line);
        }
        break;
    case Int14Fn::ExtensionProbe:
        break;
    }
}

} // namespace

void Int14(Registers& r) {
    const auto function = static_cast<Int14Fn>(r.Ah());
    if (function == Int14Fn::ExtensionProbe) {
        if (Extension() && r.Al() == Int14ExtensionProbeAl) {
            r.ax = Int14ExtensionPresent;
        }
        return;
    }
    Int14Line* found = r.dx < Int14Ports ? Int14Port(r.dx) : nullptr;
    if (found == nullptr) {
        AnswerAbsentPort(r, function);
        return;
    }
    ServeLine(r, *found, function);
}

void ResetInt14Service() {
    Int14ForgetPorts();
}
