#pragma once
// One CompuServe run on the host: a folder with the session parameters, the outgoing and
// incoming folders, the simulator's mailbox and record, and the real corvid binary started
// headless with corvid-sim cis behind COM1.
#include <map>
#include <string>
#include <vector>

#include "tests/support/ServiceWorld.h"

namespace cise2e {

using ::BinaryBytes;
using ::ReadFile;
using ::RunResult;
using ::StoredMessage;
using ::WriteFile;

// A message or file the simulator accepted: its "KEY: value" lines and the uploaded bytes.
struct SentRecord {
    std::map<std::string, std::string> fields;
    std::string body;
};

class CisWorld : public ServiceWorld {
  public:
    // Writes TLINFO.DAT with user 70000,1, password SECRET, packet MAIL and the given extra
    // corvid-tlinfo options. Outgoing messages are from "Ann Lee".
    explicit CisWorld(const std::vector<std::string>& parameterOptions = {});

    // Runs corvid CIS against corvid-sim cis with the simulator options given after the
    // mailbox, record, user and password ones. The simulator's trace goes to sim.log.
    RunResult Run(const std::vector<std::string>& simulatorOptions = {});

    // MSGnnnn.TXT files of the simulator's record, in order.
    std::vector<SentRecord> ReadRecord() const;
    // A file of the record folder ("" when missing).
    std::string RecordFile(const std::string& name) const;
    // The session's log, the simulator's trace and corvid's output, for failure messages.
    std::string Story(const RunResult& run) const;
};

} // namespace cise2e
