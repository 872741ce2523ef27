#include "hostinfo/HostInfo.h"
#include "session/Engine.h"
#include "session/Primitives.h"

#include "platform/clock/Clock.h"
#include "platform/state/StateReset.h"

namespace {

constexpr uint32_t SendPauseMs = 1000;
// Ten seconds for room in the transmit buffer.
constexpr uint16_t SendTickLimit = 182;

void (*g_lineDrainHook)() = nullptr;
const StateReset g_drainHookReset(CORVID_THIS_LIBRARY, "line drain hook",
                                  [] { g_lineDrainHook = nullptr; });

bool PortTypeReportsCarrier(uint8_t portType) {
    switch (portType) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
        return true;
    default:
        return false;
    }
}

} // namespace

void SendLine(const std::string& text) {
    DelayMs(SendPauseMs);
    if (CommPort* port = Session().Port) {
        port->WriteStringTimed(text + '\r', SendTickLimit);
    }
}

bool CarrierUp() {
    CommPort* port = Session().Port;
    if (port == nullptr) {
        return false;
    }
    if (!PortTypeReportsCarrier(Parameters().HostInfo.PortType)) {
        return true;
    }
    return port->CarrierPresent();
}

void SetLineDrainHook(void (*hook)()) {
    g_lineDrainHook = hook;
}

void DrainLine() {
    if (CommPort* port = Session().Port) {
        port->WaitOutputEmpty(DrainTickLimit);
    }
    if (g_lineDrainHook != nullptr) {
        g_lineDrainHook();
    }
}

void HangUp() {
    CommPort* port = Session().Port;
    if (port == nullptr || !CarrierUp()) {
        return;
    }
    DrainLine();
    for (int attempt = 1; attempt <= HangUpAttempts; ++attempt) {
        port->SetDtr(false);
        DelayMs(HangUpDtrLowStepMs * static_cast<uint32_t>(attempt) + HangUpDtrLowBaseMs);
        port->SetDtr(true);
        DelayMs(HangUpDtrHighMs);
        if (!CarrierUp()) {
            break;
        }
    }
    DelayMs(HangUpSettleMs);
    port->ClearModemDeltas();
}
