/*
 * Runs one simulated session with the gateway: log-in over the raw line, then a loop that acts as
 * slave or as master until End records an outcome. As slave it answers each frame received; as
 * master it delivers the mailbox; TURN switches between the two. Every send passes through
 * SendRaw, and each frame also passes through NextChecksum and SendFrame, which number sent frames
 * so that Checksum and DropCarrier faults fire at their count. ReadFrame numbers received frames
 * for the Silence fault. The draft fields gather CREATE, ENV, TEXT and SEND into one MciMessage
 * for the recorder. Once m_ended is set, every send fails, which is how each path unwinds back to
 * Run.
 */
#include "sim/MciService.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr uint32_t LogInAttempts = 3;
constexpr size_t MaxLogInLine = 255;
// Recover counts toward this over the session, and reaching it ends the session with a hang-up.
constexpr uint32_t MasterRecoveries = 5;
// Refusals sent as slave; the twentieth ends the session with a hang-up.
constexpr uint32_t SlaveRefusals = 20;
// TURN commands taken as slave; the seventeenth ends the session.
constexpr uint32_t MaxTurns = 16;
// What one message may hold in memory, attachments included, until it is recorded.
constexpr size_t MciMaxMessageBytes = 64u << 20;

const char NamePrompt[] = "\r\nPlease enter your user name: ";
const char Incorrect[] = "\r\nUser name or password INCORRECT.\r\n";
const char Goodbye[] = "\r\nToo many attempts. Goodbye.\r\n";
// The gateway looks for "COM"; the rest of that line is skipped as it is not a command.
const char Banner[] = "\r\nMCI Mail batch COM session\r\n";

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// What follows "TEXT BINARY" on its command line.
std::string BinaryName(const std::string& command) {
    // For "TEXT BINARY: report.pdf ", the blanks, "*", "/" and ":" after BINARY are skipped and
    // trailing blanks are cut, giving "report.pdf". No BINARY, or nothing after it, gives an empty
    // name.
    const size_t at = Upper(command).find("BINARY");
    std::string rest = at == std::string::npos ? "" : command.substr(at + 6);
    const size_t first = rest.find_first_not_of(" */:");
    if (first == std::string::npos) {
        return "";
    }
    rest = rest.substr(first);
    return rest.substr(0, rest.find_last_not_of(' ') + 1);
}

const char* CheckName(MepCheck check) {
    switch (check) {
    case MepCheck::Good:
        return "good";
    case MepCheck::Wrong:
        return "wrong";
    case MepCheck::Missing:
        return "missing";
    case MepCheck::Waived:
        return "waived";
    }
    return "?";
}

const char* FlawText(MepFlaw flaw) {
    switch (flaw) {
    case MepFlaw::None:
        return "";
    case MepFlaw::LongCommand:
        return "Command line too long";
    case MepFlaw::LongLine:
        return "Line too long";
    case MepFlaw::TooLarge:
        return "Block too large";
    case MepFlaw::StrayLine:
        return "Stray line in block";
    case MepFlaw::EndMismatch:
        return "End line names another command";
    }
    return "";
}

} // namespace

const char* MciOutcomeName(MciOutcome outcome) {
    switch (outcome) {
    case MciOutcome::Terminated:
        return "terminated";
    case MciOutcome::LogInFailed:
        return "log-in failed";
    case MciOutcome::LineClosed:
        return "line closed by the caller";
    case MciOutcome::IdleTimeout:
        return "caller idle";
    case MciOutcome::CarrierDropped:
        return "carrier dropped on request";
    case MciOutcome::TooManyErrors:
        return "too many errors";
    case MciOutcome::Silent:
        return "silent on request";
    }
    return "?";
}

// m_delivered and m_faultFired are sized from members built just before them, which relies on
// m_mailbox and m_options being declared ahead of them.
MciService::MciService(ByteChannel& channel, MciOptions options, std::vector<MciMessage> mailbox,
                       std::function<void()> hangUp)
    : m_channel(channel), m_options(std::move(options)), m_mailbox(std::move(mailbox)),
      m_delivered(m_mailbox.size(), false), m_faultFired(m_options.faults.size(), false),
      m_hangUp(std::move(hangUp)), m_reader(channel), m_recorder(m_options.recordDir) {}

void MciService::Trace(const std::string& text) const {
    if (m_options.trace) {
        m_options.trace(text);
    }
}

MciFault* MciService::Fault(MciFaultKind kind, uint32_t nth) {
    for (size_t i = 0; i < m_options.faults.size(); ++i) {
        MciFault& fault = m_options.faults[i];
        // The first unfired match wins and is marked, so each entry fires once. Two identical
        // entries fire on two successive calls with the same count; for example, two Term402
        // entries refuse the first two TERMs.
        if (!m_faultFired[i] && fault.kind == kind && fault.nth == nth) {
            m_faultFired[i] = true;
            return &fault;
        }
    }
    return nullptr;
}

void MciService::End(MciOutcome outcome, bool hangUp) {
    // The first outcome sticks: a later call neither overwrites it nor hangs up again.
    if (m_ended) {
        return;
    }
    m_ended = true;
    m_result.outcome = outcome;
    Trace(std::string("end: ") + MciOutcomeName(outcome));
    if (hangUp && m_hangUp) {
        m_hangUp();
    }
}

bool MciService::SendRaw(const std::string& bytes) {
    if (m_ended) {
        return false;
    }
    // A failed write ends the session as closed by the caller, without hanging up.
    if (!m_channel.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        End(MciOutcome::LineClosed, false);
        return false;
    }
    return true;
}

MepChecksum MciService::NextChecksum() {
    // The count rises before sending, so the greeting COMMENT is frame 1 (the banner is raw text),
    // and RESETs and retried deliveries count again.
    ++m_sentFrames;
    return Fault(MciFaultKind::Checksum, m_sentFrames) != nullptr ? MepChecksum::Corrupt
                                                                  : MepChecksum::True;
}

bool MciService::SendFrame(const std::string& label, const std::string& bytes) {
    // NextChecksum has already raised m_sentFrames, so the trace and the DropCarrier check both
    // use this frame's number.
    Trace("send #" + std::to_string(m_sentFrames) + " /" + label);
    if (!SendRaw(bytes)) {
        return false;
    }
    if (Fault(MciFaultKind::DropCarrier, m_sentFrames) != nullptr) {
        End(MciOutcome::CarrierDropped, true);
        return false;
    }
    return true;
}

bool MciService::SendSimple(const std::string& word) {
    // This is checked before NextChecksum so the frame count does not move once the session has
    // ended.
    if (m_ended) {
        return false;
    }
    const MepChecksum checksum = NextChecksum();
    return SendFrame(word, MepSimpleFrame(word, checksum));
}

bool MciService::SendBlock(const std::string& command, const std::vector<std::string>& lines) {
    if (m_ended) {
        return false;
    }
    const MepChecksum checksum = NextChecksum();
    return SendFrame(command, MepBlockFrame(command, lines, checksum));
}

bool MciService::SendBinary(const std::string& command, const std::string& bytes) {
    if (m_ended) {
        return false;
    }
    const MepChecksum checksum = NextChecksum();
    return SendFrame(command, MepBinaryFrame(command, bytes, checksum));
}

bool MciService::Reply(const std::string& word, MepCode code, std::vector<std::string> lines) {
    return SendBlock("REPLY " + word + " " + std::to_string(static_cast<int>(code)), lines);
}

bool MciService::Refuse(const std::string& word, MepCode code, const std::string& why) {
    ++m_result.errors;
    Trace("refused /" + word + ": " + why);
    // The reply goes out before the refusal count is checked, so the twentieth refusal is still
    // answered.
    if (!Reply(word.empty() ? "?" : word, code, {why})) {
        return false;
    }
    if (++m_refusals >= SlaveRefusals) {
        End(MciOutcome::TooManyErrors, true);
        return false;
    }
    return true;
}

std::string MciService::WaitingLine() const {
    size_t waiting = 0;
    for (bool delivered : m_delivered) {
        waiting += delivered ? 0 : 1;
    }
    if (waiting == 0) {
        return "No messages waiting";
    }
    return std::to_string(waiting) + (waiting == 1 ? " message waiting" : " messages waiting");
}

MepRead MciService::ReadFrame(MepFrame& frame, uint32_t waitMs) {
    const MepRead read = m_reader.Read(frame, waitMs);
    if (read != MepRead::Frame) {
        return read;
    }
    // Only complete frames are counted; timeouts and closes leave m_receivedFrames unchanged.
    ++m_receivedFrames;
    Trace("recv #" + std::to_string(m_receivedFrames) + " /" + frame.command + " (checksum " +
          CheckName(frame.check) + (frame.flaw == MepFlaw::None ? "" : ", ") +
          FlawText(frame.flaw) + ")");
    return read;
}

void MciService::GoSilent() {
    Trace("silent");
    for (;;) {
        // Every byte read here is discarded. Silence ends when the caller closes the line, with no
        // hang-up needed, or stays idle for idleMs, after which the line is hung up.
        const int c = m_channel.ReadByte(m_options.idleMs);
        if (c == ChannelClosed) {
            End(MciOutcome::Silent, false);
            return;
        }
        if (c == ChannelTimeout) {
            End(MciOutcome::Silent, true);
            return;
        }
    }
}

bool MciService::Credentials(const std::string& line) const {
    // The line has the form NAME/BATCH/PASSWORD, split at the first "/BATCH/" in any case. The
    // name is compared in any case and the password exactly, so "Name/batch/pw" matches user
    // "NAME" with password "pw".
    const size_t at = Upper(line).find("/BATCH/");
    if (at == std::string::npos) {
        return false;
    }
    return Upper(line.substr(0, at)) == Upper(m_options.user) &&
           line.substr(at + 7) == m_options.password;
}

bool MciService::LogIn() {
    // Before the first prompt, nameAfter carriage returns are awaited and every other byte is
    // discarded; with nameAfter 0 the prompt goes out at once.
    for (uint32_t returns = 0; returns < m_options.nameAfter;) {
        const int c = m_channel.ReadByte(m_options.idleMs);
        if (c < 0) {
            End(c == ChannelClosed ? MciOutcome::LineClosed : MciOutcome::IdleTimeout,
                c != ChannelClosed);
            return false;
        }
        returns += c == '\r' ? 1 : 0;
    }
    for (uint32_t failures = 0;;) {
        if (!SendRaw(NamePrompt)) {
            return false;
        }
        std::string line;
        bool tooLong = false;
        for (;;) {
            const int c = m_channel.ReadByte(m_options.idleMs);
            if (c < 0) {
                End(c == ChannelClosed ? MciOutcome::LineClosed : MciOutcome::IdleTimeout,
                    c != ChannelClosed);
                return false;
            }
            // An LF right after the CR that ended the previous line is skipped, so CR LF counts as
            // one line end.
            if (c == '\n' && line.empty() && !tooLong) {
                continue;
            }
            if (c == '\r' || c == '\n') {
                break;
            }
            // Bytes past MaxLogInLine are dropped, and the line is then refused whatever it holds.
            if (line.size() < MaxLogInLine) {
                line.push_back(static_cast<char>(c));
            } else {
                tooLong = true;
            }
        }
        // An empty line prompts again without counting as a failure.
        if (line.empty() && !tooLong) {
            continue;
        }
        if (!tooLong && Credentials(line)) {
            Trace("log-in accepted");
            return true;
        }
        // The line holds the password: it is not traced.
        Trace("log-in refused");
        ++failures;
        if (!SendRaw(Incorrect)) {
            return false;
        }
        if (failures >= LogInAttempts) {
            // If this write fails, the outcome stays LineClosed, because End keeps the first
            // outcome.
            SendRaw(Goodbye);
            End(MciOutcome::LogInFailed, true);
            return false;
        }
    }
}

void MciService::Greet() {
    if (SendRaw(Banner)) {
        SendBlock("COMMENT", {"MCI Mail batch service ready", WaitingLine()});
    }
}

MciResult MciService::Run() {
    if (LogIn()) {
        // A Silence fault with count 0 fires right after log-in, before the greeting.
        if (Fault(MciFaultKind::Silence, 0) != nullptr) {
            GoSilent();
        } else {
            Greet();
        }
    }
    // A failed log-in has already called End, so this loop does not run.
    while (!m_ended) {
        if (m_role == Role::Slave) {
            SlaveStep();
        } else {
            MasterPhase();
        }
    }
    return m_result;
}

void MciService::SlaveStep() {
    MepFrame frame;
    // While a BUSY reply is held, the wait is busyWaitMs, and its running out is the signal to
    // send the held OK reply.
    const MepRead read =
        ReadFrame(frame, m_pending.active ? m_options.busyWaitMs : m_options.idleMs);
    if (read == MepRead::Timeout && m_pending.active) {
        m_pending.active = false;
        Reply(m_pending.word, MepCode::Ok, m_pending.lines);
        return;
    }
    if (read != MepRead::Frame) {
        End(read == MepRead::Closed ? MciOutcome::LineClosed : MciOutcome::IdleTimeout,
            read != MepRead::Closed);
        return;
    }
    // Whatever the gateway sends after BUSY decides instead of the held reply.
    m_pending.active = false;
    if (Fault(MciFaultKind::Silence, m_receivedFrames) != nullptr) {
        GoSilent();
        return;
    }
    HandleSlaveFrame(frame);
}

void MciService::HandleSlaveFrame(const MepFrame& frame) {
    const std::string& word = frame.word;
    // Answers and a header block are not answered in turn.
    if (word == "REPLY" || word == "BUSY" || word == "HDR") {
        Trace("not answered: /" + word);
        return;
    }
    if (frame.flaw != MepFlaw::None) {
        Refuse(word, MepCode::Malformed, FlawText(frame.flaw));
        return;
    }
    // Flaws are reported before checksum errors, so a frame with both gets only the Malformed
    // refusal.
    if (!frame.Sound()) {
        Refuse(word, MepCode::ChecksumWrong, "Checksum error");
        return;
    }
    // The commands a slave answers, sorted by word.
    struct Command {
        const char* word;
        void (MciService::*take)(const MepFrame& frame);
    };
    static constexpr Command Commands[] = {
        {"COMMENT", &MciService::TakeNote}, {"CREATE", &MciService::TakeCreate},
        {"ENV", &MciService::TakeEnvelope}, {"RESET", &MciService::TakeReset},
        {"SCAN", &MciService::TakeScan},    {"SEND", &MciService::TakeSend},
        {"TERM", &MciService::TakeTerm},    {"TEXT", &MciService::TakeText},
        {"TURN", &MciService::TakeTurn},    {"VERIFY", &MciService::TakeNote},
    };
    // A linear search over the table; COMMENT and VERIFY are only acknowledged.
    for (const Command& command : Commands) {
        if (word == command.word) {
            (this->*command.take)(frame);
            return;
        }
    }
    Refuse(word, MepCode::Unknown, "Unknown command");
}

void MciService::TakeCreate(const MepFrame& frame) {
    // A new CREATE replaces an unfinished draft, envelope and text included.
    if (m_drafting) {
        Trace("unfinished message dropped");
    }
    m_draft = MciMessage{};
    m_drafting = true;
    m_hasEnvelope = false;
    Reply(frame.word, MepCode::Ok);
}

void MciService::TakeEnvelope(const MepFrame& frame) {
    // A second ENV on the same draft is refused the same way as an ENV without a CREATE.
    if (!m_drafting || m_hasEnvelope) {
        Refuse(frame.word, MepCode::OutOfOrder, "No message created");
        return;
    }
    m_draft.envelope = frame.lines;
    m_hasEnvelope = true;
    ++m_envelopes;
    // The envelope is kept before BUSY goes out, so a later TEXT or SEND works whether or not the
    // held reply is ever sent.
    if (Fault(MciFaultKind::Busy, m_envelopes) != nullptr) {
        m_pending = Pending{true, frame.word, {}};
        SendSimple("BUSY");
        return;
    }
    Reply(frame.word, MepCode::Ok);
}

size_t MciService::DraftBytes() const {
    size_t held = 0;
    for (const MciAttachment& attachment : m_draft.attachments) {
        held += attachment.bytes.size();
    }
    for (const std::string& line : m_draft.text) {
        // Each text line counts its CR LF as 2 bytes, matching how it is recorded.
        held += line.size() + 2;
    }
    return held;
}

void MciService::TakeText(const MepFrame& frame) {
    if (!m_hasEnvelope) {
        Refuse(frame.word, MepCode::OutOfOrder, "No envelope");
        return;
    }
    // This is checked before appending. A binary frame adds only bytes and a text frame adds only
    // lines, so each limit grows only by what this block brings.
    if (DraftBytes() + frame.bytes.size() > MciMaxMessageBytes ||
        m_draft.text.size() + frame.lines.size() > MepMaxLines) {
        Refuse(frame.word, MepCode::Malformed, "Message too large");
        return;
    }
    if (frame.binary) {
        // The announced name is kept as it came; MciRecorder makes it safe when storing.
        m_draft.attachments.push_back({BinaryName(frame.command), frame.bytes});
    } else {
        m_draft.text.insert(m_draft.text.end(), frame.lines.begin(), frame.lines.end());
    }
    Reply(frame.word, MepCode::Ok);
}

void MciService::TakeSend(const MepFrame& frame) {
    if (!m_hasEnvelope) {
        Refuse(frame.word, MepCode::OutOfOrder, "No envelope");
        return;
    }
    std::string stored;
    // On failure the draft stays as it is, so the gateway can send SEND again.
    if (!m_recorder.Record(m_draft, stored)) {
        Refuse(frame.word, MepCode::NotStored, "Message not stored");
        return;
    }
    m_drafting = m_hasEnvelope = false;
    ++m_result.received;
    Trace("recorded " + stored);
    Reply(frame.word, MepCode::Ok, {"Message accepted"});
}

void MciService::TakeTurn(const MepFrame& frame) {
    m_drafting = m_hasEnvelope = false;
    // The draft is cleared before counting, so it is dropped even when the turn limit ends the
    // session.
    if (++m_turns > MaxTurns) {
        End(MciOutcome::TooManyErrors, true);
        return;
    }
    // The role switches only when the OK reply was written; the next pass of Run's loop then calls
    // MasterPhase.
    if (Reply(frame.word, MepCode::Ok, {WaitingLine()})) {
        m_role = Role::Master;
    }
}

void MciService::TakeTerm(const MepFrame& frame) {
    // Each TERM asks for a Term402 fault with count 1, so one configured fault refuses only the
    // first TERM.
    if (Fault(MciFaultKind::Term402, 1) != nullptr) {
        Reply(frame.word, MepCode::TermRefused, {"Termination refused"});
        return;
    }
    if (Reply(frame.word, MepCode::Ok, {"Goodbye"})) {
        End(MciOutcome::Terminated, true);
    }
}

void MciService::TakeScan(const MepFrame& frame) {
    Reply(frame.word, MepCode::Ok, {WaitingLine()});
}

void MciService::TakeReset(const MepFrame& frame) {
    m_drafting = m_hasEnvelope = false;
    Reply(frame.word, MepCode::Ok, {"Reset OK"});
}

void MciService::TakeNote(const MepFrame& frame) {
    Reply(frame.word, MepCode::Ok);
}

bool MciService::Expect(const std::string& word) {
    MepFrame frame;
    const MepRead read = ReadFrame(frame, m_options.replyWaitMs);
    // A closed line ends the session, but a timeout only returns false and leaves the caller to
    // recover.
    if (read == MepRead::Closed) {
        End(MciOutcome::LineClosed, false);
        return false;
    }
    if (read == MepRead::Timeout) {
        Trace("no reply to /" + word);
        return false;
    }
    if (Fault(MciFaultKind::Silence, m_receivedFrames) != nullptr) {
        GoSilent();
        return false;
    }
    // Only a sound REPLY naming this command with code text "100" counts; anything else is a
    // failure for Recover to handle, not an end.
    return frame.Sound() && frame.word == "REPLY" && MepWord(frame.command, 2) == word &&
           MepWord(frame.command, 3) == "100";
}

bool MciService::Recover() {
    for (;;) {
        if (m_ended) {
            return false;
        }
        ++m_result.errors;
        // Each pass counts an error and a recovery, and a RESET that goes unanswered loops to try
        // again until the limit.
        if (++m_recoveries >= MasterRecoveries) {
            End(MciOutcome::TooManyErrors, true);
            return false;
        }
        if (SendBlock("RESET", {"Reset Requested"}) && Expect("RESET")) {
            return true;
        }
    }
}

bool MciService::Deliver(size_t index) {
    const MciMessage& message = m_mailbox[index];
    // The delivery count rises once per message, not per retry, so the HDR block goes only into
    // the first attempt.
    const bool hdr = Fault(MciFaultKind::Hdr, ++m_deliveries) != nullptr;
    for (bool first = true;; first = false) {
        // Short-circuiting stops at the first send or reply that fails, and the retry after
        // Recover starts again from CREATE.
        bool ok = SendSimple("CREATE") && Expect("CREATE") && SendBlock("ENV", message.envelope) &&
                  Expect("ENV");
        if (ok && hdr && first) {
            // A header block the gateway is not meant to answer: the reply wait runs out.
            ok = SendBlock("HDR", {"Message-Id: <" + message.file + ">"}) && Expect("HDR");
        }
        ok = ok && SendBlock("TEXT", message.text) && Expect("TEXT");
        for (size_t k = 0; ok && k < message.attachments.size(); ++k) {
            const MciAttachment& attachment = message.attachments[k];
            // Each attachment is its own TEXT BINARY block, and its reply names TEXT.
            ok = SendBinary("TEXT BINARY:" + attachment.name, attachment.bytes) && Expect("TEXT");
        }
        ok = ok && SendSimple("SEND") && Expect("SEND");
        if (ok) {
            m_delivered[index] = true;
            ++m_result.delivered;
            m_recorder.NoteDelivered(message.file);
            // The mailbox file is removed only when consume is set and the mailbox folder is
            // known; an unlink error is ignored.
            if (m_options.consume && !m_options.mailboxDir.empty()) {
                ::unlink((m_options.mailboxDir + "/" + message.file).c_str());
            }
            Trace("delivered " + message.file);
            return true;
        }
        if (!Recover()) {
            return false;
        }
    }
}

void MciService::MasterPhase() {
    for (size_t i = 0; i < m_mailbox.size(); ++i) {
        // Deliver returns false only after the session has ended, so returning here lets Run's
        // loop stop.
        if (!m_delivered[i] && !Deliver(i)) {
            return;
        }
    }
    if (m_options.finish == MciFinish::Term) {
        if (SendSimple("TERM")) {
            // The TERM reply is awaited, but its result does not matter: the session ends as
            // terminated either way.
            Expect("TERM");
            End(MciOutcome::Terminated, true);
        }
        return;
    }
    for (;;) {
        if (!SendSimple("TURN")) {
            return;
        }
        // On an accepted TURN the simulator becomes slave and waits for the gateway's commands.
        if (Expect("TURN")) {
            m_role = Role::Slave;
            return;
        }
        if (!Recover()) {
            return;
        }
    }
}
