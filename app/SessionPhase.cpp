#include "app/SessionPhase.h"

#include "app/GatewayApp.h"
#include "app/Startup.h"
#include "app/StatusDialog.h"
#include "comm/UartPort.h"
#include "folder/HeapRule.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "session/Engine.h"
#include "session/HostInfo.h"
#include "session/LogFile.h"
#include "session/MepSession.h"
#include "session/Primitives.h"
#include "util/FileHelpers.h"

#include <memory>
#include <new>
#include <string>

namespace {

SessionPhaseState g_phase;

constexpr uint8_t PortTypeUart = 1;
constexpr uint8_t PortTypeNetwork = 3;
constexpr uint8_t PortTypeBuffered = 4;

// The UART port is opened 8N1 with rings of 4096 bytes, raising DTR and RTS on opening and
// restoring the line on closing.
constexpr uint16_t SessionRingSize = 4096;
constexpr uint16_t SessionPortOptions = OptRaiseLinesOnOpen | OptRestoreOnClose;

// Handshake thresholds and option bits.
constexpr uint16_t HandshakeStop = 3800;
constexpr uint16_t HandshakeResume = 200;
constexpr uint16_t HandshakeRtsCts = 0x0A;
constexpr uint16_t HandshakeDtrDsr = 0x05;
constexpr uint16_t XoffThreshold = 3600;
constexpr uint16_t XonThreshold = 400;
constexpr uint8_t FifoTriggerLevel = 8;

uint8_t UartVector(uint8_t irq) {
    return irq <= 7 ? static_cast<uint8_t>(irq + 8) : static_cast<uint8_t>(irq + 104);
}

void ShareWithEngine() {
    SessionGlobals& session = Session();
    session.Port = g_phase.Port.get();
    session.InFolder = g_phase.InFolder.get();
    session.OutFolder = g_phase.OutFolder.get();
}

ScriptHost HostOf(uint8_t hostKind) {
    switch (hostKind) {
    case HostCompuServe:
        return ScriptHost::CompuServe;
    case HostMciMail:
        return ScriptHost::MciMail;
    default:
        return ScriptHost::None;
    }
}

} // namespace

SessionPhaseState& SessionPhase() {
    return g_phase;
}

void ResetSessionPhase() {
    (void)g_phase.Port.release();
    (void)g_phase.InFolder.release();
    (void)g_phase.OutFolder.release();
    (void)g_phase.LeftInPlace.release();
    ShareWithEngine();
}

void StartSessionUnits() {
    // The port table's exit procedure is chained by the driver when it opens a port, after the
    // machine it closes through exists, so that it runs before the machine is torn down.
    ResetHeapRule();
    ResetSession();
}

std::unique_ptr<CommPort> OpenSessionPort() {
    const HostInfoRecord& info = Parameters().HostInfo;
    switch (info.PortType) {
    case PortTypeUart:
        SetUartTableEntry(0, info.UartBase, info.UartIrq, UartVector(info.UartIrq));
        return UartPort::Create(0, info.BaudRate, 0, 8, 1, SessionRingSize, SessionRingSize,
                                SessionPortOptions);
    default:
        // The BIOS-interrupt and network drivers (types 2 to 6) are not part of this program
        // yet; like an unknown type, they open no port.
        return nullptr;
    }
}

void ConfigurePort(CommPort& port) {
    const HostInfoRecord& info = Parameters().HostInfo;
    if (info.RtsCts || info.DtrDsr) {
        uint16_t options = 0;
        if (info.RtsCts) {
            options |= HandshakeRtsCts;
        }
        if (info.DtrDsr) {
            options |= HandshakeDtrDsr;
        }
        port.EnableHandshake(HandshakeStop, HandshakeResume, options);
    }
    if (info.XonXoff && info.PortType != PortTypeBuffered) {
        port.EnableXonXoff(XoffThreshold, XonThreshold);
    }
    if (info.PortType == PortTypeUart) {
        const uint8_t uartClass = ClassifyUart(info.UartBase, ProbeUart::No);
        if (uartClass == UartClass16550 || uartClass == UartClass16550A) {
            SetUartFifo(info.UartBase, FifoSetting::Enable, FifoTriggerLevel);
        }
    }
}

std::string InFolderName() {
    const HostInfoRecord& info = Parameters().HostInfo;
    return info.InDir + info.PacketId + ".IN";
}

std::string OutFolderName() {
    const HostInfoRecord& info = Parameters().HostInfo;
    return info.OutDir + info.PacketId + ".OUT";
}

void Shutdown() {
    ClearIoErrors();
    if (g_phase.InFolder) {
        g_phase.InFolder.reset();
        ShareWithEngine();
    }
    ClearIoErrors();
    if (g_phase.OutFolder) {
        g_phase.OutFolder.reset();
        ShareWithEngine();
    }
    if (g_phase.Port) {
        g_phase.Port->SetDtr(false);
        if (Parameters().HostInfo.PortType == PortTypeNetwork) {
            g_phase.LeftInPlace = std::move(g_phase.Port);
        }
        g_phase.Port.reset();
        ShareWithEngine();
    }
    if (LogFile().LogOpen) {
        CloseLogFile();
    }
}

void LeaveToProcessEnd() {
    (void)g_phase.Port.release();
    (void)g_phase.InFolder.release();
    (void)g_phase.OutFolder.release();
}

int RunSession() {
    g_phase.Port = OpenSessionPort();
    ShareWithEngine();
    if (!g_phase.Port) {
        WriteLine("Unable to open port");
        return EndAfterFailure();
    }
    ConfigurePort(*g_phase.Port);

    if (!CarrierUp()) {
        WriteLine(std::string("Must be connected to a remote system in order to run ") + Banner);
        return EndAfterFailure();
    }
    SessionGlobals& session = Session();
    session.Aborted = false;

    g_phase.InFolder = OpenFolder(InFolderName(), WhenEmpty::Erase);
    ShareWithEngine();
    if (!g_phase.InFolder) {
        WriteLine("Unable to initialize " + InFolderName());
        return EndAfterFailure();
    }
    g_phase.OutFolder = OpenFolder(OutFolderName(), WhenEmpty::Erase);
    ShareWithEngine();
    if (!g_phase.OutFolder) {
        WriteLine("Unable to initialize " + OutFolderName());
        return EndAfterFailure();
    }

    session.NextOutIndex = 0;
    session.SentCount = 0;
    session.ReceivedCount = 0;
    session.ErrorSequence = 0;
    session.Host = HostOf(Startup().HostKind);
    // The CompuServe script is not part of the program yet: its states do nothing.
    InstallMciScript();
    ResetMciScript();
    LogLine(StartedLine);

    {
        std::unique_ptr<GatewayApp> app;
        try {
            app = std::make_unique<GatewayApp>();
            app->Init();
        } catch (const std::bad_alloc&) {
            app.reset();
        }
        if (app) {
            InstallStoredPalette(*app, Parameters().HostInfo.AppPalette);
            RunStatusDialog(Startup().HostKind == HostCompuServe ? "CIS" : "MCI");
        }

        LogLine(FinishedLine);
        Shutdown();
        DelayMs(FailurePauseMs);
        // Leaving the scope gives the screen back.
    }
    NormalCursor();
    return 0;
}
