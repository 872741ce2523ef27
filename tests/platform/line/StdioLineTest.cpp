// A line handed over on standard input and output, as a terminal program hands its line to a
// transfer program. Each case runs in a child process of its own, in a new session, because
// opening the line moves the process's standard input and output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/line/Line.h"

namespace {

// Runs body in a child in a new session (no controlling terminal); returns what it reported:
// empty when every check held, otherwise the first failed check.
std::string InChild(const std::function<std::string()>& body) {
    int report[2];
    if (pipe(report) != 0) {
        return "no pipe";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        setsid();
        const std::string text = body();
        [[maybe_unused]] const ssize_t written = write(report[1], text.data(), text.size());
        _exit(0);
    }
    close(report[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the child did not finish: " + text;
    }
    return text;
}

struct Pty {
    int master = -1;
    int slave = -1;
};

// A pair; the slave is opened without becoming a controlling terminal unless asked.
Pty OpenPty(bool controlling = false) {
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        return pty;
    }
    pty.slave = open(ptsname(pty.master), O_RDWR | (controlling ? 0 : O_NOCTTY));
    return pty;
}

bool SameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

bool IsDevNull(int fd) {
    const int null = open("/dev/null", O_RDONLY);
    const bool same = SameFile(fd, null);
    close(null);
    return same;
}

// Bytes from a non-blocking endpoint, waiting (bounded) until count have come.
std::string ReceiveSome(LineEndpoint& line, size_t count) {
    std::string got;
    for (int attempt = 0; attempt < 500 && got.size() < count; ++attempt) {
        uint8_t buffer[64];
        const size_t n = line.Receive(buffer, sizeof buffer);
        got.append(reinterpret_cast<const char*>(buffer), n);
        if (n == 0 && !line.GetModemInputs().carrier) {
            break;
        }
        if (n == 0) {
            pollfd wait{line.PollFd(), POLLIN, 0};
            poll(&wait, 1, 10);
        }
    }
    return got;
}

// Bytes from a descriptor, waiting (bounded) until count have come.
std::string ReadSome(int fd, size_t count) {
    std::string got;
    while (got.size() < count) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 5000) <= 0) {
            break;
        }
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// Both ways across the line: the far end reads what it sends and the line what the far end
// writes.
std::string CrossesBothWays(LineEndpoint& line, int farRead, int farWrite) {
    const uint8_t out[] = {'A', 'T', 0x00, 0xFF, '\r'};
    if (line.Send(out, sizeof out) != sizeof out) {
        return "Send took less";
    }
    if (ReadSome(farRead, sizeof out) != std::string(reinterpret_cast<const char*>(out), 5)) {
        return "the far end did not get the bytes unchanged";
    }
    if (write(farWrite, "OK\r\n", 4) != 4 || ReceiveSome(line, 4) != "OK\r\n") {
        return "the line did not get the far end's bytes";
    }
    return "";
}

TEST(StdioLine, APseudoTerminalThereIsADeviceGivenBackAsItWasHandedOver) {
    EXPECT_EQ(InChild([]() -> std::string {
                  Pty pty = OpenPty();
                  termios handed{};
                  tcgetattr(pty.slave, &handed);
                  cfsetispeed(&handed, B19200);
                  cfsetospeed(&handed, B19200);
                  handed.c_lflag |= ICANON | ECHO;
                  tcsetattr(pty.slave, TCSANOW, &handed);
                  dup2(pty.slave, 0);
                  dup2(pty.slave, 1);
                  std::string error;
                  auto line = OpenLineEndpoint("stdio", error);
                  if (!line) {
                      return "not opened: " + error;
                  }
                  if (line->Describe() != "stdio") {
                      return "described as " + line->Describe();
                  }
                  // A pseudo-terminal has no modem lines: the inputs are tied up, and the
                  // machine keeps time for it.
                  if (!line->GetModemInputs().carrier || line->Pacing() != LinePacing::Machine) {
                      return "not a pseudo-terminal line";
                  }
                  termios raw{};
                  tcgetattr(pty.slave, &raw);
                  if ((raw.c_lflag & (ICANON | ECHO)) != 0) {
                      return "not raw";
                  }
                  line->ApplySettings({2400, 8, LineParity::None, 1, false});
                  tcgetattr(pty.slave, &raw);
                  if (cfgetospeed(&raw) != B2400) {
                      return "the programmed speed is not the device's";
                  }
                  const std::string crossed = CrossesBothWays(*line, pty.master, pty.master);
                  if (!crossed.empty()) {
                      return crossed;
                  }
                  // No controlling terminal: nothing to read, and what is shown goes to
                  // standard error.
                  if (!IsDevNull(0) || !SameFile(1, 2)) {
                      return "standard input and output were not moved off the line";
                  }
                  line.reset();
                  termios after{};
                  tcgetattr(pty.slave, &after);
                  if (cfgetospeed(&after) != B19200 || (after.c_lflag & ICANON) == 0 ||
                      (after.c_lflag & ECHO) == 0) {
                      return "the device's mode was not put back";
                  }
                  if ((fcntl(pty.slave, F_GETFL) & O_NONBLOCK) != 0) {
                      return "the device was left non-blocking";
                  }
                  return "";
              }),
              "");
}

// A shell's <DEV >DEV opens the device once for reading and once for writing.
TEST(StdioLine, ADeviceOpenedOnceEachWayIsOneLineBothWays) {
    EXPECT_EQ(InChild([]() -> std::string {
                  Pty pty = OpenPty();
                  const int reading = open(ptsname(pty.master), O_RDONLY | O_NOCTTY);
                  const int writing = open(ptsname(pty.master), O_WRONLY | O_NOCTTY);
                  dup2(reading, 0);
                  dup2(writing, 1);
                  close(reading);
                  close(writing);
                  std::string error;
                  auto line = OpenLineEndpoint("stdio", error);
                  if (!line) {
                      return "not opened: " + error;
                  }
                  return CrossesBothWays(*line, pty.master, pty.master);
              }),
              "");
}

TEST(StdioLine, StandardStreamsGoToOneLineOnly) {
    EXPECT_EQ(InChild([]() -> std::string {
                  Pty pty = OpenPty();
                  dup2(pty.slave, 0);
                  dup2(pty.slave, 1);
                  std::string error;
                  auto first = OpenLineEndpoint("stdio", error);
                  auto second = OpenLineEndpoint("fd:0", error);
                  if (!first || second) {
                      return "a second line on standard input and output was opened";
                  }
                  return error.find("another line") == std::string::npos ? "told: " + error : "";
              }),
              "");
}

// fd:0 is the same form; a socket there is a stream line, which a falling DTR leaves open.
TEST(StdioLine, ASocketThereIsAStreamLineThatOutlivesAHangUp) {
    EXPECT_EQ(InChild([]() -> std::string {
                  int pair[2];
                  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
                  dup2(pair[0], 0);
                  dup2(pair[0], 1);
                  close(pair[0]);
                  std::string error;
                  auto line = OpenLineEndpoint("fd:0", error);
                  if (!line) {
                      return "not opened: " + error;
                  }
                  if (line->Pacing() != LinePacing::Machine) {
                      return "not paced by the machine";
                  }
                  line->SetModemOutputs({true, true});
                  line->SetModemOutputs({false, true});
                  if (!line->GetModemInputs().carrier) {
                      return "a falling DTR closed the line";
                  }
                  return CrossesBothWays(*line, pair[1], pair[1]);
              }),
              "");
}

// Input and output on two pipes, as a program that starts a transfer with two pipes hands them.
TEST(StdioLine, TwoPipesAreOneLineReadFromOneAndWrittenToTheOther) {
    EXPECT_EQ(InChild([]() -> std::string {
                  int toLine[2];
                  int fromLine[2];
                  if (pipe(toLine) != 0 || pipe(fromLine) != 0) {
                      return "no pipes";
                  }
                  dup2(toLine[0], 0);
                  dup2(fromLine[1], 1);
                  close(toLine[0]);
                  close(fromLine[1]);
                  std::string error;
                  auto line = OpenLineEndpoint("stdio", error);
                  if (!line) {
                      return "not opened: " + error;
                  }
                  const std::string crossed = CrossesBothWays(*line, fromLine[0], toLine[1]);
                  if (!crossed.empty()) {
                      return crossed;
                  }
                  // The far end's closing is a lost carrier.
                  close(toLine[1]);
                  ReceiveSome(*line, 1);
                  return line->GetModemInputs().carrier ? "carrier after the far end closed" : "";
              }),
              "");
}

TEST(StdioLine, TheControllingTerminalItselfIsRefusedAndLeftAsItIs) {
    EXPECT_EQ(InChild([]() -> std::string {
                  Pty own = OpenPty(true); // the session's controlling terminal
                  dup2(own.slave, 0);
                  dup2(own.slave, 1);
                  std::string error;
                  if (OpenLineEndpoint("stdio", error)) {
                      return "the user's own terminal was taken as the line";
                  }
                  if (error.find("this terminal itself") == std::string::npos) {
                      return "told: " + error;
                  }
                  return SameFile(0, own.slave) && SameFile(1, own.slave)
                             ? ""
                             : "standard input or output was moved";
              }),
              "");
}

TEST(StdioLine, WithAControllingTerminalTheProgramsOwnStreamsMoveThere) {
    EXPECT_EQ(InChild([]() -> std::string {
                  const Pty own = OpenPty(true);
                  const Pty handed = OpenPty();
                  if (own.slave < 0 || handed.slave < 0) {
                      return "no pseudo-terminals";
                  }
                  dup2(handed.slave, 0);
                  dup2(handed.slave, 1);
                  std::string error;
                  auto line = OpenLineEndpoint("stdio", error);
                  if (!line) {
                      return "not opened: " + error;
                  }
                  if (tcgetsid(0) != getsid(0) || tcgetsid(1) != getsid(0)) {
                      return "standard input and output are not the controlling terminal";
                  }
                  return CrossesBothWays(*line, handed.master, handed.master);
              }),
              "");
}

} // namespace
