/*
 * Keeps the password out of files others can read, and fetches it. SecretFilesArePrivate checks
 * the mode of the file that holds it (the profile for an inline password, or password_file) and
 * starts no command, so it can come before anything is run. ReadPassword then takes the password
 * from the profile, the file or a command's output, keeps only its first line and refuses an empty
 * one.
 */
#include "tools/call/Secrets.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

namespace {

// Group and others may neither read nor write a file that holds a secret.
constexpr mode_t OpenToOthers = S_IRWXG | S_IRWXO;

// Any group or other bit fails, execute too: 0600 passes, while 0640 fails and the message names
// 0640. stat follows a link to the file it points at.
bool Private(const std::string& path, const char* what, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = path + ": cannot be read (" + what + ")";
        return false;
    }
    if ((info.st_mode & OpenToOthers) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        error = path + ": holds the password (" + what + ") but its mode " + mode +
                " lets others at it; chmod 600 " + path;
        return false;
    }
    return true;
}

// "secret\r\nmore" gives "secret"; text with no newline is kept whole.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace

bool SecretFilesArePrivate(const CallProfile& profile, std::string& error) {
    switch (profile.passwordSource) {
    case PasswordSource::Inline:
        return Private(profile.file, "password", error);
    case PasswordSource::File:
        return Private(profile.passwordFile, "password_file", error);
    case PasswordSource::Command:
    case PasswordSource::None:
        return true;
    }
    return true;
}

bool ReadPassword(const CallProfile& profile, std::string& password, std::string& error) {
    password.clear();
    switch (profile.passwordSource) {
    case PasswordSource::None:
        error = profile.file + ": no password";
        return false;
    case PasswordSource::Inline:
        password = profile.password;
        break;
    case PasswordSource::File: {
        std::ifstream in(profile.passwordFile, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened leaves the stream failed, which ends the read here.
        if (!in && !in.eof()) {
            error = profile.passwordFile + ": cannot be read (password_file)";
            return false;
        }
        password = FirstLine(text);
        break;
    }
    case PasswordSource::Command: {
        // The command's standard error stays the user's, so that a prompt or a failure shows.
        FILE* pipe = popen(profile.passwordCommand.c_str(), "r");
        if (pipe == nullptr) {
            error = "password_command could not be started";
            return false;
        }
        std::string text;
        char buffer[256];
        std::size_t got = 0;
        // All the output is read to its end before pclose, which waits for the command.
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, got);
        }
        const int status = pclose(pipe);
        // Only a normal exit with status 0 counts: a command killed by a signal fails whatever it
        // printed.
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            error = "password_command failed (" + profile.passwordCommand + ")";
            return false;
        }
        password = FirstLine(text);
        break;
    }
    }
    // An empty file, or a blank first line, also ends here.
    if (password.empty()) {
        error = profile.file + ": the password is empty";
        return false;
    }
    return true;
}
