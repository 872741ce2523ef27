/*
 * Builds a scratch world for corvid-call tests and drives the programs in it. The constructor lays
 * out the home, XDG and runtime folders, the service's mailbox "box" and record "rec", a chat
 * script and a private password file. A test then writes a profile, usually from ModemProfile, may
 * seed mail with AddMail, and starts the simulated modem before Call. Call runs corvid-call with
 * Environment, so every XDG folder points into the scratch. Delivered and PrivateDirsLeft read
 * back the results. The modem child stays in m_modem until it is replaced or the world goes away.
 */
#include "tests/e2e/call/CallWorld.h"

#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Creates the parent folders first, so any path under the scratch can be written. Binary mode
// writes the text byte for byte.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Counts regular files only. The error-code overload makes a missing folder count 0 instead of
// throwing, so a Maildir not yet made means no deliveries.
int FilesIn(const fs::path& directory) {
    std::error_code error;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

} // namespace

// Only "cis" gets the CompuServe-style id. Every other service name gets "ANN".
std::string CallUserOf(const std::string& service) {
    return service == "cis" ? "70000,1" : "ANN";
}

CallWorld::CallWorld() {
    for (const char* folder : {"home/.config/corvid", "home/.local/share", "run", "box", "rec"}) {
        fs::create_directories(Path(folder));
    }
    // Leaves the runtime folder owner-only (0700), which is the mode an XDG runtime directory has.
    fs::permissions(Path("run"), fs::perms::owner_all);
    // The script aborts on BUSY or NO CARRIER, waits at most 10 s for each expected reply, sends
    // ATZ, dials after OK, and ends on CONNECT.
    Write(Path("home/.config/corvid/run.chat"), "ABORT BUSY\nABORT 'NO CARRIER'\nTIMEOUT 10\n"
                                                "'' ATZ\nOK ATDT5550199\nCONNECT ''\n");
    // The password plus a newline, kept at 0600. The profile tests change this mode per row.
    Write(Path("home/.config/corvid/password"), std::string(CallPassword) + "\n");
    fs::permissions(Path("home/.config/corvid/password"),
                    fs::perms::owner_read | fs::perms::owner_write);
}

void CallWorld::WriteProfile(const std::string& text, fs::perms mode) {
    Write(Profile(), text);
    fs::permissions(Profile(), mode);
}

// For example, ModemProfile("cis", 1) gives service "cis", user_id "70000,1" and retries = 1. The
// retry_wait of 0 means retries follow each other without pause.
std::string CallWorld::ModemProfile(const std::string& service, int retries) const {
    return "service = \"" + service +
           "\"\n"
           "line = \"" +
           ModemLink().string() +
           "\"\n"
           "connect = \"/usr/sbin/chat -f " +
           Path("home/.config/corvid/run.chat").string() +
           "\"\n"
           "retries = " +
           std::to_string(retries) +
           "\n"
           "retry_wait = 0\n"
           "user_id = \"" +
           CallUserOf(service) +
           "\"\n"
           "password_file = \"~/.config/corvid/password\"\n"
           "log = \"~/corvid.log\"\n"
           "deliver = \"maildir:~/Maildir\"\n";
}

// The outgoing message goes into MAIL.OUT through corvid-folder, with the body "The figures.\r\n"
// fed to it. The waiting message is box/a.msg, written in the header form of the chosen service.
void CallWorld::AddMail(const std::string& service) {
    const fs::path folder = Path("home/.local/share/corvid/run");
    fs::create_directories(folder);
    std::vector<std::string> argv = {BuildFolderProgram("corvid-folder").string(), "add",
                                     (folder / "MAIL.OUT").string(), "--subject", "Figures"};
    if (service == "cis") {
        argv.insert(argv.end(),
                    {"--bbs", "CIS", "--to", "Sales Desk [70000,123]", "--from", "Ann Lee"});
        Write(Path("box/a.msg"), "FROM: Joe Bloggs\nID: 70001,1\nSUBJECT: Welcome\n\nHello.\n");
    } else {
        argv.insert(argv.end(), {"--bbs", "MCIMAIL", "--to", "Ann Lee [111-2222]"});
        Write(Path("box/a.msg"), "TO: *Ann Lee / MCI ID: 111-2222\nFROM: Joe Bloggs / MCI ID: "
                                 "987-6543\nSUBJECT: Welcome\n\nHello.\n");
    }
    ChildSetup setup;
    setup.workingDir = Path("");
    fs::create_directories(Path("added"));
    RunChild(argv, setup, Path("added"), "The figures.\r\n", 1min);
}

bool CallWorld::StartModem(const std::string& service, const std::vector<std::string>& options,
                           const std::string& serviceOptions) {
    // The command line after --then starts the service. For "mci" it begins "mci --user ANN
    // --password SECRET --mailbox <scratch>/box --record <scratch>/rec --consume", followed by
    // serviceOptions.
    std::string then = service + " --user " + CallUserOf(service) + " --password " + CallPassword +
                       " --mailbox " + Path("box").string() + " --record " + Path("rec").string() +
                       " --consume " + serviceOptions;
    std::vector<std::string> argv = {BuildFolderProgram("corvid-sim").string(),
                                     "modem",
                                     "--line",
                                     "pty:" + ModemLink().string(),
                                     "--trace",
                                     "--then",
                                     then};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildSetup setup;
    setup.workingDir = Path("");
    m_modem = std::make_unique<RunningChild>(argv, setup);
    // Polls up to 100 times at 50 ms, about 5 s in all, for the pseudo-terminal link to appear.
    for (int i = 0; i < 100 && !fs::exists(ModemLink()); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    return fs::exists(ModemLink());
}

std::map<std::string, std::string> CallWorld::Environment() const {
    return {{"HOME", Path("home").string()},
            {"XDG_CONFIG_HOME", Path("home/.config").string()},
            {"XDG_DATA_HOME", Path("home/.local/share").string()},
            {"XDG_RUNTIME_DIR", Path("run").string()}};
}

// Entries in extra override or add to the world's environment. The run gets a limit of five
// minutes.
ChildRun CallWorld::Call(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& extra) const {
    std::vector<std::string> argv = {BuildFolderProgram("corvid-call").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildSetup setup;
    setup.workingDir = Path("");
    setup.env = Environment();
    for (const auto& [name, value] : extra) {
        setup.env[name] = value;
    }
    RunningChild call(argv, setup);
    return call.Wait(5min);
}

int CallWorld::Delivered() const {
    return FilesIn(Path("home/Maildir/new")) + FilesIn(Path("home/Maildir/cur"));
}

// Every entry in the runtime folder counts, file or directory. A missing folder gives an empty
// list.
std::vector<std::string> CallWorld::PrivateDirsLeft() const {
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Path("run"), error)) {
        left.push_back(entry.path().filename().string());
    }
    return left;
}

// Empty when no modem has been started.
std::string CallWorld::ModemLog() const {
    return m_modem ? m_modem->Err() : "";
}
