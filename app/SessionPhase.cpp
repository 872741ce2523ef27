#include "app/SessionPhase.h"

#include "app/ExitStatus.h"
#include "app/GatewayApp.h"
#include "app/Startup.h"
#include "app/StatusDialog.h"
#include "comm/BiosInt14Port.h"
#include "comm/BufferedInt14Port.h"
#include "comm/ExtInt14Port.h"
#include "comm/NetworkPort.h"
#include "comm/UartPort.h"
#include "folder/HeapRule.h"
#include "hostinfo/HostInfo.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Pic.h"
#include "platform/dos/Dos.h"
#include "platform/machine/Machine.h"
#include "platform/state/StateReset.h"
#include "platform/terminal/Console.h"
#include "platform/terminal/Terminal.h"
#include "session/CisSession.h"
#include "session/Engine.h"
#include "session/LogFile.h"
#include "session/MciOutgoing.h"
#include "session/MepSession.h"
#include "session/Primitives.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace {

SessionPhaseState g_phase;

constexpr uint8_t PortTypeUart = 1;
constexpr uint8_t PortTypeBios = 2;
constexpr uint8_t PortTypeNetwork = 3;
constexpr uint8_t PortTypeBuffered = 4;
constexpr uint8_t PortTypeExtended = 5;
constexpr uint8_t PortTypeNetworkAlt = 6;

// The UART port is opened 8N1 with rings of 4096 bytes, raising DTR and RTS on opening and
// restoring the line on closing.
constexpr uint16_t SessionRingSize = 4096;
constexpr uint16_t SessionPortOptions = OptRaiseLinesOnOpen | OptRestoreOnClose;
// The longest the shutdown waits for the last bytes to leave, at each of its two stages.
constexpr uint32_t ShutdownDrainSecs = 3;

// The scripts' hang-ups let the UART and the host line beyond the port empty first.
void DrainSessionLine() {
    DrainLines(ShutdownDrainSecs * 1000);
}
// The buffered int 14h driver lowers DTR and RTS on opening unless told to raise them, and a
// lowered DTR hangs up the connection the host handed over: it opens raising them.
constexpr uint16_t BufferedPortOptions = OptRaiseLinesOnOpen;
// A port number the int 14h drivers cannot have (they refuse it).
constexpr uint8_t NoSuchPort = 0xFF;

// Handshake thresholds, and the option bits of each pair of lines the parameters can choose.
constexpr uint16_t HandshakeStop = 3800;
constexpr uint16_t HandshakeResume = 200;
constexpr uint16_t HandshakeRtsCts = HandshakeRts | HandshakeCts;
constexpr uint16_t HandshakeDtrDsr = HandshakeDtr | HandshakeDsr;
constexpr uint16_t XoffThreshold = 3600;
constexpr uint16_t XonThreshold = 400;
constexpr uint8_t FifoTriggerLevel = 8;

// PortNumber counts from 1; the int 14h drivers count from 0.
uint8_t Int14PortIndex(uint16_t portNumber) {
    const int index = static_cast<int>(portNumber) - 1;
    return index >= 0 && index < NoSuchPort ? static_cast<uint8_t>(index) : NoSuchPort;
}

NetParameterBlock NetBlockOf(const HostInfoRecord& info) {
    static_assert(NetParamBlockSize == NetBlockSize);
    NetParameterBlock block{};
    std::copy(info.NetParamBlock.begin(), info.NetParamBlock.end(), block.begin());
    return block;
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

// The console line gives the folder file only; a directory that is not there is the usual cause
// (a parameter written for another machine), said on standard error with its host name.
void SayWhenTheFolderDirectoryIsMissing(const std::string& folderFile, const char* parameter) {
    const std::string directory = DirOfPath(AbsolutePath(folderFile));
    uint8_t attributes = 0;
    if (EndsWithDelimiter(directory) || // a drive's root: there is one
        (DosGetAttributes(directory, attributes) == 0 && (attributes & FaDirectory) != 0)) {
        return;
    }
    std::string shown;
    if (DosToHostPath(directory, shown) != 0) {
        shown = directory;
    }
    std::fprintf(stderr, "corvid: no directory %s (%s in TLINFO.DAT)\n", shown.c_str(), parameter);
}

} // namespace

SessionPhaseState& SessionPhase() {
    return g_phase;
}

// Runs before the libraries below are put back, so the port still closes through its driver and
// the folders through DOS.
void ResetSessionPhase() {
    g_phase.Port.reset();
    g_phase.InFolder.reset();
    g_phase.OutFolder.reset();
    g_phase.LeftInPlace.reset();
    ShareWithEngine();
}

namespace {
const StateReset g_phaseReset(CORVID_THIS_LIBRARY, "session phase", &ResetSessionPhase);
} // namespace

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
        SetUartTableEntry(0, info.UartBase, info.UartIrq, IrqVector(info.UartIrq));
        return UartPort::Create(0, info.BaudRate, 0, 8, 1, SessionRingSize, SessionRingSize,
                                SessionPortOptions);
    case PortTypeBios:
        return BiosInt14Port::Create(Int14PortIndex(info.PortNumber), info.BaudRate, info.Parity,
                                     info.DataBits, info.StopBits, 0, 0, 0);
    case PortTypeBuffered:
        return BufferedInt14Port::Create(Int14PortIndex(info.PortNumber), info.BaudRate,
                                         info.Parity, info.DataBits, info.StopBits,
                                         BufferedPortOptions);
    case PortTypeExtended:
        return ExtInt14Port::Create(Int14PortIndex(info.PortNumber), info.BaudRate, info.Parity,
                                    info.DataBits, info.StopBits, 0, 0, 0);
    case PortTypeNetwork:
        return NetworkPort::Create(info.NetPortNumber, NetBlockOf(info));
    case PortTypeNetworkAlt:
        return NetworkPortAlt::Create(info.NetPortNumber, NetBlockOf(info));
    default:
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
        EnableUartFifoIfPresent(info.UartBase, FifoTriggerLevel);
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

namespace {

// Sent messages leave the outgoing folder file by its rewrite, or at its next open by the sent
// journal. A session that ended without the log-off (window closed, Esc, a crash) leaves the
// rewrite to here, and a failure must be said for the messages the journal could not take: they
// would otherwise go again next session with nothing in the log.
std::string CloseOutFolder(MessageFolder& folder) {
    if (folder.Closed()) {
        return {}; // the log-off closed it and said what it had to
    }
    const bool kept = folder.Incomplete();
    const bool failed = folder.CloseFolder() != 0 || kept;
    const int sent = Session().SentUnrecorded;
    if (!failed || sent == 0) {
        return {};
    }
    Session().FolderWriteFailed = true;
    // Logged and kept for the counters, but not broadcast: the window is gone by now.
    std::string status = MciSentButKeptStatus(sent);
    LogLine("++ " + status);
    Session().StatusText = status;
    return status;
}

} // namespace

std::string Shutdown() {
    ClearIoErrors();
    if (g_phase.InFolder) {
        g_phase.InFolder.reset();
        ShareWithEngine();
    }
    ClearIoErrors();
    std::string keptStatus;
    if (g_phase.OutFolder) {
        keptStatus = CloseOutFolder(*g_phase.OutFolder);
        g_phase.OutFolder.reset();
        ShareWithEngine();
    }
    if (g_phase.Port) {
        // What the session last sent reaches the far end before the line is let go.
        g_phase.Port->WaitOutputEmpty(static_cast<uint16_t>(SecsToTicks(ShutdownDrainSecs)));
        DrainLines(ShutdownDrainSecs * 1000);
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
    return keptStatus;
}

void LeaveToProcessEnd() {
    (void)g_phase.Port.release();
    (void)g_phase.InFolder.release();
    (void)g_phase.OutFolder.release();
}

namespace {

// The port with a carrier on it and both folders, or the exit status of the failure said.
std::optional<int> OpenSessionUnits() {
    g_phase.Port = OpenSessionPort();
    ShareWithEngine();
    if (!g_phase.Port) {
        WriteLine("Unable to open port");
        return EndAfterFailure(ExitParameters);
    }
    ConfigurePort(*g_phase.Port);

    if (!CarrierUp()) {
        WriteLine(std::string("Must be connected to a remote system in order to run ") + Banner);
        return EndAfterFailure(ExitTryAgain);
    }
    SessionGlobals& session = Session();
    session.Aborted = false;
    session.LoggedIn = false;
    session.Cancelled = false;

    g_phase.InFolder = OpenFolder(InFolderName(), WhenEmpty::Erase);
    ShareWithEngine();
    if (!g_phase.InFolder) {
        WriteLine("Unable to initialize " + InFolderName());
        SayWhenTheFolderDirectoryIsMissing(InFolderName(), "InDir");
        return EndAfterFailure(ExitCannotCreate);
    }
    g_phase.OutFolder = OpenFolder(OutFolderName(), WhenEmpty::Erase);
    ShareWithEngine();
    if (!g_phase.OutFolder) {
        WriteLine("Unable to initialize " + OutFolderName());
        SayWhenTheFolderDirectoryIsMissing(OutFolderName(), "OutDir");
        return EndAfterFailure(ExitCannotCreate);
    }
    return std::nullopt;
}

void PrepareScripts() {
    SessionGlobals& session = Session();
    session.NextOutIndex = 0;
    session.SentCount = 0;
    session.ReceivedCount = 0;
    session.ErrorSequence = 0;
    session.Host = HostOf(Startup().HostKind);
    InstallCisScript();
    InstallMciScript();
    SetLineDrainHook(&DrainSessionLine);
    ResetMciScript();
}

struct WindowRun {
    std::string keptStatus;
    StatusRecord shown;
    bool outgoingLeft = false;
};

// The status window runs the script; the session is shut down while it is still on the screen.
WindowRun RunWindowAndShutDown() {
    WindowRun run;
    std::unique_ptr<GatewayApp> app;
    try {
        app = std::make_unique<GatewayApp>();
        app->Init();
    } catch (const std::bad_alloc&) {
        app.reset();
    }
    if (app) {
        InstallStoredPalette(*app, Parameters().HostInfo.AppPalette);
        RunStatusDialog(Startup().HostKind == HostCompuServe ? "CIS" : "MCI", &run.shown);
    }

    LogLine(FinishedLine);
    // The count stays readable after a script closed the folder itself.
    run.outgoingLeft = Parameters().SendMail && g_phase.OutFolder && g_phase.OutFolder->Count > 0;
    run.keptStatus = Shutdown();
    DelayMs(FailurePauseMs);
    return run; // the window goes with `app`, which gives the screen back
}

} // namespace

int RunSession() {
    if (const std::optional<int> failed = OpenSessionUnits()) {
        return *failed;
    }
    PrepareScripts();
    LogLine(StartedLine);

    const WindowRun run = RunWindowAndShutDown();
    NormalCursor();
    // Said again below the screen given back, as the window that showed it is gone: how the
    // session ended (a reader without a screen has had every status line already).
    if (Terminal().Draws()) {
        for (const std::string& line : ClosingLines(run.shown)) {
            WriteLine(line);
        }
    }
    if (!run.keptStatus.empty()) {
        WriteLine(run.keptStatus);
    }
    const SessionGlobals& session = Session();
    SessionEndFacts facts;
    facts.OutgoingLeft = run.outgoingLeft;
    facts.End = session.End;
    facts.FolderWriteFailed = session.FolderWriteFailed;
    facts.LoggedIn = session.LoggedIn;
    facts.Cancelled = session.Cancelled || CancelRequested();
    TellHostProgram(facts);
    return ExitStatusOf(facts);
}
