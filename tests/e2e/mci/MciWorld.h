#pragma once
// One MCI Mail run on the host: a folder with the session parameters, the outgoing and incoming
// folders, the simulator's mailbox and record, and the real corvid binary started headless with
// the simulator behind COM1.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folder/MessageHeader.h"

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

// A message the simulator recorded: its envelope lines, attachments (name -> bytes) and text.
struct RecordedMessage {
    std::vector<std::string> envelope;
    std::map<std::string, std::string> attachments;
    std::vector<std::string> text;
};

class MciWorld {
  public:
    // Writes TLINFO.DAT with user ANN, password SECRET, packet MAIL and the given extra
    // corvid-tlinfo options.
    explicit MciWorld(const std::vector<std::string>& parameterOptions = {});
    ~MciWorld();
    MciWorld(const MciWorld&) = delete;
    MciWorld& operator=(const MciWorld&) = delete;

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

    // Runs corvid MCI against corvid-sim mci with the simulator options given after the
    // mailbox, record, user and password ones.
    RunResult Run(const std::vector<std::string>& simulatorOptions = {});

    // The incoming or outgoing folder read back; empty when the file does not exist.
    std::vector<StoredMessage> ReadFolder(const std::filesystem::path& folder) const;
    // MSGnnnn.TXT files of the simulator's record, in order.
    std::vector<RecordedMessage> ReadRecord() const;

  private:
    std::filesystem::path m_root;
    std::string m_lineVariable = "CORVID_COM1";
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// Bytes that need escaping mixed with plain ones, the same for the same seed.
std::string BinaryBytes(std::size_t size, unsigned seed);
