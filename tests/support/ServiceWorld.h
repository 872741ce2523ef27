#pragma once
// The host side of an end-to-end run of corvid against a service simulator: a fresh folder with
// the session parameters (host/), the mail folders (mail/), the simulator's mailbox (box/) and
// record (rec/), corvid's working folder (work/) and files to attach (files/), removed with the
// object. Each service's world adds how its simulator is started and what its record holds.
#include "folder/MessageHeader.h"
#include "tests/support/FileBytes.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1; // -1: killed or did not exit normally
    std::string out;
    std::string err;
};

// A folder message as read back from a folder file, with its attachment's bytes.
struct StoredMessage {
    MessageHeader header;
    std::vector<std::string> lines;
    std::string attachment; // bytes of the attached file; empty when none
};

// What tells one service's run from the other's.
struct ServiceAccount {
    const char* name;      // corvid's argument: "CIS", "MCI"
    const char* simulator; // corvid-sim's command: "cis", "mci"
    const char* user;      // the user id of the session parameters and the simulator
    const char* bbs;       // the BBS of outgoing messages
    const char* from;      // the sender of outgoing messages; nullptr: none
    const char* logInLine; // corvid's log line once the session begins its log-in
};

class ServiceWorld {
  public:
    // Writes TLINFO.DAT with the account's user, password SECRET, packet MAIL and the given
    // extra corvid-tlinfo options.
    ServiceWorld(const ServiceAccount& account, const std::vector<std::string>& parameterOptions);
    ~ServiceWorld();
    ServiceWorld(const ServiceWorld&) = delete;
    ServiceWorld& operator=(const ServiceWorld&) = delete;

    const ServiceAccount& Account() const { return m_account; }
    std::filesystem::path Path(const std::string& relative) const { return m_root / relative; }
    std::filesystem::path OutFolder() const { return Path("mail/MAIL.OUT"); }
    std::filesystem::path InFolder() const { return Path("mail/MAIL.IN"); }

    // A message of the outgoing folder, through corvid-folder.
    void AddOutgoing(const std::string& to, const std::string& subject,
                     const std::vector<std::string>& lines,
                     const std::vector<std::string>& extraOptions = {});
    // A file of the simulator's mailbox.
    void AddMailbox(const std::string& name, const std::string& content);
    // The wiring variable the simulator is plugged into (CORVID_COM1 unless set; CORVID_NET0
    // for the network port types).
    void SetLineVariable(const std::string& variable) { m_lineVariable = variable; }

    // The incoming or outgoing folder read back; empty when the file does not exist.
    std::vector<StoredMessage> ReadFolder(const std::filesystem::path& folder) const;
    // The MSGnnnn.TXT files of the simulator's record, in order.
    std::vector<std::filesystem::path> RecordFiles() const;

  protected:
    // corvid run against the simulator's shell command, plugged into the line variable. A run
    // not ended at the limit is killed, and so is one that has not begun its log-in within a
    // few seconds (no script runs it).
    RunResult RunCorvid(const std::string& simulator, std::chrono::seconds limit);

  private:
    const ServiceAccount& m_account;
    std::filesystem::path m_root;
    std::string m_lineVariable = "CORVID_COM1";
};

// A program of the build folder, quoted for the shell, as a simulator command starts.
std::string ShellProgram(const std::string& name);
// A word quoted for the shell.
std::string ShellQuote(const std::string& text);

// Bytes of every value mixed (those that need escaping among plain ones), the same for the
// same seed.
std::string BinaryBytes(std::size_t size, unsigned seed);
