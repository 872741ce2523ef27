/*
 * Writes the two starter files of corvid-call --init: a profile whose paths are filled in from the
 * current environment, and a chat script. WriteStarterFiles makes the profile's directory and puts
 * the chat script's and the password file's paths beside the profile. It builds the profile text
 * with StarterProfile and hands each file to WriteNew, which creates it or says why not. The
 * profile is written first; when it cannot be, the chat script is not tried.
 */
#include "tools/call/InitFiles.h"

#include "tools/call/CallStatus.h"
#include "tools/call/Profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A path as one word for the shell that runs password_command.
std::string ShellQuoted(const std::string& text) {
    // Each quote closes the quoting, adds an escaped quote and opens it again: /a/it's becomes
    // '/a/it'\''s', which the shell reads back as one word.
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The paths are written out whole, from the directories this run uses, so that the profile
// agrees with XDG_CONFIG_HOME and XDG_DATA_HOME as they are when it is made.
std::string StarterProfile(const std::string& name, const std::string& chatPath,
                           const std::string& passwordPath, const std::string& dataDir) {
    // The password path goes in twice: shell-quoted inside the password_command string, and as it
    // is in the commented password_file line. Only the name is given; the password file itself is
    // not made here.
    return "# corvid-call profile \"" + name +
           "\" (man corvid-call lists every key).\n"
           "# Run by hand first:   corvid-call --dry-run " +
           name +
           "\n"
           "#                      corvid-call " +
           name +
           "\n"
           "# then unattended:     systemctl --user enable --now corvid-call@" +
           name +
           ".timer\n"
           "\n"
           "service = \"cis\"                 # \"cis\" (CompuServe) or \"mci\" (MCI Mail)\n"
           "line = \"/dev/ttyUSB0\"           # the modem; or tcp:HOST:PORT, unix:PATH\n"
           "speed = 19200\n"
           "# Dials with standard input and output on the line, as pppd runs chat.\n"
           "connect = \"/usr/sbin/chat -v -f " +
           chatPath +
           "\"\n"
           "# hangup = \"...\"                # after the session; by default DTR drops\n"
           "retries = 2                     # more tries: busy, no carrier, lost before log-in\n"
           "retry_wait = 60                 # seconds between tries\n"
           "\n"
           "user_id = \"70000,1\"\n"
           "# The password: the first line a command prints, a file only you can read, or\n"
           "# (with this file chmod 600) the text itself. Never more than one of these.\n"
           "password_command = \"cat " +
           ShellQuoted(passwordPath) +
           "\"\n"
           "# password_file = \"" +
           passwordPath +
           "\"\n"
           "# password = \"SECRET\"\n"
           "\n"
           "packet_id = \"MAIL\"              # the folders are MAIL.IN and MAIL.OUT\n"
           "# in_dir = \"" +
           dataDir +
           "\"   # the default\n"
           "# out_dir = \"" +
           dataDir +
           "\"\n"
           "send = true\n"
           "receive = true\n"
           "log = \"" +
           dataDir +
           ".log\"\n"
           "\n"
           "# New mail, once each, into a Maildir or an mbox file.\n"
           "deliver = \"maildir:~/Maildir/corvid\"\n"
           "\n"
           "# Any other session parameter of corvid-tlinfo, by its option's name with _:\n"
           "# rts_cts = true\n"
           "# date_picture = \"dd.mm.yy\"\n";
}

// TIMEOUT holds for the expects after it, so the modem has 10 seconds for each reply to a command
// and 60 from the dial to CONNECT; any ABORT reply ends chat with a failure.
const char* const StarterChat =
    "# chat script for corvid-call: standard input and output are the modem.\n"
    "ABORT BUSY\n"
    "ABORT 'NO CARRIER'\n"
    "ABORT 'NO DIALTONE'\n"
    "ABORT 'NO ANSWER'\n"
    "ABORT ERROR\n"
    "TIMEOUT 10\n"
    "'' ATZ\n"
    "OK ATE0V1\n"
    "TIMEOUT 60\n"
    "OK ATDT5551234\n"
    "CONNECT ''\n";

bool WriteNew(const std::string& path, const std::string& text, mode_t mode) {
    // O_EXCL makes open fail with EEXIST instead of truncating, so a file the user has edited is
    // never replaced; the mode applies only to a file created here.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        std::fprintf(stderr, "corvid-call: %s: %s\n", path.c_str(),
                     errno == EEXIST ? "already there, left as it is" : std::strerror(errno));
        return false;
    }
    // A single write; anything short of the whole text counts as a failure.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close is checked as well, since an error of the write may show only there.
    if (close(fd) != 0 || !written) {
        std::fprintf(stderr, "corvid-call: %s: cannot be written\n", path.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

} // namespace

int WriteStarterFiles(const std::string& name, const std::string& profilePath) {
    const fs::path profile(profilePath);
    std::error_code error;
    fs::create_directories(profile.parent_path(), error);
    if (error) {
        std::fprintf(stderr, "corvid-call: %s: %s\n", profile.parent_path().c_str(),
                     error.message().c_str());
        return CallCannotCreate;
    }
    // For profilePath /home/u/.config/corvid/work.toml and name work:
    // /home/u/.config/corvid/work.chat, and work.password beside it.
    const std::string chat = (profile.parent_path() / (name + ".chat")).string();
    const std::string password = (profile.parent_path() / (name + ".password")).string();
    // The profile is 0600 because it may come to hold an inline password, which a run refuses in a
    // file others can read; the chat script holds none and is 0644.
    if (!WriteNew(profilePath, StarterProfile(name, chat, password, DefaultDataDir(name)), 0600) ||
        !WriteNew(chat, StarterChat, 0644)) {
        return CallCannotCreate;
    }
    return CallDone;
}
