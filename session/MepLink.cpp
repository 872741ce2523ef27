#include "session/MepLink.h"

#include <limits>

#include "comm/CommPort.h"
#include "comm/Timers.h"
#include "platform/clock/Activity.h"
#include "platform/state/StateReset.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "session/MciConvert.h"

namespace {

MepState g_mep;

void SendText(const std::string& text) {
    if (CommPort* port = Session().Port) {
        port->WriteStringTimed(text, MepSendTickLimit);
    }
}

void Show(const std::string& text) {
    for (const char c : text) {
        ShowTerminalChar(static_cast<uint8_t>(c));
    }
}

void NoteCommand(const std::string& line) {
    MepState& mep = Mep();
    mep.LastCommand = MepWord(1, line).substr(0, MepWordCapacity);
    if (mep.LastCommand == "TEXT" && MepWord(2, line) == "BINARY") {
        MciBinaryStart(MepWord(3, line));
    } else {
        MciBinaryEnd();
    }
    if (IsMepSimpleCommand(mep.LastCommand)) {
        return;
    }
    mep.CommandPending = true;
    if (mep.LastCommand == "REPLY") {
        mep.ReplyCommand = MepWord(2, line).substr(0, MepWordCapacity);
        TextToInt(MepWord(3, line), mep.ReplyCode);
    }
}

bool AttachmentBlock() {
    return Mep().LastCommand == "TEXT" && MciConversion().BinaryMode;
}

// A data line handed to the message conversion; other blocks' data is dropped. False when an
// attachment can take no more of it.
bool TakeData(const std::string& raw, MepLineEnd rawEnd) {
    const std::string& command = Mep().LastCommand;
    if (AttachmentBlock()) {
        // A trailing '%' is how a binary line says it has no line end.
        const bool marked = !raw.empty() && raw.back() == '%';
        return MciBinaryLine(rawEnd == MepLineEnd::Add || marked ? raw : raw + "%");
    }
    if (command == "TEXT") {
        MciTextLine(MepUnescape(raw, MepLineEnd::Omit));
    } else if (command == "ENV") {
        MciEnvelopeLine(MepUnescape(raw, MepLineEnd::Omit));
    }
    return true;
}

bool ChecksumMatches(const std::string& endLine) {
    const std::string word = MepWord(3, endLine);
    if ("$" + UpperText(word) == MepNoChecksum) {
        return true;
    }
    int16_t sent = 0;
    if (!TextToInt("$" + word, sent)) {
        return false;
    }
    return static_cast<uint16_t>(sent) == Mep().MepChecksum;
}

// The block is over, whatever its outcome. An attachment that could not be stored fails its
// block, so that it is not acknowledged and the service keeps the message.
bool EndBlock(bool passed) {
    Mep().CommandPending = false;
    if (AttachmentBlock()) {
        if (passed) {
            return MciBinaryStore();
        }
        MciBinaryDiscard();
    }
    return passed;
}

// A command or block read that failed leaves no command behind and no attachment half received.
bool ReadFailed() {
    if (Mep().CommandPending) {
        EndBlock(false);
    }
    Mep().LastCommand.clear();
    MciBinaryEnd();
    return false;
}

// One more line of a read that may take `limit` of them at most: past it the read fails with
// its status line, so that a service that never stops sending cannot hold it.
bool ReadCountedLine(int& count, int limit, const char* status, std::string& line,
                     MepLineReader::Summing summing) {
    if (count >= limit) {
        ReportStatus(status);
        return false;
    }
    count++;
    return MepReadLine(line, summing);
}

} // namespace

MepState& Mep() {
    return g_mep;
}

void ResetMep() {
    g_mep = MepState{};
}

namespace {
const StateReset g_mepReset(CORVID_THIS_LIBRARY, "batch protocol link", &ResetMep);
} // namespace

bool MepReadLine(std::string& text, MepLineReader::Summing summing) {
    MepLineReader reader;
    reader.Start(summing);
    SessionGlobals& session = Session();
    // Unattended, nobody can press Esc: a service silent for this long counts as a lost line.
    TickTimer silence;
    StartTimerSecs(silence, MepServiceWaitSecs);
    int32_t received = 0;
    for (;;) {
        PollAbort();
        CommPort* port = session.Port;
        if (!session.Aborted && port != nullptr && TimerExpired(silence)) {
            ReportStatus(ServiceSilentStatus);
            session.Aborted = true;
        }
        if (session.Aborted || port == nullptr) {
            text = reader.Text();
            return false;
        }
        if (!port->InputReady()) {
            WaitForActivity();
            continue;
        }
        StartTimerSecs(silence, MepServiceWaitSecs);
        if (++received > MepMaxLineBytes) {
            ReportStatus(LineTooLongStatus);
            text = reader.Text();
            return false;
        }
        uint8_t c = 0;
        port->ReadCharTimed(c, MepSendTickLimit);
        if (CommStatus != 0) {
            text = reader.Text();
            return false;
        }
        ShowTerminalChar(c);
        if (reader.Push(c, g_mep.MepChecksum)) {
            text = reader.Text();
            if (text.find(NoMessagesWaiting) != std::string::npos) {
                g_mep.MessagesWaiting = false;
            }
            return true;
        }
    }
}

bool MepReadCommand() {
    if (g_mep.CommandPending) {
        return false;
    }
    std::string line;
    int read = 0;
    do {
        // A skipped line is no part of the block: the sum starts at the command's own '/'.
        g_mep.MepChecksum = 0;
        if (!ReadCountedLine(read, MepMaxSkippedLines, NoCommandStatus, line,
                             MepLineReader::Summing::Off)) {
            return ReadFailed();
        }
    } while (!line.empty() && line[0] != '/');
    NoteCommand(line);
    return true;
}

bool MepReadBlock() {
    if (!g_mep.CommandPending) {
        return false;
    }
    // An attachment is bounded by its size as it is stored rather than by its lines.
    const int limit = AttachmentBlock() ? std::numeric_limits<int>::max() : MepMaxBlockLines + 1;
    std::string raw;
    for (int read = 0;;) {
        // A cancel, a lost line or a limit fails the block: nothing of it is acknowledged or
        // stored.
        if (!ReadCountedLine(read, limit, BlockTooLongStatus, raw, MepLineReader::Summing::On)) {
            return ReadFailed();
        }
        // Data lines carry '/' only escaped, so a bare one starts the end line; a sender may put
        // it straight after the last data byte of a line.
        const std::size_t slash = raw.find('/');
        const bool endLine =
            slash != std::string::npos && UpperText(raw.substr(slash, 4)) == "/END";
        if (!endLine) {
            if (!TakeData(raw, MepLineEnd::Add)) {
                return ReadFailed();
            }
            continue;
        }
        if (slash > 0 && !TakeData(raw.substr(0, slash), MepLineEnd::Omit)) {
            return ReadFailed();
        }
        return EndBlock(ChecksumMatches(raw.substr(slash)));
    }
}

bool MepGetCommand() {
    return MepReadCommand() && MepReadBlock();
}

void MepSendCommand(const std::string& text) {
    g_mep.MepChecksum = 0;
    if (IsMepSimpleCommand(text)) {
        SendText(MepSimpleCommandLine(text));
        return;
    }
    g_mep.LastCommand = MepWord(1, text).substr(0, MepWordCapacity);
    const std::string line = "/" + text + "\r\n";
    g_mep.MepChecksum = MepSum(g_mep.MepChecksum, line);
    SendText(line);
}

void MepSendData(const std::string& text) {
    const std::string line = MepEscape(text) + "\r\n";
    g_mep.MepChecksum = MepSum(g_mep.MepChecksum, line);
    Show(line);
    SendText(line);
}

void MepSendRaw(const std::string& bytes) {
    const std::string escaped = MepEscape(bytes);
    g_mep.MepChecksum = MepSum(g_mep.MepChecksum, escaped);
    SendText(escaped);
}

void MepSendEnd() {
    const std::string summed = "/END " + g_mep.LastCommand + "*";
    g_mep.MepChecksum = MepSum(g_mep.MepChecksum, summed);
    const std::string line = summed + HexWord(g_mep.MepChecksum) + "\r\n";
    Show(line);
    SendText(line);
}
