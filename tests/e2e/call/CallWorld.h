#pragma once
// One user's corvid-call on the host: a home folder with the XDG folders in it, a profile, the
// mail folders, a Maildir, and the service behind corvid-sim modem on a pseudo-terminal (or
// behind a Unix socket), all removed with the object.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

class CallWorld {
  public:
    CallWorld();

    std::filesystem::path Path(const std::string& relative) const { return m_scratch / relative; }
    // The profile file; written with mode.
    std::filesystem::path Profile() const { return Path("home/.config/corvid/run.toml"); }
    void WriteProfile(const std::string& text, std::filesystem::perms mode);
    // The profile of a whole run on the modem's line, for the service ("mci" or "cis").
    std::string ModemProfile(const std::string& service, int retries) const;
    // A message in the outgoing folder and one waiting at the service.
    void AddMail(const std::string& service);

    // corvid-sim modem on pty:Path("modem") in front of "SERVICE OPTIONS"; false when its
    // device did not appear.
    bool StartModem(const std::string& service, const std::vector<std::string>& modemOptions,
                    const std::string& serviceOptions = "");

    // corvid-call with the arguments, its folders in the home folder; a limit of minutes.
    ChildRun Call(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& extra = {}) const;
    // The environment corvid-call runs in here.
    std::map<std::string, std::string> Environment() const;

    // Files in the Maildir's new/ and cur/.
    int Delivered() const;
    // Private directories of runs left in the runtime folder.
    std::vector<std::string> PrivateDirsLeft() const;
    std::string ModemLog() const;
    // The link to the modem's device. Named after the scratch folder: a lock file takes a
    // link's last part as a device name, and worlds run side by side.
    std::filesystem::path ModemLink() const {
        return Path("modem-" + m_scratch.Path().filename().string());
    }

  private:
    ScratchFolder m_scratch;
    std::unique_ptr<RunningChild> m_modem;
};

// The user id and password the simulators are started with.
std::string CallUserOf(const std::string& service);
constexpr const char* CallPassword = "SECRET";
