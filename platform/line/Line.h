#pragma once
// Host line endpoints: what is plugged into the far side of a UART. One small interface,
// several kinds, chosen by a text:
//   /dev/ttyUSB0     a serial device (raw termios; speed, framing and modem lines follow the UART;
//                    a pty slave keeps 8 bits without parity, the kernel forces that, and has no
//                    modem lines, so it shows carrier, CTS and DSR on)
//   tcp:HOST:PORT    a TCP connection            (connected = carrier; DTR drop hangs up)
//   telnet:HOST:PORT a telnet host: BINARY both ways where it agrees (NVT line ends where it
//                    refuses), IAC doubled   (connected = carrier; DTR drop hangs up)
//   unix:PATH        a Unix stream socket        (connected = carrier; DTR drop hangs up)
//   fd:N             an inherited descriptor     (open = carrier)
//   stdio, fd:0      the line on standard input and output, handed over by a terminal program:
//                    a serial device or pty there is one as above (not locked again), anything
//                    else a stream; the program's own standard input and output move to the
//                    controlling terminal, or without one to standard error with no input
//   pty              a new pseudo-terminal; the other end's path is printed to stderr
//   exec:COMMAND     a child process (sh -c) whose stdin/stdout are the far end (running = carrier;
//                    DTR drop hangs up)
// All calls are non-blocking. The machine thread owns an endpoint once it is attached.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// The modem lines a DTE reads.
struct ModemInputs {
    bool carrier = false;       // DCD
    bool clearToSend = false;   // CTS
    bool dataSetReady = false;  // DSR
    bool ringIndicator = false; // RI
    bool operator==(const ModemInputs&) const = default;
};

// The modem lines a DTE drives.
struct ModemOutputs {
    bool dataTerminalReady = false; // DTR
    bool requestToSend = false;     // RTS
    bool operator==(const ModemOutputs&) const = default;
};

enum class LineParity : uint8_t { None, Odd, Even, Mark, Space };

// Speed and framing as the UART's divisor and line control give them.
struct LineSettings {
    uint32_t bitsPerSecond = 9600;
    int dataBits = 8; // 5..8
    LineParity parity = LineParity::None;
    int stopBits = 1; // 1 or 2
    bool breakOn = false;
    bool operator==(const LineSettings&) const = default;
};

// Who keeps a line to the character rate the UART is programmed for.
enum class LinePacing : uint8_t {
    Machine, // a byte stream: the machine hands bytes over one character time apart
    Device,  // a serial device: its own hardware keeps time
    None,    // as fast as both ends go (in-memory test lines; benchmarks that ask for it)
};

class LineEndpoint {
  public:
    virtual ~LineEndpoint() = default;

    // Takes up to capacity received bytes; 0 when none are waiting.
    virtual size_t Receive(uint8_t* buffer, size_t capacity) = 0;
    // Offers bytes to send; returns how many were taken (0 when the line is full or down).
    virtual size_t Send(const uint8_t* data, size_t count) = 0;
    // Follows the UART's divisor and line control (serial devices only; others ignore it).
    virtual void ApplySettings(const LineSettings& settings) { (void)settings; }
    // Follows the UART's DTR and RTS. Socket-like kinds hang up when DTR falls.
    virtual void SetModemOutputs(const ModemOutputs& outputs) { (void)outputs; }
    // The modem lines as the UART should see them.
    virtual ModemInputs GetModemInputs() = 0;
    // Bytes already handed over that the far end has not taken yet, where the host can tell
    // (a socket's or pipe's unread bytes, a terminal's output queue); 0 where it cannot.
    virtual size_t OutputPending() { return 0; }
    // False while the far end is held off: a byte stream has no CTS wire, so a lowered RTS is
    // honoured by not reading it, and the far end waits on its full pipe or socket.
    virtual bool ReadyToReceive() const { return true; }
    // A stream keeps no time of its own; a serial device does.
    virtual LinePacing Pacing() const { return LinePacing::Machine; }

    // A descriptor to poll for input (and for output room when WantsWriteRoom), or -1 when the
    // endpoint notifies through SetNotifier instead.
    virtual int PollFd() const { return -1; }
    // True when the modem inputs can change without the descriptor becoming readable, so the
    // machine must look at them now and then (serial devices).
    virtual bool NeedsModemPolling() const { return false; }
    // Called from any thread when input arrives, room appears or a modem input changes.
    virtual void SetNotifier(std::function<void()> notify) { (void)notify; }
    // A short description for messages ("tcp:localhost:2323").
    virtual std::string Describe() const = 0;
};

// Opens an endpoint from its text (the forms above). On failure returns nullptr and sets error.
std::unique_ptr<LineEndpoint> OpenLineEndpoint(const std::string& spec, std::string& error);

// The kinds one by one (nullptr and error text on failure).
std::unique_ptr<LineEndpoint> OpenSerialDevice(const std::string& path, std::string& error);
std::unique_ptr<LineEndpoint> ConnectTcp(const std::string& host, const std::string& port,
                                         std::string& error);
std::unique_ptr<LineEndpoint> ConnectTelnet(const std::string& host, const std::string& port,
                                            std::string& error);
std::unique_ptr<LineEndpoint> ConnectUnix(const std::string& path, std::string& error);
std::unique_ptr<LineEndpoint> AdoptFd(int fd, std::string& error);
std::unique_ptr<LineEndpoint> OpenStdioLine(std::string& error);
// otherEnd receives the slave path to attach a program to.
std::unique_ptr<LineEndpoint> CreatePty(std::string& otherEnd, std::string& error);
std::unique_ptr<LineEndpoint> StartExec(const std::string& command, std::string& error);
// A line with nothing on it: no carrier, output lost.
std::unique_ptr<LineEndpoint> MakeDeadLine(const std::string& why);

// Two endpoints joined back to back in memory, each holding at most `capacity` bytes in flight
// towards the other. One's DTR is the other's DSR and DCD, one's RTS the other's CTS (a null
// modem cable). Tests can also drive the far end directly through the returned pair. In-memory
// lines are unpaced (LinePacing::None), so that tests can pump a burst through in one go.
struct MemoryLinePair {
    std::unique_ptr<LineEndpoint> first;
    std::unique_ptr<LineEndpoint> second;
};
MemoryLinePair MakeMemoryLinePair(size_t capacity = 16);

// An in-memory endpoint whose far end is driven by the test itself: at most `capacity` bytes
// each way, and carrier, CTS and DSR on until the test says otherwise.
class MemoryLineFarEnd;
struct MemoryLine {
    std::unique_ptr<LineEndpoint> endpoint; // attach this behind a UART
    std::shared_ptr<MemoryLineFarEnd> far;  // the test's side of the cable
};
MemoryLine MakeMemoryLine(size_t capacity = 4096);

// The test's side of an in-memory line. Thread-safe.
class MemoryLineFarEnd {
  public:
    virtual ~MemoryLineFarEnd() = default;
    // Bytes towards the UART; returns how many fit.
    virtual size_t Write(const std::string& bytes) = 0;
    // Takes everything the UART has sent so far.
    virtual std::string ReadAll() = 0;
    // Sets the modem inputs the UART sees.
    virtual void SetModemInputs(const ModemInputs& inputs) = 0;
    // The UART's DTR and RTS as last set.
    virtual ModemOutputs GetModemOutputs() = 0;
    // The speed and framing last applied.
    virtual LineSettings GetSettings() = 0;
};
