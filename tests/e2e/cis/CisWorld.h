#pragma once
// One CompuServe run on the host: a folder with the session parameters, the outgoing and
// incoming folders, the simulator's mailbox and record, and the real corvid binary started
// headless with corvid-sim cis behind COM1.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folder/MessageHeader.h"

namespace cise2e {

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

// A message or file the simulator accepted: its "KEY: value" lines and the uploaded bytes.
struct SentRecord {
    std::map<std::string, std::string> fields;
    std::string body;
};

class CisWorld {
  public:
    // Writes TLINFO.DAT with user 70000,1, password SECRET, packet MAIL and the given extra
    // corvid-tlinfo options.
    explicit CisWorld(const std::vector<std::string>& parameterOptions = {});
    ~CisWorld();
    CisWorld(const CisWorld&) = delete;
    CisWorld& operator=(const CisWorld&) = delete;

    std::filesystem::path Path(const std::string& relative) const { return m_root / relative; }
    std::filesystem::path OutFolder() const { return Path("mail/MAIL.OUT"); }
    std::filesystem::path InFolder() const { return Path("mail/MAIL.IN"); }

    // A message of the outgoing folder from "Ann Lee", through corvid-folder.
    void AddOutgoing(const std::string& to, const std::string& subject,
                     const std::vector<std::string>& lines,
                     const std::vector<std::string>& extraOptions = {});
    // A file of the simulator's mailbox.
    void AddMailbox(const std::string& name, const std::string& content);

    // Runs corvid CIS against corvid-sim cis with the simulator options given after the
    // mailbox, record, user and password ones. The simulator's trace goes to sim.log.
    RunResult Run(const std::vector<std::string>& simulatorOptions = {});
    // The wiring variable the simulator is plugged into (CORVID_COM1 unless changed).
    void SetLineVariable(const std::string& variable) { m_lineVariable = variable; }

    // The incoming or outgoing folder read back; empty when the file does not exist.
    std::vector<StoredMessage> ReadFolder(const std::filesystem::path& folder) const;
    // MSGnnnn.TXT files of the simulator's record, in order.
    std::vector<SentRecord> ReadRecord() const;
    // A file of the record folder ("" when missing).
    std::string RecordFile(const std::string& name) const;
    // The session's log, the simulator's trace and corvid's output, for failure messages.
    std::string Story(const RunResult& run) const;

  private:
    std::filesystem::path m_root;
    std::string m_lineVariable = "CORVID_COM1";
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// Bytes of every value mixed, the same for the same seed.
std::string BinaryBytes(std::size_t size, unsigned seed);

} // namespace cise2e
