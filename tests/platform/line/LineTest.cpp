// Each kind of host line endpoint that can run here, over loopback, socket pairs, a pty and a
// child process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/line/Line.h"
#include "platform/line/LineSerial.h"
#include "platform/machine/Wiring.h"

namespace {

// Reads from an endpoint until `count` bytes came or 10 s passed (a broken endpoint fails the
// comparison that follows, it does not hang the suite).
std::string ReceiveSome(LineEndpoint& endpoint, size_t count) {
    // The deadline keeps a broken endpoint from hanging the suite; a short result fails the
    // comparison that follows.
    std::string result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (result.size() < count && std::chrono::steady_clock::now() < deadline) {
        uint8_t buffer[256];
        // Receive returns 0 when nothing is waiting. The wait below then blocks for up to 20 ms
        // instead of spinning.
        size_t got = endpoint.Receive(buffer, sizeof buffer);
        result.append(reinterpret_cast<char*>(buffer), got);
        if (got == 0) {
            // An endpoint that has lost its device reports -1 here; poll ignores a negative
            // descriptor and simply waits out the timeout.
            pollfd fd{endpoint.PollFd(), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }
    return result;
}

// Checks the condition every 2 ms for up to 10 s and returns false on timeout, so the caller picks
// the assertion and its message.
bool Eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        usleep(2000);
    }
    return true;
}

// Send may take fewer bytes than offered, so offset moves by what was taken and the rest is
// offered again. The ASSERT inside a helper returns only from the helper; the calling test keeps
// running after a timeout.
void SendAll(LineEndpoint& endpoint, const std::string& text) {
    size_t offset = 0;
    ASSERT_TRUE(Eventually([&] {
        offset += endpoint.Send(reinterpret_cast<const uint8_t*>(text.data()) + offset,
                                text.size() - offset);
        return offset == text.size();
    }));
}

// Reads a raw descriptor until count bytes arrive or 10 s pass. A read of 0 (end of file) or an
// error stops at once, so a closed connection shows up as whatever arrived before it, often "".
std::string ReadFd(int fd, size_t count) {
    std::string result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (result.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd waitFor{fd, POLLIN, 0};
        // A poll timeout or error just loops back to the deadline check.
        if (poll(&waitFor, 1, 20) <= 0) {
            continue;
        }
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        result.append(buffer, static_cast<size_t>(got));
    }
    return result;
}

// A listening socket on loopback or a Unix path; Accept gives the far end.
struct Listener {
    int fd = -1;
    std::string spec;
    std::string path;

    ~Listener() {
        if (fd >= 0) {
            close(fd);
        }
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
    // Waits up to 10 s for the endpoint to connect and returns -1 on timeout or error, so tests
    // check the result instead of blocking in accept.
    int Accept() const {
        pollfd waitFor{fd, POLLIN, 0};
        if (poll(&waitFor, 1, 10000) <= 0) {
            return -1;
        }
        return accept(fd, nullptr, nullptr);
    }
};

// The zeroed address leaves port 0, so bind takes any free loopback port, and getsockname reads
// back which one for the spec. On failure fd may already be open; the Listener destructor closes
// it.
bool ListenTcp(Listener& listener) {
    listener.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.fd, 1) != 0 ||
        getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    listener.spec = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return true;
}

bool ListenUnix(Listener& listener) {
    char pattern[] = "/tmp/corvid-line-XXXXXX";
    // mkstemp only reserves a unique name. The file is closed and removed so that bind can create
    // the socket at that path.
    int temporary = mkstemp(pattern);
    if (temporary < 0) {
        return false;
    }
    close(temporary);
    unlink(pattern);
    // path is set before bind, so the destructor unlinks it even if a later step fails.
    listener.path = pattern;
    listener.fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, pattern);
    if (bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.fd, 1) != 0) {
        return false;
    }
    listener.spec = "unix:" + listener.path;
    return true;
}

// Opening the spec connects to the listener, and Accept gives the test the far end. The connected
// line reports carrier, the data goes through in both directions, and the modem-output changes
// show that only a fall of DTR closes the connection.
TEST(SocketLines, CarryBytesBothWaysAndHangUpWhenDtrFalls) {
    const struct {
        const char* label;
        bool (*listen)(Listener&);
    } rows[] = {{"tcp over loopback", &ListenTcp}, {"unix socket", &ListenUnix}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Listener listener;
        ASSERT_TRUE(row.listen(listener));
        std::string error;
        std::unique_ptr<LineEndpoint> line = OpenLineEndpoint(listener.spec, error);
        ASSERT_NE(line, nullptr) << error;
        int far = listener.Accept();
        ASSERT_GE(far, 0);
        // The braces are needed because the macro would split the initializer's commas into
        // separate arguments.
        EXPECT_EQ(line->GetModemInputs(), (ModemInputs{true, true, true, false}))
            << "connected: carrier";

        SendAll(*line, "ATDT\r");
        EXPECT_EQ(ReadFd(far, 5), "ATDT\r");
        ASSERT_EQ(write(far, "CONNECT\r\n", 9), 9);
        EXPECT_EQ(ReceiveSome(*line, 9), "CONNECT\r\n");

        // ModemOutputs is given as {DTR, RTS}, matching the labels in MemoryLines. Raising both
        // and then dropping only RTS keeps the connection.
        line->SetModemOutputs({true, true});
        line->SetModemOutputs({true, false});
        EXPECT_TRUE(line->GetModemInputs().carrier) << "RTS alone does not hang up";
        line->SetModemOutputs({false, false});
        EXPECT_EQ(line->GetModemInputs(), ModemInputs{}) << "DTR dropped: hung up";
        // After the hang-up the far end reads end of file, which ReadFd returns as an empty
        // string.
        EXPECT_EQ(ReadFd(far, 1), "") << "the far end sees the connection close";
        close(far);
    }
}

// Bytes written before the far end closed still arrive before carrier drops. Carrier falls only
// once the endpoint notices the close, which is why the condition calls Receive each round. After
// that, Send reports every byte as taken and discards them, so a writer to a dead line does not
// stall.
TEST(SocketLines, FarEndClosingIsLossOfCarrier) {
    Listener listener;
    ASSERT_TRUE(ListenTcp(listener));
    std::string error;
    std::unique_ptr<LineEndpoint> line = OpenLineEndpoint(listener.spec, error);
    ASSERT_NE(line, nullptr) << error;
    int far = listener.Accept();
    ASSERT_GE(far, 0);
    ASSERT_EQ(write(far, "BYE", 3), 3);
    close(far);
    EXPECT_EQ(ReceiveSome(*line, 3), "BYE") << "bytes sent before closing still arrive";
    EXPECT_TRUE(Eventually([&] {
        uint8_t byte;
        line->Receive(&byte, 1);
        return !line->GetModemInputs().carrier;
    }));
    uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(line->Send(data, 3), 3u) << "bytes for a dead line are dropped, not kept";
}

// An fd: spec wraps a descriptor the process already holds. Dropping DTR leaves it open, and
// carrier stays up.
TEST(FdLine, AnInheritedDescriptorIsNotClosedByDtr) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string error;
    std::unique_ptr<LineEndpoint> line = OpenLineEndpoint("fd:" + std::to_string(pair[0]), error);
    ASSERT_NE(line, nullptr) << error;
    line->SetModemOutputs({true, true});
    line->SetModemOutputs({false, false});
    EXPECT_TRUE(line->GetModemInputs().carrier);
    SendAll(*line, "still here");
    EXPECT_EQ(ReadFd(pair[1], 10), "still here");
    ASSERT_EQ(write(pair[1], "ok", 2), 2);
    // A byte stream has no CTS wire: a lowered RTS holds the far end off by not reading it.
    uint8_t byte = 0;
    // With RTS low the endpoint refuses to read, so Receive returns 0 even though "ok" is waiting
    // in the socket. Raising RTS with DTR still low is enough to read again.
    EXPECT_FALSE(line->ReadyToReceive());
    EXPECT_EQ(line->Receive(&byte, 1), 0u);
    line->SetModemOutputs({false, true});
    EXPECT_TRUE(line->ReadyToReceive());
    EXPECT_EQ(ReceiveSome(*line, 2), "ok");
    // The endpoint is destroyed before the test closes its own end of the pair.
    line.reset();
    close(pair[1]);
}

// CreatePty returns an endpoint on the master side and gives the slave's path under /dev/pts/ for
// another program to open. O_NOCTTY keeps the test process from taking the slave as its
// controlling terminal. OutputPending counts bytes written but not yet read by the slave side.
TEST(PtyLine, CreatesAPseudoTerminalToAttachTo) {
    std::string otherEnd;
    std::string error;
    std::unique_ptr<LineEndpoint> line = CreatePty(otherEnd, error);
    ASSERT_NE(line, nullptr) << error;
    ASSERT_EQ(otherEnd.rfind("/dev/pts/", 0), 0u) << otherEnd;
    int attached = open(otherEnd.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(attached, 0);
    SendAll(*line, "to the program\r\n");
    // Counted at once, though the kernel hands the bytes over to the other side a moment later:
    // a drain that read 0 here would close the master and lose them.
    EXPECT_EQ(line->OutputPending(), 16u);
    EXPECT_EQ(ReadFd(attached, 16), "to the program\r\n") << "raw: CR LF unchanged";
    EXPECT_EQ(line->OutputPending(), 0u) << "read by the program";
    // In raw mode the terminal driver passes these bytes through without acting on them.
    ASSERT_EQ(write(attached, "\x03\x11\r", 3), 3);
    EXPECT_EQ(ReceiveSome(*line, 3), "\x03\x11\r") << "raw: control bytes pass";
    close(attached);
    // Closing the slave does not drop carrier, so the pty can be reopened by another program.
    EXPECT_TRUE(line->GetModemInputs().carrier) << "a program leaving is not a hang-up";
}

struct TermiosRow {
    const char* label;
    LineSettings settings;
    speed_t speed;
    tcflag_t size;
    // Only the bits named here are compared; other c_cflag bits are checked on their own.
    tcflag_t parityBits; // of PARENB | PARODD | CMSPAR
    bool twoStop;
};

// Rates without a termios constant go to the nearest one: 16457 becomes B19200. 14400 lies exactly
// midway between 9600 and 19200 and takes the lower, B9600. Mark parity sets PARODD with CMSPAR,
// and space parity sets CMSPAR alone.
constexpr TermiosRow TermiosRows[] = {
    {"9600 8N1", {9600, 8, LineParity::None, 1, false}, B9600, CS8, 0, false},
    {"2400 7E1", {2400, 7, LineParity::Even, 1, false}, B2400, CS7, PARENB, false},
    {"115200 8O2", {115200, 8, LineParity::Odd, 2, false}, B115200, CS8, PARENB | PARODD, true},
    {"110 5 mark",
     {110, 5, LineParity::Mark, 1, false},
     B110,
     CS5,
     PARENB | PARODD | CMSPAR,
     false},
    {"300 6 space", {300, 6, LineParity::Space, 1, false}, B300, CS6, PARENB | CMSPAR, false},
    {"divisor 7 has no host rate: the nearest",
     {16457, 8, LineParity::None, 1, false},
     B19200,
     CS8,
     0,
     false},
    {"divisor 8 lies halfway: the lower",
     {14400, 8, LineParity::None, 1, false},
     B9600,
     CS8,
     0,
     false},
};

// The termios starts raw, with PARENB and CSTOPB left set from before, so each row shows that the
// apply step clears bits it does not want. CLOCAL and CREAD must survive.
TEST(SerialDeviceLine, SpeedAndFramingTranslateToTermios) {
    for (const TermiosRow& row : TermiosRows) {
        SCOPED_TRACE(row.label);
        termios mode{};
        cfmakeraw(&mode);
        mode.c_cflag |= CLOCAL | CREAD | PARENB | CSTOPB; // left over from before
        ApplyLineSettingsToTermios(row.settings, mode);
        EXPECT_EQ(cfgetospeed(&mode), row.speed);
        EXPECT_EQ(cfgetispeed(&mode), row.speed);
        EXPECT_EQ(mode.c_cflag & CSIZE, row.size);
        EXPECT_EQ(mode.c_cflag & (PARENB | PARODD | CMSPAR), row.parityBits);
        EXPECT_EQ((mode.c_cflag & CSTOPB) != 0, row.twoStop);
        EXPECT_EQ(mode.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD) << "other bits kept";
    }
}

TEST(SerialDeviceLine, APtySlaveAsTheDeviceShowsTheSettingsInItsTermios) {
    // The device is the slave side of a pty we make. The kernel keeps a pty at 8 bits without
    // parity whatever is asked, so speed, stop bits and the parity kind are what can be seen.
    std::string slavePath;
    std::string error;
    std::unique_ptr<LineEndpoint> master = CreatePty(slavePath, error);
    ASSERT_NE(master, nullptr) << error;
    std::unique_ptr<LineEndpoint> device = OpenLineEndpoint(slavePath, error);
    ASSERT_NE(device, nullptr) << error;
    // Terminal settings belong to the device, not to a descriptor, so this second descriptor reads
    // what the endpoint applied.
    int observer = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(observer, 0);
    for (const TermiosRow& row : TermiosRows) {
        SCOPED_TRACE(row.label);
        device->ApplySettings(row.settings);
        termios mode{};
        ASSERT_EQ(tcgetattr(observer, &mode), 0);
        EXPECT_EQ(cfgetospeed(&mode), row.speed);
        EXPECT_EQ((mode.c_cflag & CSTOPB) != 0, row.twoStop);
        // PARENB is left out of the comparison because the pty does not keep it.
        EXPECT_EQ(mode.c_cflag & (PARODD | CMSPAR), row.parityBits & (PARODD | CMSPAR));
        EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
        EXPECT_EQ(mode.c_iflag & (IXON | ICRNL), 0u) << "raw";
        EXPECT_NE(mode.c_cflag & CLOCAL, 0u);
    }
    close(observer);
    // Bytes both ways between the device endpoint and the pty's master.
    SendAll(*device, "up");
    EXPECT_EQ(ReceiveSome(*master, 2), "up");
    SendAll(*master, "down");
    EXPECT_EQ(ReceiveSome(*device, 4), "down");
    EXPECT_TRUE(device->GetModemInputs().carrier) << "no modem lines: a null-modem cable";
}

// The device endpoint is opened on a pty slave, and closing the master makes the device fail every
// read. The endpoint then reports an empty read, stops offering a descriptor to poll, shows all
// inputs false, and takes and discards output instead of refusing it.
TEST(SerialDeviceLine, ADeviceThatGoesAwayIsLossOfCarrierNotABusyLine) {
    std::string slavePath;
    std::string error;
    std::unique_ptr<LineEndpoint> master = CreatePty(slavePath, error);
    ASSERT_NE(master, nullptr) << error;
    std::unique_ptr<LineEndpoint> device = OpenLineEndpoint(slavePath, error);
    ASSERT_NE(device, nullptr) << error;
    EXPECT_TRUE(device->GetModemInputs().carrier);
    master.reset(); // like a USB adapter pulled out: the device now fails every read
    uint8_t buffer[16];
    EXPECT_EQ(device->Receive(buffer, sizeof buffer), 0u);
    EXPECT_EQ(device->PollFd(), -1) << "no longer polled";
    EXPECT_EQ(device->GetModemInputs(), ModemInputs{});
    EXPECT_EQ(device->Send(buffer, 3), 3u) << "output to a missing device is dropped";
}

// An exec: spec runs the command as the far end: what the endpoint sends reaches its input, and
// its output comes back. Dropping DTR hangs up the child. A command that ends by itself, like the
// printf, drops carrier once Receive notices its output is closed.
TEST(ExecLine, AChildProcessIsTheFarEnd) {
    std::string error;
    std::unique_ptr<LineEndpoint> echo = OpenLineEndpoint("exec:cat", error);
    ASSERT_NE(echo, nullptr) << error;
    EXPECT_TRUE(echo->GetModemInputs().carrier);
    SendAll(*echo, "echo me\r");
    EXPECT_EQ(ReceiveSome(*echo, 8), "echo me\r");
    echo->SetModemOutputs({true, true});
    echo->SetModemOutputs({false, true});
    EXPECT_FALSE(echo->GetModemInputs().carrier) << "DTR dropped: the child is hung up";

    std::unique_ptr<LineEndpoint> once = OpenLineEndpoint("exec:printf 'HOST NAME: '", error);
    ASSERT_NE(once, nullptr) << error;
    EXPECT_EQ(ReceiveSome(*once, 11), "HOST NAME: ");
    EXPECT_TRUE(Eventually([&] {
        uint8_t byte;
        once->Receive(&byte, 1);
        return !once->GetModemInputs().carrier;
    })) << "the child ended: carrier lost";
}

TEST(MemoryLines, ANullModemCableInMemory) {
    // Each direction holds at most 4 bytes in flight, so Send returns how many it took.
    MemoryLinePair cable = MakeMemoryLinePair(4);
    LineEndpoint& a = *cable.first;
    LineEndpoint& b = *cable.second;
    int notified = 0;
    // The notifier on b runs when bytes are sent towards it.
    b.SetNotifier([&] { ++notified; });
    const uint8_t text[] = "abcdef";
    EXPECT_EQ(a.Send(text, 6), 4u) << "at most the capacity in flight";
    EXPECT_GT(notified, 0);
    uint8_t buffer[8] = {};
    EXPECT_EQ(b.Receive(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, buffer + 4), "abcd");
    EXPECT_EQ(a.Send(text + 4, 2), 2u);
    EXPECT_EQ(b.Receive(buffer, sizeof buffer), 2u);
    EXPECT_EQ(a.Receive(buffer, sizeof buffer), 0u) << "nothing came the other way";

    // a's DTR shows at b as DSR and carrier, and a's RTS shows as CTS. The fourth input is never
    // driven by the pair.
    const struct {
        const char* label;
        ModemOutputs aDrives;
        ModemInputs bSees;
    } rows[] = {
        {"nothing", {false, false}, {false, false, false, false}},
        {"DTR is DSR and carrier", {true, false}, {true, false, true, false}},
        {"RTS is CTS", {false, true}, {false, true, false, false}},
        {"both", {true, true}, {true, true, true, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        a.SetModemOutputs(row.aDrives);
        EXPECT_EQ(b.GetModemInputs(), row.bSees);
    }
}

// Every refusal returns null and fills error. The fd row relies on descriptor 999 not being open
// in the test process.
TEST(LineNames, BadNamesAreRefusedWithAReason) {
    const struct {
        const char* label;
        const char* spec;
    } rows[] = {
        {"tcp without a port", "tcp:localhost"},
        {"tcp with an empty port", "tcp:localhost:"},
        {"fd not a number", "fd:x1"},
        {"fd not open", "fd:999"},
        {"exec without a command", "exec:"},
        {"unknown kind", "modem"},
        {"missing device", "/dev/corvid-no-such-port"},
        {"unix socket nobody listens on", "unix:/tmp/corvid-no-such-socket"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::string error;
        EXPECT_EQ(OpenLineEndpoint(row.spec, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

// ParseUartChip ignores case ("16550a") and returns nullopt for unknown or empty names, and
// UartChipName round-trips. In the environment part, each CORVID_COMn names that port's endpoint,
// with an empty value meaning nothing plugged in (no carrier), and CORVID_UART_CLASS sets one chip
// kind for every position. Wired ports start at 9600 8N1 with DTR and RTS raised.
TEST(Wiring, ChipNamesAndTheEnvironment) {
    const struct {
        const char* name;
        std::optional<UartChip> chip;
    } rows[] = {{"8250B", UartChip::Uart8250B}, {"16450", UartChip::Uart16450},
                {"16550", UartChip::Uart16550}, {"16550a", UartChip::Uart16550A},
                {"8251", std::nullopt},         {"", std::nullopt}};
    for (const auto& row : rows) {
        EXPECT_EQ(ParseUartChip(row.name), row.chip) << row.name;
        if (row.chip) {
            EXPECT_EQ(ParseUartChip(UartChipName(*row.chip)), row.chip);
        }
    }

    ScopedMachine machine;
    Listener listener;
    ASSERT_TRUE(ListenTcp(listener));
    setenv("CORVID_COM1", listener.spec.c_str(), 1);
    setenv("CORVID_COM2", "", 1);
    setenv("CORVID_COM3", "exec:cat", 1);
    setenv("CORVID_COM4", "", 1);
    setenv("CORVID_UART_CLASS", "16450", 1);
    std::string error;
    ASSERT_TRUE(WireFromEnvironment(error)) << error;
    // Wiring connects COM1 to the listener, so the accept comes after it. far is only EXPECTed, so
    // the close at the end checks it first.
    int far = listener.Accept();
    EXPECT_GE(far, 0);
    for (const ComPosition& position : ComPositions) {
        ASSERT_NE(UartAt(position.base), nullptr);
        EXPECT_EQ(UartAt(position.base)->Chip(), UartChip::Uart16450);
        EXPECT_EQ(UartAt(position.base)->Irq(), position.irq);
    }
    EXPECT_EQ(EndpointAt(0x3F8)->Describe(), listener.spec);
    EXPECT_FALSE(EndpointAt(0x2F8)->GetModemInputs().carrier) << "empty: nothing plugged in";
    EXPECT_EQ(EndpointAt(0x3E8)->Describe(), "exec:cat");
    EXPECT_EQ(UartAt(0x3F8)->GetLineSettings(), (LineSettings{9600, 8, LineParity::None, 1, false}))
        << "as a terminal program leaves the line";
    EXPECT_EQ(UartAt(0x3F8)->GetModemOutputs(), (ModemOutputs{true, true}));

    // A bad chip class fails wiring with an error that names the variable. With the class valid
    // again, an unreachable COM2 fails and its variable is named.
    setenv("CORVID_UART_CLASS", "16551", 1);
    EXPECT_FALSE(WireFromEnvironment(error));
    EXPECT_NE(error.find("CORVID_UART_CLASS"), std::string::npos);
    setenv("CORVID_UART_CLASS", "16550A", 1);
    setenv("CORVID_COM2", "unix:/tmp/corvid-no-such-socket", 1);
    EXPECT_FALSE(WireFromEnvironment(error));
    EXPECT_NE(error.find("CORVID_COM2"), std::string::npos);
    for (const char* name :
         {"CORVID_COM1", "CORVID_COM2", "CORVID_COM3", "CORVID_COM4", "CORVID_UART_CLASS"}) {
        unsetenv(name);
    }
    if (far >= 0) {
        close(far);
    }
}

} // namespace
