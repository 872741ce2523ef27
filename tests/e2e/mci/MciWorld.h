#pragma once
// One MCI Mail run on the host: a folder with the session parameters, the outgoing and incoming
// folders, the simulator's mailbox and record, and the real corvid binary started headless with
// the simulator behind COM1.
#include <map>
#include <string>
#include <vector>

#include "tests/support/ServiceWorld.h"

// A message the simulator recorded: its envelope lines, attachments (name -> bytes) and text.
struct RecordedMessage {
    std::vector<std::string> envelope;
    std::map<std::string, std::string> attachments;
    std::vector<std::string> text;
};

class MciWorld : public ServiceWorld {
  public:
    // Writes TLINFO.DAT with user ANN, password SECRET, packet MAIL and the given extra
    // corvid-tlinfo options.
    explicit MciWorld(const std::vector<std::string>& parameterOptions = {});

    // Runs corvid MCI against corvid-sim mci with the simulator options given after the
    // mailbox, record, user and password ones.
    RunResult Run(const std::vector<std::string>& simulatorOptions = {});

    // MSGnnnn.TXT files of the simulator's record, in order.
    std::vector<RecordedMessage> ReadRecord() const;
};
