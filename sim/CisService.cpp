#include "sim/CisService.h"
#include "sim/CisText.h"
#include "util/Strings.h"

namespace {

constexpr size_t MaxLine = 255;
constexpr int CtrlC = 3;

// The mail menu and the two settings menus the script walks through to reach command mode.
const char MainMenuText[] = "\r\nCompuServe Mail Main Menu\r\n\r\n"
                            " 1 READ mail\r\n"
                            " 2 COMPOSE a new message\r\n"
                            " 3 UPLOAD a message\r\n"
                            " 4 USE a file from your personal area\r\n"
                            " 5 ADDRESS book\r\n"
                            " 6 SET options\r\n";
const char SetMenuText[] = "\r\nSettings\r\n\r\n"
                           " 1 Terminal settings\r\n"
                           " 2 Mail settings\r\n";
const char MailSettingsText[] = "\r\nMail settings\r\n\r\n"
                                " 1 Message format\r\n"
                                " 2 Paging\r\n"
                                " 3 Command mode\r\n";

} // namespace

const char* CisOutcomeName(CisOutcome outcome) {
    switch (outcome) {
    case CisOutcome::LoggedOff:
        return "logged off";
    case CisOutcome::LogInFailed:
        return "log-in failed";
    case CisOutcome::LineClosed:
        return "line closed by the caller";
    case CisOutcome::IdleTimeout:
        return "caller idle";
    case CisOutcome::CarrierDropped:
        return "carrier dropped on request";
    }
    return "?";
}

const std::vector<CisService::StateRow>& CisService::States() {
    using S = CisState;
    using C = CisService;
    // In the order of the enumeration.
    static const std::vector<StateRow> rows = {
        {S::Connected, "connected", "", &C::OnConnected},
        {S::HostName, "host-name", "Host Name: ", &C::OnHostName},
        {S::UserId, "user-id", "User ID: ", &C::OnUserId},
        {S::Password, "password", "Password: ", &C::OnPassword},
        {S::Notice, "notice", "There is a new notice. Read it now (Y or N)!", &C::OnNotice},
        {S::MainMenu, "main-menu", "Enter choice !", &C::OnMainMenu},
        {S::SetMenu, "set-menu", "Enter choice !", &C::OnSetMenu},
        {S::MailSettings, "mail-settings", "Enter choice !", &C::OnMailSettings},
        {S::Options, "options", "Enter SET command, or <CR> when done !", &C::OnOptions},
        {S::Permanent, "permanent", "Keep these settings for later sessions (Y or N)!",
         &C::OnPermanent},
        {S::Mail, "mail", "Mail!", &C::OnMail},
        {S::Pending, "pending", "Send!", &C::OnPending},
        {S::Future, "future", "Send now rather than at a time in the future? ", &C::OnFuture},
        {S::YourName, "your-name", "Your name: ", &C::OnYourName},
        {S::Attention, "attention", "Attention: ", &C::OnAttention},
        {S::Confirm, "confirm", "Send this message (Y or N)!", &C::OnConfirm},
        {S::Compose, "compose", "", &C::OnCompose},
        {S::DownloadName, "download-name", "Name of file on your computer: ",
         &C::OnDownloadName},
        {S::FileAddress, "file-address", "Send to (Name or User ID): ", &C::OnFileAddress},
        {S::FileSubject, "file-subject", "Subject: ", &C::OnFileSubject},
        {S::FileConfirm, "file-confirm", "Send this file (Y or N)!", &C::OnFileConfirm},
        {S::Ended, "ended", "", nullptr},
    };
    return rows;
}

const char* CisStateName(CisState state) {
    const auto& rows = CisService::States();
    const size_t index = static_cast<size_t>(state);
    return index < rows.size() ? rows[index].name : "?";
}

CisService::CisService(ByteChannel& channel, CisOptions options, std::vector<CisMessage> mailbox,
                       std::function<void()> hangUp)
    : m_line(channel, std::move(hangUp)), m_options(std::move(options)),
      m_mailbox(std::move(mailbox)), m_faultFired(m_options.faults.size(), false),
      m_recorder(m_options.recordDir) {}

const CisService::StateRow& CisService::Row(CisState state) const {
    return States()[static_cast<size_t>(state)];
}

void CisService::Trace(const std::string& text) const {
    if (m_options.trace) {
        m_options.trace(text);
    }
}

void CisService::Note(const std::string& event) {
    Trace("event: " + event);
    m_recorder.NoteEvent(event);
}

bool CisService::Fires(CisFaultKind kind, CisPoint point, uint32_t nth) {
    for (size_t i = 0; i < m_options.faults.size(); ++i) {
        const CisFault& fault = m_options.faults[i];
        const bool pointMatters = kind == CisFaultKind::DropCarrier;
        if (!m_faultFired[i] && fault.kind == kind && (!pointMatters || fault.point == point) &&
            fault.nth == nth) {
            m_faultFired[i] = true;
            Trace("fault fires");
            return true;
        }
    }
    return false;
}

void CisService::End(CisOutcome outcome, bool hangUp) {
    if (m_ended) {
        return;
    }
    m_ended = true;
    m_result.outcome = outcome;
    Trace(std::string("end: ") + CisOutcomeName(outcome));
    if (hangUp) {
        m_line.HangUp();
    }
}

bool CisService::Say(const std::string& text) {
    if (m_ended || text.empty()) {
        return !m_ended;
    }
    if (!m_line.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        End(m_line.Dropped() ? CisOutcome::CarrierDropped : CisOutcome::LineClosed, false);
        return false;
    }
    return true;
}

bool CisService::WaitForAttention() {
    for (;;) {
        const int c = m_line.ReadByte(m_options.idleMs);
        if (c < 0) {
            End(c == ChannelClosed ? CisOutcome::LineClosed : CisOutcome::IdleTimeout,
                c != ChannelClosed);
            return false;
        }
        if (c == CtrlC || c == '\r') {
            return true;
        }
    }
}

bool CisService::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        const int c = m_line.ReadByte(m_options.idleMs);
        if (c < 0) {
            End(c == ChannelClosed ? CisOutcome::LineClosed : CisOutcome::IdleTimeout,
                c != ChannelClosed);
            return false;
        }
        if (c == '\r') {
            if (m_options.echo && m_state != CisState::Password) {
                Say(line + "\r");
            }
            return true;
        }
        if (c == 0x10) {
            // A stray acknowledgement after a transfer is read past with its digit.
            m_line.ReadByte(m_options.idleMs);
        } else if (c == 8 || c == 0x7F) {
            if (!line.empty()) {
                line.pop_back();
            }
        } else if (c >= 0x20 && line.size() < MaxLine) {
            line.push_back(static_cast<char>(c));
        }
    }
}

CisResult CisService::Run() {
    while (!m_ended) {
        const StateRow& row = Row(m_state);
        std::string line;
        if (m_state == CisState::Connected ? !WaitForAttention() : !ReadLine(line)) {
            break;
        }
        // The password is not traced.
        if (m_state != CisState::Connected && m_state != CisState::Password) {
            Trace(std::string(row.name) + " < " + line);
        }
        const CisState next = (this->*row.handler)(line);
        if (next != m_state) {
            Trace(std::string("state: ") + row.name + " -> " + CisStateName(next));
        }
        m_state = next;
        if (m_ended || next == CisState::Ended) {
            break;
        }
        const std::string prompt = Row(next).prompt;
        if (!prompt.empty()) {
            Say("\r\n" + prompt);
        }
    }
    return m_result;
}

CisState CisService::OnConnected(const std::string&) {
    return m_options.greeting == CisGreeting::HostName ? CisState::HostName : CisState::UserId;
}

CisState CisService::OnHostName(const std::string& line) {
    const std::string host = UpperText(CisTrimmed(line));
    if (host.empty()) {
        return CisState::HostName;
    }
    if (host != "CIS") {
        Say("\r\nHost is unavailable\r\n");
        return CisState::HostName;
    }
    return CisState::UserId;
}

CisState CisService::OnUserId(const std::string& line) {
    const std::string id = CisTrimmed(line.substr(0, line.find(';')));
    if (id.empty()) {
        return CisState::UserId;
    }
    m_userId = id;
    const size_t semicolon = line.find(';');
    m_userOptions = semicolon == std::string::npos ? "" : line.substr(semicolon + 1);
    return CisState::Password;
}

CisState CisService::OnPassword(const std::string& line) {
    // A wrong-password fault refuses every password.
    bool wrong = false;
    for (const CisFault& fault : m_options.faults) {
        wrong = wrong || fault.kind == CisFaultKind::WrongPassword;
    }
    if (wrong || m_userId != m_options.user || line != m_options.password) {
        ++m_passwordsRefused;
        Note("log-in refused " + m_userId);
        Say("\r\nINVALID ENTRY\r\n");
        if (m_passwordsRefused >= m_options.logInTries) {
            Say("\r\nToo many attempts; disconnecting\r\n");
            End(CisOutcome::LogInFailed, true);
            return CisState::Ended;
        }
        return CisState::Password;
    }
    Note("log-in " + m_userId + (m_userOptions.empty() ? "" : ";" + m_userOptions));
    if (Fires(CisFaultKind::DropCarrier, CisPoint::LogIn, 1)) {
        m_line.DropNow();
        End(CisOutcome::CarrierDropped, false);
        return CisState::Ended;
    }
    Say("\r\nCompuServe Mail\r\n");
    return m_options.notice ? CisState::Notice : AfterLogIn();
}

CisState CisService::AfterLogIn() {
    if (m_options.menu) {
        Say(MainMenuText);
        return CisState::MainMenu;
    }
    return CisState::Mail;
}

CisState CisService::OnNotice(const std::string& line) {
    if (UpperText(CisTrimmed(line)) == "Y") {
        Say("\r\nThe service will be closed for maintenance on Sunday morning.\r\n");
    }
    return AfterLogIn();
}

// Each menu on the way to command mode takes one choice; anything else leaves it where it is.
CisState CisService::OnMenuChoice(const std::string& line, const char* choice, const char* answer,
                                  CisState next, CisState stay) {
    const std::string chosen = CisTrimmed(line);
    Note("menu " + chosen);
    if (chosen == choice) {
        Say(answer);
        return next;
    }
    Say("\r\nThat choice is not available\r\n");
    return stay;
}

CisState CisService::OnMainMenu(const std::string& line) {
    return OnMenuChoice(line, "6", SetMenuText, CisState::SetMenu, CisState::MainMenu);
}

CisState CisService::OnSetMenu(const std::string& line) {
    return OnMenuChoice(line, "2", MailSettingsText, CisState::MailSettings, CisState::SetMenu);
}

CisState CisService::OnMailSettings(const std::string& line) {
    return OnMenuChoice(line, "3", "\r\nMail will use COMMAND mode\r\n", CisState::Options,
                        CisState::MailSettings);
}

CisState CisService::OnOptions(const std::string& line) {
    const std::string command = UpperText(CisTrimmed(line));
    if (command.empty()) {
        return CisState::Permanent;
    }
    if (command.rfind("SET ", 0) == 0) {
        Note("option " + command);
        return CisState::Options;
    }
    Say("\r\n%Unknown setting\r\n");
    return CisState::Options;
}

CisState CisService::OnPermanent(const std::string& line) {
    Note("keep settings " + UpperText(CisTrimmed(line)));
    Say("\r\nSettings changed\r\n");
    return CisState::Mail;
}
