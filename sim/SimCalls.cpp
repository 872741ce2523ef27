/*
 * Runs a simulator's calls over the line its spec names: one call on a fixed line, or one call per
 * caller on a listening line. Each call gets read and write descriptors and a hang-up action that
 * makes the far end see the carrier drop.
 */
#include "sim/SimCalls.h"

#include "sim/SimLine.h"

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// Prints the program's name, the reason and the usage to stderr, then returns 2 as the usage-error
// exit code.
int SimProgram::UsageError(const std::string& why) const {
    std::fprintf(stderr, "%s: %s\n%s", name, why.c_str(), usage);
    return 2;
}

void SimProgram::Complain(const std::string& what) const {
    std::fprintf(stderr, "%s: %s\n", name, what.c_str());
}

int PlaySimCalls(const SimProgram& program, const std::string& spec, const std::string& recordDir,
                 const std::function<bool()>& prepare,
                 const std::function<int(const SimCall&)>& call, uint32_t callerIdleMs) {
    SimLine line;
    std::string lineError;
    const bool listening = IsListeningLine(spec);
    // A fixed line is opened before anything else, so a bad spec is reported as a usage error.
    if (!listening && !OpenSimLine(spec, line, lineError)) {
        return program.UsageError(lineError);
    }
    if (!recordDir.empty() && !IsFolder(recordDir)) {
        program.Complain("no record folder " + recordDir);
        return 2;
    }
    if (!prepare()) {
        return 2;
    }
    // A caller that goes away shows as a failed write or the end of input, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    if (program.surviveHangUpSignal) {
        std::signal(SIGHUP, SIG_IGN);
    }
    // The listening socket is opened only after the record-folder check and prepare have passed.
    if (listening) {
        if (!OpenSimLine(spec, line, lineError)) {
            program.Complain(lineError);
            return 2;
        }
        // Each accepted caller gets its socket for both reading and writing. Its hang-up uses
        // shutdown, which drops the connection even while the descriptor stays open.
        ServeCallers(line, callerIdleMs, [&](int fd) {
            call({fd, fd, true, [fd]() { ::shutdown(fd, SHUT_RDWR); }});
        });
        CloseSimLine(line);
        return 0;
    }
    const int readFd = line.readFd;
    const int writeFd = line.writeFd;
    const bool socketLine = readFd == writeFd;
    return call({readFd, writeFd, false, [readFd, writeFd, socketLine]() {
                     // Carrier loss: the caller's end reads end of stream.
                     if (socketLine) {
                         ::shutdown(writeFd, SHUT_RDWR);
                     }
                     ::close(writeFd);
                     if (!socketLine) {
                         ::close(readFd);
                     }
                 }});
}
