#include "tools/call/CallRun.h"

#include "tools/call/CallLine.h"
#include "tools/call/CallSignals.h"
#include "tools/call/CallStatus.h"
#include "tools/call/PrivateDir.h"
#include "tools/call/Secrets.h"
#include "tools/call/SessionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "corvid-call: %s\n", text.c_str());
}

long ProfileSpeed(const CallProfile& profile) {
    long speed = 19200; // corvid-tlinfo's default
    for (const auto& [option, value] : profile.sessionOptions) {
        if (option == "--baud") {
            speed = std::strtol(value.c_str(), nullptr, 10);
        }
    }
    return speed;
}

// The wiring variable the session's port reads: a network port type (3, 6) takes
// CORVID_NETn, a UART its COM position by base address, an int 14h port its number.
std::string WiringVariable(const HostInfoRecord& record) {
    if (record.PortType == 3 || record.PortType == 6) {
        return "CORVID_NET" + std::to_string(record.NetPortNumber);
    }
    if (record.PortType == 1) {
        const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
        for (int i = 0; i < 4; ++i) {
            if (record.UartBase == bases[i]) {
                return "CORVID_COM" + std::to_string(i + 1);
            }
        }
        return "CORVID_COM1";
    }
    const int port = record.PortNumber >= 1 && record.PortNumber <= 4 ? record.PortNumber : 1;
    return "CORVID_COM" + std::to_string(port);
}

std::string InFolderPath(const CallProfile& profile) {
    return profile.inDir + "/" + profile.packetId + ".IN";
}

std::vector<std::string> DeliveryArguments(const CallProfile& profile) {
    return {PackageProgram("corvid-folder"),
            "export",
            InFolderPath(profile),
            "--new",
            profile.delivery == DeliveryKind::Maildir ? "--maildir" : "--mbox",
            profile.deliveryPath};
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// How a session ended: corvid's exit status and what it told of the call (CORVID_REPORT_FD).
struct SessionResult {
    int status = CallTryAgain;
    bool loggedIn = false;
    bool cancelled = false;
};

// What corvid wrote on the report pipe by its end. Read without waiting: a program it started
// on the line may still hold the pipe's other end.
void ReadReport(int fd, SessionResult& result) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string report;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    result.loggedIn = report.find("logged-in\n") != std::string::npos;
    result.cancelled = report.find("cancelled\n") != std::string::npos;
}

// corvid in the private directory, the line in the wiring variable; its screen is ours (the
// window when a terminal is there, status lines otherwise).
SessionResult RunCorvid(const CallProfile& profile, const std::string& directory,
                        const std::string& variable, const CallLine& line) {
    const std::string program = PackageProgram("corvid");
    const std::string host = profile.service == "cis" ? "CIS" : "MCI";
    SessionResult result;
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) {
        Say(std::string("cannot start corvid: ") + std::strerror(errno));
        return result;
    }
    const pid_t child = fork();
    if (child < 0) {
        Say(std::string("cannot start corvid: ") + std::strerror(errno));
        close(report[0]);
        close(report[1]);
        return result;
    }
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) {
            _exit(CallCannotCreate);
        }
        const std::string value = line.fd >= 0 ? "fd:" + std::to_string(line.fd) : line.spec;
        setenv(variable.c_str(), value.c_str(), 1);
        const int reportFd = dup(report[1]); // without close-on-exec
        setenv("CORVID_REPORT_FD", std::to_string(reportFd).c_str(), 1);
        // The private directory holds TELVN.CNF: nothing else may be searched first.
        unsetenv("TELVN");
        execlp(program.c_str(), "corvid", host.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "corvid-call: cannot run %s: %s\n", program.c_str(),
                     std::strerror(errno));
        _exit(CallConfig);
    }
    close(report[1]);
    SetRunningChild(child);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    SetRunningChild(0);
    ReadReport(report[0], result);
    close(report[0]);
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
        return result;
    }
    Say("corvid ended by signal " + std::to_string(WTERMSIG(status)));
    result.cancelled = true; // it could tell nothing of how far it got
    return result;
}

// The new messages of the incoming folder into the Maildir or mbox, once each.
int Deliver(const CallProfile& profile) {
    if (profile.delivery == DeliveryKind::None) {
        return CallDone;
    }
    std::error_code error;
    if (!fs::exists(InFolderPath(profile), error)) {
        return CallDone; // nothing has ever arrived (an empty folder is erased)
    }
    std::string output;
    const int status = RunProgram(DeliveryArguments(profile), output);
    if (status == 0) {
        return CallDone;
    }
    Say("delivery failed: " + output.substr(0, output.find('\n')));
    return status == CallCannotCreate ? CallCannotCreate : CallIoError;
}

void MakeFolderDirectories(const CallProfile& profile) {
    for (const std::string& directory : {profile.inDir, profile.outDir}) {
        std::error_code error;
        if (!fs::exists(directory, error)) {
            fs::create_directories(directory, error);
            chmod(directory.c_str(), 0700);
        }
    }
}

void ShowPlan(const CallProfile& profile) {
    const std::string tries = profile.retries > 0
                                  ? " (" + std::to_string(profile.retries) + " more tries, " +
                                        std::to_string(profile.retryWait) + " s apart)"
                                  : "";
    std::printf("profile   %s\n", profile.file.c_str());
    const char* taken = !OpenedHere(profile.line) ? " (opened by corvid)"
                        : profile.line.rfind("/", 0) == 0
                            ? " (locked and opened here, handed to corvid open)"
                            : " (connected here, handed to corvid open)";
    std::printf("line      %s%s\n", profile.line.c_str(), taken);
    std::printf("connect   %s%s\n", profile.connect.empty() ? "(none)" : profile.connect.c_str(),
                profile.connect.empty() ? "" : (" on the line" + tries).c_str());
    std::vector<std::string> tlinfo = {"corvid-tlinfo"};
    for (const std::string& a : TlinfoArguments(profile, "PRIVATE")) {
        tlinfo.push_back(a);
    }
    std::printf("session   %s\n", Joined(tlinfo).c_str());
    const char* source = profile.passwordSource == PasswordSource::Command ? "password_command"
                         : profile.passwordSource == PasswordSource::File  ? "password_file"
                                                                           : "the profile";
    std::printf("password  from %s, written into PRIVATE/TLINFO.DAT only\n", source);
    std::printf("run       corvid %s in PRIVATE (mode 0700, erased afterwards)\n",
                profile.service == "cis" ? "CIS" : "MCI");
    std::printf("hang up   %s\n", profile.hangup.empty() ? "DTR dropped" : profile.hangup.c_str());
    if (profile.delivery == DeliveryKind::None) {
        std::printf("deliver   (none)\n");
    } else {
        std::printf("deliver   %s\n", Joined(DeliveryArguments(profile)).c_str());
    }
}

// Takes the line and makes the call, trying again after a busy line or a failed connect while
// triesLeft (the tries after the first) lasts; each try again takes one.
int Dial(const CallProfile& profile, CallLine& line, int& triesLeft) {
    const long speed = ProfileSpeed(profile);
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            --triesLeft;
            WaitUnlessStopped(profile.retryWait);
        }
        if (StopRequested()) {
            return CallTryAgain;
        }
        std::string error;
        const LineTake taken = TakeLine(profile.line, speed, line, error);
        if (taken == LineTake::Failed) {
            Say(error);
            return CallConfig;
        }
        if (taken == LineTake::Taken) {
            if (profile.connect.empty()) {
                return CallDone;
            }
            const int connected = RunOnLine(profile.connect, line);
            if (connected == 0 && !StopRequested()) {
                return CallDone;
            }
            error = "connect failed (exit status " + std::to_string(connected) + ")";
            HangUp(line, profile.hangup);
            ReleaseLine(line);
        }
        const bool last = triesLeft <= 0;
        Say(error + (last || StopRequested() ? "" : "; trying again"));
        if (last) {
            return CallTryAgain;
        }
    }
}

} // namespace

int RunCall(const CallProfile& profile, CallMode mode) {
    std::string error;
    if (!SecretFilesArePrivate(profile, error)) {
        Say(error);
        return CallConfig;
    }
    if (!profile.connect.empty() && !OpenedHere(profile.line)) {
        Say(profile.file +
            ": connect: needs a line corvid-call opens (a device path, tcp: or "
            "unix:), not " +
            profile.line);
        return CallConfig;
    }
    std::string directory;
    if (!MakePrivateDir(directory, error)) {
        Say(error);
        return CallCannotCreate;
    }
    struct EraseAtEnd {
        std::string& path;
        ~EraseAtEnd() { ErasePrivateDir(path); }
    } eraseAtEnd{directory};

    // A stop while corvid-tlinfo or the password command runs ends that child too: its failure
    // then says nothing of the profile.
    if (!WriteSessionFiles(profile, directory, error)) {
        Say(StopRequested() ? "stopped before dialling" : error);
        return StopRequested() ? CallTryAgain : CallConfig;
    }
    if (mode == CallMode::DryRun) {
        ShowPlan(profile);
        return CallDone;
    }
    std::string password;
    HostInfoRecord record;
    if (!ReadPassword(profile, password, error) ||
        !SetSessionPassword(directory, password, record, error)) {
        Say(StopRequested() ? "stopped before dialling" : error);
        return StopRequested() ? CallTryAgain : CallConfig;
    }
    password.assign(password.size(), '\0');
    MakeFolderDirectories(profile);

    // A session that could not finish before the log-in (the line lost, no carrier) changed
    // nothing at either end: it is called again, as a busy line is, from the same tries. After
    // the log-in, or cancelled, it is not.
    int session = CallTryAgain;
    for (int triesLeft = profile.retries;;) {
        CallLine line;
        const int dialled = Dial(profile, line, triesLeft);
        if (dialled != CallDone) {
            return dialled;
        }
        const SessionResult result = RunCorvid(profile, directory, WiringVariable(record), line);
        HangUp(line, profile.hangup);
        ReleaseLine(line);
        session = result.status;
        const bool again = session == CallTryAgain && !result.loggedIn && !result.cancelled &&
                           !StopRequested();
        if (!again || triesLeft == 0) {
            break;
        }
        Say("the session ended before the log-in; trying again");
        --triesLeft;
        WaitUnlessStopped(profile.retryWait);
    }
    ErasePrivateDir(directory);
    directory.clear();
    if (StopRequested()) {
        return session == CallDone ? CallTryAgain : session;
    }
    const int delivered = Deliver(profile);
    return session != CallDone ? session : delivered;
}
