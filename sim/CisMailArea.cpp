// The mail area of the CompuServe simulator: the command-mode prompt and its commands, the SEND
// dialogue for an uploaded message, COMPOSE, and the dialogue that sends an uploaded file.
#include "sim/CisService.h"
#include "sim/CisText.h"

#include "platform/clock/Clock.h"
#include "util/Strings.h"

#include <cstdio>
#include <unistd.h>

namespace {

std::string FirstWord(const std::string& text) {
    const std::string trimmed = CisTrimmed(text);
    return trimmed.substr(0, trimmed.find(' '));
}

std::string AfterFirstWord(const std::string& text) {
    const std::string trimmed = CisTrimmed(text);
    const size_t blank = trimmed.find(' ');
    return blank == std::string::npos ? "" : CisTrimmed(trimmed.substr(blank));
}

bool IsYes(const std::string& line) {
    const std::string answer = UpperText(CisTrimmed(line));
    return answer == "Y" || answer == "YES";
}

} // namespace

CisState CisService::OnMail(const std::string& line) {
    const std::string word = UpperText(FirstWord(line));
    if (word.empty()) {
        return CisState::Mail;
    }
    if (word == "SCAN") {
        return Scan();
    }
    if (word == "UPLOAD") {
        return Upload(line);
    }
    if (word == "DOWNLOAD") {
        return Download(line);
    }
    if (word == "DELETE") {
        return DeleteAll(AfterFirstWord(line));
    }
    if (word == "OFF" || word == "BYE") {
        return LogOff();
    }
    if (word == "COMPOSE") {
        m_hasPending = false;
        m_composed.clear();
        Say("\r\nEnter your message; /EXIT when Done.\r\n");
        return CisState::Compose;
    }
    if (word == "SET") {
        Note("option " + UpperText(CisTrimmed(line)));
        return CisState::Mail;
    }
    if (word.rfind("SEND", 0) == 0) {
        Say("\r\n%No message to send\r\n");
        return CisState::Mail;
    }
    Say("\r\n%Unknown command: " + word + "\r\n");
    return CisState::Mail;
}

CisState CisService::Scan() {
    std::vector<const CisMessage*> listed;
    for (size_t index : ListingOrder()) {
        listed.push_back(&m_mailbox[index]);
    }
    size_t texts = 0;
    std::string listing = "\r\n";
    for (size_t i = 0; i < listed.size(); ++i) {
        const auto [first, second] = CisListingLines(static_cast<unsigned>(i + 1), *listed[i]);
        listing += (i > 0 ? "\r\n" : "") + first + "\r\n" + second + "\r\n";
        texts += listed[i]->Binary() ? 0 : 1;
    }
    if (listed.empty()) {
        listing += "No messages\r\n";
    }
    Note("scan " + std::to_string(texts) + " text " + std::to_string(listed.size() - texts) +
         " binary");
    if (!Say(listing)) {
        return CisState::Ended;
    }
    if (Fires(CisFaultKind::DropCarrier, CisPoint::Scan, 1)) {
        m_line.DropNow();
        End(CisOutcome::CarrierDropped, false);
        return CisState::Ended;
    }
    return CisState::Mail;
}

CisState CisService::DeleteAll(const std::string& argument) {
    if (UpperText(argument) != "ALL") {
        Say("\r\n%Only DELETE ALL is possible here\r\n");
        return CisState::Mail;
    }
    std::string files;
    uint32_t count = 0;
    for (CisMessage& message : m_mailbox) {
        if (message.deleted) {
            continue;
        }
        message.deleted = true;
        ++count;
        files += " " + message.file;
        m_recorder.NoteDeleted(message.file);
        if (m_options.consume && !m_options.mailboxDir.empty()) {
            ::unlink((m_options.mailboxDir + "/" + message.file).c_str());
        }
    }
    m_result.deleted += count;
    Note("delete all:" + files);
    Say("\r\n" + std::to_string(count) + (count == 1 ? " message" : " messages") + " deleted\r\n");
    return CisState::Mail;
}

CisState CisService::LogOff() {
    const LocalDateTime now = Clock().Now();
    const CisStamp stamp{now.year, now.month, now.day, now.hour, now.minute};
    Note("off");
    Say("\r\nOff at " + CisTimeText(stamp) + " EDT " + CisDateText(stamp) + "\r\n");
    End(CisOutcome::LoggedOff, true);
    return CisState::Ended;
}

CisState CisService::OnPending(const std::string& line) {
    const std::string command = UpperText(CisTrimmed(line));
    if (command.empty()) {
        return CisState::Pending;
    }
    if (command.rfind("SEND", 0) != 0) {
        // Any other command leaves the message unsent.
        Trace("pending message dropped");
        m_hasPending = false;
        return OnMail(line);
    }
    ++m_sends;
    if (Fires(CisFaultKind::DropCarrier, CisPoint::Send, m_sends)) {
        m_line.DropNow();
        End(CisOutcome::CarrierDropped, false);
        return CisState::Ended;
    }
    if (Fires(CisFaultKind::Percent, CisPoint::Send, m_sends)) {
        Note("send refused");
        Say("\r\n%Message not accepted for delivery\r\n");
        return CisState::Pending;
    }
    if (UpperText(m_pendingBytes.substr(0, 4)) != "TO: ") {
        Note("send refused: no TO: line");
        Say("\r\n%Message has no TO: line\r\n");
        return CisState::Pending;
    }
    m_answers = {{"TYPE", "TEXT"}, {"FILE", m_pendingName}, {"SEND", CisTrimmed(line)}};
    return CisState::Future;
}

CisState CisService::OnFuture(const std::string& line) {
    m_answers.push_back({"FUTURE", line});
    return CisState::YourName;
}

CisState CisService::OnYourName(const std::string& line) {
    m_answers.push_back({"NAME", line});
    return CisState::Attention;
}

CisState CisService::OnAttention(const std::string& line) {
    m_answers.push_back({"ATTENTION", line});
    return CisState::Confirm;
}

CisState CisService::OnConfirm(const std::string& line) {
    if (!IsYes(line)) {
        Say("\r\nMessage not sent\r\n");
        return CisState::Pending;
    }
    std::string stored;
    if (!m_recorder.Record(m_answers, m_pendingBytes, stored)) {
        Say("\r\n%Message could not be stored\r\n");
        return CisState::Pending;
    }
    m_hasPending = false;
    ++m_result.sent;
    Note("sent " + stored);
    Say("\r\nMessage Sent\r\n");
    return CisState::Mail;
}

CisState CisService::OnCompose(const std::string& line) {
    if (UpperText(CisTrimmed(line)) != "/EXIT") {
        m_composed.push_back(line);
        return CisState::Compose;
    }
    if (m_composed.empty()) {
        Say("\r\nNo text; nothing to send\r\n");
        return CisState::Mail;
    }
    m_pendingBytes.clear();
    for (const std::string& text : m_composed) {
        m_pendingBytes += text + "\r\n";
    }
    m_pendingName = "(composed)";
    m_hasPending = true;
    return CisState::Pending;
}

CisState CisService::OnFileAddress(const std::string& line) {
    m_answers.push_back({"ADDRESS", line});
    return CisState::FileSubject;
}

CisState CisService::OnFileSubject(const std::string& line) {
    m_answers.push_back({"SUBJECT", line});
    return CisState::FileConfirm;
}

CisState CisService::OnFileConfirm(const std::string& line) {
    if (!IsYes(line)) {
        Say("\r\nFile not sent\r\n");
        return CisState::Mail;
    }
    std::string stored;
    if (!m_recorder.Record(m_answers, m_pendingBytes, stored)) {
        Say("\r\n%File could not be stored\r\n");
        return CisState::Mail;
    }
    ++m_result.sent;
    Note("sent " + stored);
    Say("\r\nMessage Sent\r\n");
    return CisState::Mail;
}
