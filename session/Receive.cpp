#include "session/DialogLink.h"
#include "session/Engine.h"
#include "session/Primitives.h"

#include <algorithm>

#include "platform/clock/Activity.h"
#include "util/Strings.h"

namespace {

// About 5 seconds for a character the port said was waiting.
constexpr uint16_t ReceiveTickLimit = 91;
constexpr int32_t SessionTimerSecs = 60;

enum class Receive { Shown, UpperSilent };

void Capture(char c) {
    std::string& capture = Session().CaptureBuffer;
    capture.push_back(c);
    if (capture.size() >= CaptureLimit) {
        capture.erase(0, 1);
    }
}

bool ReceiveOne(Receive how) {
    PollAbort();
    CommPort* port = Session().Port;
    if (port == nullptr || !port->InputReady()) {
        return false;
    }
    uint8_t c = 0;
    port->ReadCharTimed(c, ReceiveTickLimit);
    if (CommStatus != 0) {
        return false;
    }
    c &= 127;
    if (how == Receive::UpperSilent) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<uint8_t>(c - 'a' + 'A');
        }
        Capture(static_cast<char>(c));
        return true;
    }
    Capture(static_cast<char>(c));
    ShowTerminalChar(c);
    return true;
}

// A substring search without regard to case that copies nothing, as it runs on every pass.
bool CaptureHolds(const std::string& text) {
    if (text.empty()) {
        return true;
    }
    const std::string& capture = Session().CaptureBuffer;
    auto sameLetter = [](char a, char b) { return UpperChar(a) == UpperChar(b); };
    return std::search(capture.begin(), capture.end(), text.begin(), text.end(), sameLetter) !=
           capture.end();
}

bool Wait(const std::string& text, uint16_t seconds, Receive how) {
    if (seconds == 0) {
        return CaptureHolds(text);
    }
    TickTimer timer;
    StartTimerSecs(timer, seconds);
    const SessionGlobals& session = Session();
    for (;;) {
        const bool event = PumpEvent();
        const bool received = ReceiveOne(how);
        const bool found = CaptureHolds(text);
        if (session.Aborted || !CarrierUp() || found || TimerExpired(timer)) {
            return found;
        }
        // A silent pass sleeps until something happens, so a long wait costs no processor time.
        if (!event && !received) {
            WaitForActivity();
        }
    }
}

} // namespace

void ClearCapture() {
    Session().CaptureBuffer.clear();
}

bool ReceiveChar() {
    return ReceiveOne(Receive::Shown);
}

bool ReceiveCharUpper() {
    return ReceiveOne(Receive::UpperSilent);
}

bool WaitFor(const std::string& text, uint16_t seconds) {
    return Wait(text, seconds, Receive::Shown);
}

bool WaitForUpper(const std::string& text, uint16_t seconds) {
    return Wait(text, seconds, Receive::UpperSilent);
}

void StartSessionTimer() {
    StartTimerSecs(Session().SessionTimer, SessionTimerSecs);
}

bool SessionTimerExpired() {
    return TimerExpired(Session().SessionTimer);
}
