#pragma once
// The MCI Mail service on the far end of the line: the "NAME:" prompt, the batch log-in, the
// greeting, then the batch protocol: slave while the gateway sends (every command answered
// by a REPLY block, every checksum verified), master after the gateway's TURN (the mailbox
// delivered message by message, then the line handed back), TERM answered and the line hung up.
#include "sim/ByteChannel.h"
#include "sim/MciFault.h"
#include "sim/MciMailbox.h"
#include "sim/MciReader.h"
#include "sim/MciWire.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class MciFinish {
    Turn, // after the mailbox the line goes back to the gateway, which then sends TERM
    Term, // the simulator ends the session itself
};

struct MciOptions {
    std::string user = "MCIUSER";
    std::string password = "SECRET";
    std::string recordDir;        // empty: received messages are checked but not stored
    std::string mailboxDir;       // for --consume
    uint32_t nameAfter = 1;       // the prompt follows the caller's n-th carriage return
    uint32_t replyWaitMs = 10000; // as master: a reply not begun by then counts as failed
    uint32_t idleMs = 300000;     // a silent caller is hung up on after this
    uint32_t busyWaitMs = 2000;   // after BUSY: the real reply follows unless a RESET comes
    MciFinish finish = MciFinish::Turn;
    bool consume = false; // delete the files of delivered messages from the mailbox
    std::vector<MciFault> faults;
    std::function<void(const std::string&)> trace;
};

enum class MciOutcome {
    Terminated,     // a TERM was answered and the line hung up
    LogInFailed,    // three wrong log-ins; hung up
    LineClosed,     // the caller hung up first
    IdleTimeout,    // the caller said nothing for idleMs; hung up
    CarrierDropped, // on request
    TooManyErrors,  // five failed recoveries as master, or twenty refused commands as slave
    Silent,         // fell silent on request until the caller hung up or went idle
};

const char* MciOutcomeName(MciOutcome outcome);

struct MciResult {
    MciOutcome outcome = MciOutcome::LineClosed;
    uint32_t received = 0;  // messages recorded
    uint32_t delivered = 0; // mailbox messages the gateway took
    uint32_t errors = 0;    // refused commands and recoveries
};

class MciService {
  public:
    // hangUp closes the simulator's side of the line (the caller then sees no carrier).
    MciService(ByteChannel& channel, MciOptions options, std::vector<MciMessage> mailbox,
               std::function<void()> hangUp);
    MciResult Run();

  private:
    struct Pending {
        bool active = false;
        std::string word;
        std::vector<std::string> lines;
    };

    bool LogIn();
    bool Credentials(const std::string& line) const;
    void Greet();
    void SlaveStep();
    void HandleSlaveFrame(const MepFrame& frame);
    // The slave's answers, one per command word.
    void TakeCreate(const MepFrame& frame);
    void TakeEnvelope(const MepFrame& frame);
    void TakeText(const MepFrame& frame);
    void TakeSend(const MepFrame& frame);
    void TakeTurn(const MepFrame& frame);
    void TakeTerm(const MepFrame& frame);
    void TakeScan(const MepFrame& frame);
    void TakeReset(const MepFrame& frame);
    // COMMENT and VERIFY: answered, nothing kept.
    void TakeNote(const MepFrame& frame);
    // Bytes of the message drafted so far, counted as the size limit counts them.
    size_t DraftBytes() const;
    void MasterPhase();
    bool Deliver(size_t index);
    bool Expect(const std::string& word);
    bool Recover();
    void GoSilent();

    // Reading: counts received commands and applies the silence fault.
    MepRead ReadFrame(MepFrame& frame, uint32_t waitMs);
    // Sending: counts frames, applies the checksum and carrier faults; false once ended.
    bool SendRaw(const std::string& bytes);
    bool SendSimple(const std::string& word);
    bool SendBlock(const std::string& command, const std::vector<std::string>& lines);
    bool SendBinary(const std::string& command, const std::string& bytes);
    bool SendFrame(const std::string& label, const std::string& bytes);
    MepChecksum NextChecksum();
    bool Reply(const std::string& word, MepCode code, std::vector<std::string> lines = {});
    bool Refuse(const std::string& word, MepCode code, const std::string& why);
    std::string WaitingLine() const;

    MciFault* Fault(MciFaultKind kind, uint32_t nth);
    void End(MciOutcome outcome, bool hangUp);
    void Trace(const std::string& text) const;

    ByteChannel& m_channel;
    MciOptions m_options;
    std::vector<MciMessage> m_mailbox;
    std::vector<bool> m_delivered;
    std::vector<bool> m_faultFired;
    std::function<void()> m_hangUp;
    MepReader m_reader;
    MciRecorder m_recorder;

    enum class Role { Slave, Master };
    Role m_role = Role::Slave;
    bool m_ended = false;
    MciResult m_result;
    uint32_t m_sentFrames = 0;
    uint32_t m_receivedFrames = 0;
    uint32_t m_envelopes = 0;
    uint32_t m_deliveries = 0;
    uint32_t m_turns = 0;
    uint32_t m_recoveries = 0;
    uint32_t m_refusals = 0;
    bool m_hdrThisAttempt = false;

    // The message the gateway is sending.
    bool m_drafting = false;
    bool m_hasEnvelope = false;
    MciMessage m_draft;
    Pending m_pending; // the reply held back by BUSY
};
