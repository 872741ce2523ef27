/*
 * Builds a run's session files by running corvid-tlinfo with the profile's session options, then
 * puts the password into TLINFO.DAT itself. PackageProgram finds the helper beside the running
 * program, and RunProgram runs it with standard output and standard error merged into one captured
 * string. WriteSessionFiles turns the helper's first output line into a message that names the
 * profile's key. SetSessionPassword has to come after WriteSessionFiles: it reads back the
 * TLINFO.DAT the helper wrote, decodes it, sets Password and writes the encoded bytes over the
 * same file.
 */
#include "tools/call/SessionFiles.h"

#include "tools/call/CallSignals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>

std::string PackageProgram(const std::string& name) {
    char self[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from the returned length and one
    // byte is kept spare; on failure the bare name is returned, and execvp then searches PATH for
    // it.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string directory(self, static_cast<std::size_t>(length));
        // The trailing slash is kept: "/opt/corvid/bin/corvid-call" gives "/opt/corvid/bin/", to
        // which the program's name is appended.
        directory = directory.substr(0, directory.rfind('/') + 1);
        if (access((directory + name).c_str(), X_OK) == 0) {
            return directory + name;
        }
    }
    return name;
}

int RunProgram(const std::vector<std::string>& argv, std::string& output) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (child == 0) {
        // Both streams go into the one pipe, so the caller gets the helper's error text in output.
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        // On success execvp does not return; if it fails, _exit(127) ends the child without
        // running the parent's exit handlers or flushing its copied stdio buffers, and the parent
        // sees status 127.
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    // The child's pid is given to SetRunningChild while it runs and replaced by 0 once it has been
    // reaped.
    SetRunningChild(child);
    output.clear();
    char buffer[512];
    for (;;) {
        // Reads until end of file, which comes once every holder of the pipe's write end has
        // closed it; EINTR retries, and any other read error stops with what was captured so far.
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    // waitpid is retried on EINTR so the child is always reaped before its status is read.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    SetRunningChild(0);
    // A child ended by a signal yields -1, the same value as a pipe or fork failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> TlinfoArguments(const CallProfile& profile, const std::string& directory) {
    // "create DIR --cnf" comes first, then one option=value argument per entry of sessionOptions,
    // in that container's order.
    std::vector<std::string> argv = {"create", directory, "--cnf"};
    for (const auto& [option, value] : profile.sessionOptions) {
        argv.push_back(option + "=" + value);
    }
    return argv;
}

bool WriteSessionFiles(const CallProfile& profile, const std::string& directory,
                       std::string& error) {
    std::vector<std::string> argv = {PackageProgram("corvid-tlinfo")};
    for (const std::string& a : TlinfoArguments(profile, directory)) {
        argv.push_back(a);
    }
    std::string output;
    const int status = RunProgram(argv, output);
    if (status == 0) {
        return true;
    }
    // "corvid-tlinfo: --baud: expected ..." names the option: the profile's key is said instead.
    std::string said = output.substr(0, output.find('\n'));
    const std::string prefix = "corvid-tlinfo: ";
    if (said.rfind(prefix, 0) == 0) {
        said = said.substr(prefix.size());
    }
    // The option is the text before the first ':': for "--baud: expected ..." it is "--baud", and
    // the rest, ": expected ...", is appended to the place PlaceOfOption gives.
    const std::string option = said.substr(0, said.find(':'));
    const std::string place = PlaceOfOption(profile, option);
    if (!place.empty()) {
        error = place + said.substr(option.size());
    } else {
        // When no profile key matches, the line is prefixed with the profile's file name instead;
        // empty output, such as from a helper that could not be executed, becomes "corvid-tlinfo
        // could not be run".
        error = profile.file + ": " + (said.empty() ? "corvid-tlinfo could not be run" : said);
    }
    return false;
}

bool SetSessionPassword(const std::string& directory, const std::string& password,
                        HostInfoRecord& record, std::string& error) {
    // The length is checked before the file is touched, so a password that is too long leaves
    // TLINFO.DAT as the helper wrote it.
    if (password.size() > PasswordCapacity) {
        error = "the password is longer than the " + std::to_string(PasswordCapacity) +
                " characters a session takes";
        return false;
    }
    const std::string path = directory + "/TLINFO.DAT";
    HostInfoBytes bytes{};
    {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A missing or short file fails here, because fewer bytes than one whole record arrive.
        if (static_cast<std::size_t>(in.gcount()) != bytes.size()) {
            error = path + ": cannot be read back";
            return false;
        }
    }
    record = DecodeHostInfo(bytes);
    record.Password = password;
    bytes = EncodeHostInfo(record);
    // The mode is narrowed before the password is written; open has no O_CREAT, so it relies on
    // the file just read back.
    chmod(path.c_str(), 0600);
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool written =
        fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // close is checked on its own so that a write error reported only at close is not lost; both
    // failures give the same message.
    if (fd >= 0 && close(fd) != 0) {
        error = path + ": cannot be written";
        return false;
    }
    if (!written) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}
