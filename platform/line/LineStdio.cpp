#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/line/Line.h"
#include "platform/line/LineFd.h"
#include "platform/line/LineSerial.h"

namespace {

// Standard input and output can be handed to one line only. No reset puts this back: the
// process's own streams have really moved off them.
bool g_standardStreamsTaken = false;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What the program shows and reads moves off the line: to the controlling terminal, or, without
// one, to standard error with nothing to read.
void MoveConsoleOffTheLine(int controllingTerminal) {
    std::fflush(stdout);
    if (controllingTerminal >= 0) {
        dup2(controllingTerminal, STDIN_FILENO);
        dup2(controllingTerminal, STDOUT_FILENO);
        close(controllingTerminal);
        return;
    }
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        dup2(nothing, STDIN_FILENO);
        close(nothing);
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

} // namespace

std::unique_ptr<LineEndpoint> OpenStdioLine(std::string& error) {
    if (g_standardStreamsTaken) {
        error = "stdio: standard input and output are on another line already";
        return nullptr;
    }
    struct stat in {};
    struct stat out {};
    if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) {
        error = "stdio: standard input or output is not open";
        return nullptr;
    }
    // The user's own terminal is no line: the window would be drawn into the session.
    if (tcgetsid(STDIN_FILENO) >= 0 || tcgetsid(STDOUT_FILENO) >= 0) {
        error = "stdio: standard input or output is this terminal itself, not a line handed over"
                " (start corvid from the terminal program that has the line)";
        return nullptr;
    }
    const bool oneFile = SameFile(in, out);
    const bool readWrite = (fcntl(STDIN_FILENO, F_GETFL) & O_ACCMODE) == O_RDWR;
    int readFd = -1;
    int writeFd = -1;
    if (oneFile && !readWrite && S_ISCHR(in.st_mode)) {
        // A device opened once each way (<DEV >DEV): opened again for both.
        readFd = writeFd = open("/proc/self/fd/0", O_RDWR | O_NOCTTY | O_CLOEXEC);
    } else {
        readFd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        writeFd = oneFile && readWrite ? readFd : fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    }
    if (readFd < 0 || writeFd < 0) {
        error = std::string("stdio: ") + std::strerror(errno);
        if (readFd >= 0) {
            close(readFd);
        }
        return nullptr;
    }
    g_standardStreamsTaken = true;
    MoveConsoleOffTheLine(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (readFd == writeFd && isatty(readFd)) {
        return AdoptSerialDevice(readFd, "stdio", error);
    }
    // A byte stream, the starting program's: a hang-up leaves it open to the end.
    return std::make_unique<FdLineEndpoint>(readFd, writeFd, "stdio", DtrDrop::Ignored);
}
