#pragma once
// The CompuServe service on the far end of the line: the log-in through the host-name or user-id
// prompt, an optional notice question, the mail menu or the command-mode "Mail!" prompt, and the
// mail commands: SCAN, UPLOAD with the SEND dialogue or the file dialogue after it, DOWNLOAD of
// the text mail and of each binary message, DELETE ALL, COMPOSE and OFF. The service starts
// every transfer and names the file, as the host side of the B protocol.
#include "sim/BHost.h"
#include "sim/ByteChannel.h"
#include "sim/CisFault.h"
#include "sim/CisLine.h"
#include "sim/CisMailbox.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What answers the caller's first Ctrl-C.
enum class CisGreeting { HostName, UserId };

struct CisOptions {
    std::string user = "70000,1";    // exact
    std::string password = "SECRET"; // exact
    CisGreeting greeting = CisGreeting::HostName;
    bool notice = false;          // a "(Y or N)!" question after the log-in
    bool menu = false;            // land at the mail menu instead of the "Mail!" prompt
    uint32_t logInTries = 3;      // wrong passwords before the line is hung up
    uint32_t idleMs = 300000;     // a caller silent this long is hung up on
    uint32_t addressWaitMs = 0;   // pause before the address question after a file upload
    bool echo = false;            // each line typed comes back (not the password), ended by CR
    bool tightListing = false;    // a binary listing follows its transfer with no line break
    std::string recordDir;        // empty: nothing is recorded
    std::string mailboxDir;       // for consume
    bool consume = false;         // DELETE ALL also deletes the mailbox files
    std::string stagingDir;       // where uploads land until recorded, and the text download
    BHostOptions transfer;        // every transfer's host side (faults are added per transfer)
    std::vector<CisFault> faults;
    std::function<void(const std::string&)> trace;
};

enum class CisOutcome {
    LoggedOff,      // OFF answered and the line hung up
    LogInFailed,    // too many wrong passwords; hung up
    LineClosed,     // the caller hung up first
    IdleTimeout,    // the caller said nothing for idleMs; hung up
    CarrierDropped, // on request
};

const char* CisOutcomeName(CisOutcome outcome);

struct CisResult {
    CisOutcome outcome = CisOutcome::LineClosed;
    uint32_t sent = 0;      // messages and files accepted
    uint32_t downloads = 0; // downloads completed
    uint32_t deleted = 0;   // mailbox messages deleted
};

// The service's states. Each waits for one thing from the caller after showing its prompt.
enum class CisState : uint8_t {
    Connected,     // waiting for Ctrl-C
    HostName,      // "Host Name: "
    UserId,        // "User ID: "
    Password,      // "Password: "
    Notice,        // "(Y or N)!" after the log-in
    MainMenu,      // the mail menu
    SetMenu,       // after 6
    MailSettings,  // after 2
    Options,       // after 3: SET commands, a lone CR ends them
    Permanent,     // "(Y or N)!": keep the settings
    Mail,          // the command-mode "Mail!" prompt
    Pending,       // "Send!": an uploaded message waits for SEND
    Future,        // "...future? "
    YourName,      // "Your name: "
    Attention,     // "Attention: "
    Confirm,       // "(Y or N)!" before a message goes
    Compose,       // text lines up to /EXIT
    DownloadName,  // "... computer: " before a download
    FileAddress,   // "Send to (Name or User ID): " after a file upload
    FileSubject,   // "Subject: "
    FileConfirm,   // "(Y or N)!" before a file goes
    Ended,
};

const char* CisStateName(CisState state);

class CisService {
  public:
    CisService(ByteChannel& channel, CisOptions options, std::vector<CisMessage> mailbox,
               std::function<void()> hangUp);
    CisResult Run();

    // Every state with its name, prompt and handler; tests check that the table is whole.
    struct StateRow {
        CisState state;
        const char* name;
        const char* prompt;
        CisState (CisService::*handler)(const std::string& line);
    };
    static const std::vector<StateRow>& States();

  private:
    // Log-in and menus (CisService.cpp).
    CisState OnConnected(const std::string& line);
    CisState OnHostName(const std::string& line);
    CisState OnUserId(const std::string& line);
    CisState OnPassword(const std::string& line);
    CisState OnNotice(const std::string& line);
    CisState OnMainMenu(const std::string& line);
    CisState OnSetMenu(const std::string& line);
    CisState OnMailSettings(const std::string& line);
    CisState OnMenuChoice(const std::string& line, const char* choice, const char* answer,
                          CisState next, CisState stay);
    CisState OnOptions(const std::string& line);
    CisState OnPermanent(const std::string& line);
    CisState AfterLogIn();
    // The mail area (CisMailArea.cpp).
    CisState OnMail(const std::string& line);
    CisState OnPending(const std::string& line);
    CisState OnFuture(const std::string& line);
    CisState OnYourName(const std::string& line);
    CisState OnAttention(const std::string& line);
    CisState OnConfirm(const std::string& line);
    CisState OnCompose(const std::string& line);
    CisState OnFileAddress(const std::string& line);
    CisState OnFileSubject(const std::string& line);
    CisState OnFileConfirm(const std::string& line);
    CisState Scan();
    // Mailbox indices of the messages not deleted, as listed: text mail first, then binary
    // messages, each kind in mailbox order.
    std::vector<size_t> ListingOrder() const;
    CisState DeleteAll(const std::string& argument);
    CisState LogOff();
    // Transfers (CisTransfers.cpp).
    CisState Upload(const std::string& line);
    CisState Download(const std::string& line);
    CisState OnDownloadName(const std::string& line);
    // The next binary message's listing lines and the question; afterTransfer: straight after
    // the transfer of the one before.
    CisState OfferNextBinary(bool afterTransfer = false);
    BHostResult RunHost(const BHostTransfer& transfer, BHostOptions options);

    const StateRow& Row(CisState state) const;
    // The next line the caller typed; false when the line closed or the caller fell silent.
    bool ReadLine(std::string& line);
    bool WaitForAttention();
    bool Say(const std::string& text);
    bool Fires(CisFaultKind kind, CisPoint point, uint32_t nth);
    void End(CisOutcome outcome, bool hangUp);
    void Note(const std::string& event);
    void Trace(const std::string& text) const;

    CisLine m_line;
    CisOptions m_options;
    std::vector<CisMessage> m_mailbox;
    std::vector<bool> m_faultFired;
    CisRecorder m_recorder;
    CisState m_state = CisState::Connected;
    bool m_ended = false;
    CisResult m_result;
    std::string m_userId;      // as typed at "User ID: "
    std::string m_userOptions; // what followed ";" there
    uint32_t m_passwordsRefused = 0;
    uint32_t m_uploads = 0;
    uint32_t m_downloadCount = 0;
    uint32_t m_sends = 0;

    // The message uploaded and waiting for SEND, and its dialogue's answers.
    bool m_hasPending = false;
    std::string m_pendingName;
    std::string m_pendingBytes;
    std::vector<std::pair<std::string, std::string>> m_answers;
    std::vector<std::string> m_composed;
    // The download under way: the text mail, or binary messages by mailbox index.
    bool m_binaryDownload = false;
    std::vector<size_t> m_binaries;
    size_t m_nextBinary = 0;
};
