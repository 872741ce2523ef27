// The terminal side against the simulator's host side, both running for real: over an
// in-memory line and over a socket pair behind the UART, in both directions, with faults.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "comm/UartPort.h"
#include "platform/clock/Activity.h"
#include "platform/dos/Dos.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"
#include "sim/BHost.h"
#include "tests/e2e/bplus/MemoryPortChannel.h"
#include "tests/support/FileBytes.h"
#include "transfer/BProtocol.h"

namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (auto& c : s) {
        c = static_cast<char>(random() & 0xFF);
    }
    return s;
}

// What the terminal's side of one transfer ended with.
struct TerminalResult {
    bool carried = false;
    uint16_t status = 0xFFFF;
};

// The terminal's loop as a caller runs it: ENQ to HandleEnq, DLE to ProcessLeadIn, until one
// session has run or the time is up.
TerminalResult RunTerminal(CommPort& port, BProtocol& protocol, std::atomic<bool>& hostDone) {
    TerminalResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!port.InputReady()) {
            if (hostDone) {
                break;
            }
            WaitForActivity();
            continue;
        }
        uint8_t c = 0;
        port.ReadChar(c);
        if (c == BEnq) {
            protocol.HandleEnq();
        } else if (c == BDle) {
            result.carried = protocol.ProcessLeadIn();
            result.status = CommStatus;
            if (result.carried || protocol.FailureCode() != 0) {
                break;
            }
        }
    }
    return result;
}

class BPlusSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProtocolNames();
        dir = fs::temp_directory_path() /
              ("bplus-e2e-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "terminal");
        fs::create_directories(dir / "host");
        ASSERT_TRUE(DosConfigure("C=/", (dir / "terminal").string()));
    }
    void TearDown() override {
        fs::remove_all(dir);
        DosConfigure("C=/", "");
    }

    // One transfer over an in-memory line: the host on its own thread, the terminal here.
    std::pair<BHostResult, TerminalResult> RunInMemory(int32_t baud, const BHostOptions& options,
                                                       const BHostTransfer& transfer,
                                                       uint8_t existsAnswer = ExistsOverwrite,
                                                       std::function<void(BProtocol&)> setUp = {}) {
        MemoryPort port(baud);
        MemoryPortChannel channel(port);
        BHostResult hostResult;
        std::atomic<bool> hostDone{false};
        BHost host(channel, options);
        std::thread hostThread([&] {
            hostResult = host.Run(transfer);
            hostDone = true;
        });
        BProtocol protocol(port, existsAnswer);
        protocol.OfferFile("OUTGOING.BIN");
        if (setUp) {
            setUp(protocol);
        }
        const TerminalResult terminal = RunTerminal(port, protocol, hostDone);
        port.Close();
        hostThread.join();
        return {hostResult, terminal};
    }

    BHostTransfer Download(const std::string& data, const std::string& name = "FILE.BIN") {
        WriteFile(dir / "host" / "source.bin", data);
        BHostTransfer t;
        t.direction = TransferDirection::ToTerminal;
        t.requestName = name;
        t.sourcePath = (dir / "host" / "source.bin").string();
        return t;
    }

    BHostTransfer Upload(const std::string& data, const std::string& name = "OUTGOING.BIN") {
        WriteFile(dir / "terminal" / "OUTGOING.BIN", data);
        BHostTransfer t;
        t.direction = TransferDirection::FromTerminal;
        t.requestName = name;
        t.intoDir = (dir / "host").string();
        return t;
    }

    static BHostOptions Host(BVariant variant) {
        BHostOptions o;
        o.variant = variant;
        o.byteWaitMs = 2000; // the host notices a lost packet quickly
        o.enqWaitMs = 1000;
        return o;
    }

    fs::path dir;
};

struct TransferCase {
    const char* label;
    BVariant variant;
    int32_t baud;
    size_t size;
    size_t packetBytes; // data bytes per packet the host reports in use
};

TEST_F(BPlusSession, DownloadsAndUploadsInMemory) {
    const TransferCase cases[] = {
        {"Classic B, empty", BVariant::Classic, 9600, 0, 512},
        {"Classic B, 1 byte", BVariant::Classic, 9600, 1, 512},
        {"Classic B, 1024 bytes", BVariant::Classic, 9600, 1024, 512},
        {"Classic B, 1 MB", BVariant::Classic, 9600, 1 << 20, 512},
        {"B Plus at 300 bps: 128-byte blocks", BVariant::Plus, 300, 5000, 128},
        {"B Plus at 1200 bps: 512-byte blocks", BVariant::Plus, 1200, 5000, 512},
        {"B Plus, empty", BVariant::Plus, 9600, 0, 1024},
        {"B Plus, 1 byte", BVariant::Plus, 9600, 1, 1024},
        {"B Plus, exactly 1024 bytes", BVariant::Plus, 9600, 1024, 1024},
        {"B Plus, 1 MB", BVariant::Plus, 9600, 1 << 20, 1024},
    };
    for (const auto& c : cases) {
        const std::string data = RandomBytes(c.size, static_cast<uint32_t>(c.size + c.baud));
        {
            fs::remove(dir / "terminal" / "FILE.BIN");
            auto [host, terminal] = RunInMemory(c.baud, Host(c.variant), Download(data));
            EXPECT_EQ(host.outcome, BHostOutcome::Completed) << c.label << ": " << host.detail;
            EXPECT_TRUE(terminal.carried) << c.label;
            EXPECT_EQ(terminal.status, 0) << c.label;
            EXPECT_EQ(host.plusNegotiated, c.variant == BVariant::Plus) << c.label;
            EXPECT_EQ(host.crcInUse, c.variant == BVariant::Plus) << c.label;
            if (c.variant == BVariant::Plus) {
                EXPECT_EQ(host.packetBytes, c.packetBytes) << c.label;
                EXPECT_EQ(host.sendAhead, 2u) << c.label;
            }
            EXPECT_TRUE(ReadFile(dir / "terminal" / "FILE.BIN") == data)
                << c.label << ": download differs";
        }
        {
            fs::remove_all(dir / "host" / "OUTGOING.BIN");
            auto [host, terminal] = RunInMemory(c.baud, Host(c.variant), Upload(data));
            EXPECT_EQ(host.outcome, BHostOutcome::Completed) << c.label << ": " << host.detail;
            EXPECT_TRUE(terminal.carried) << c.label;
            EXPECT_EQ(terminal.status, 0) << c.label;
            EXPECT_TRUE(ReadFile(host.storedPath) == data) << c.label << ": upload differs";
        }
    }
}

TEST_F(BPlusSession, ResumeOfAPartialDownload) {
    const std::string data = RandomBytes(200000, 7);
    WriteFile(dir / "terminal" / "FILE.BIN", data.substr(0, 80000));
    auto [host, terminal] = RunInMemory(9600, Host(BVariant::Plus), Download(data), ExistsResume);
    EXPECT_EQ(host.outcome, BHostOutcome::Completed) << host.detail;
    EXPECT_TRUE(host.resumeRequested);
    EXPECT_EQ(host.resumeOffset, 80000u);
    EXPECT_EQ(terminal.status, 0);
    EXPECT_TRUE(ReadFile(dir / "terminal" / "FILE.BIN") == data);
}

TEST_F(BPlusSession, ResumeOfADifferentPartialFileStartsOver) {
    const std::string data = RandomBytes(50000, 8);
    WriteFile(dir / "terminal" / "FILE.BIN", std::string(20000, 'z'));
    auto [host, terminal] = RunInMemory(9600, Host(BVariant::Plus), Download(data), ExistsResume);
    EXPECT_EQ(host.outcome, BHostOutcome::Completed) << host.detail;
    EXPECT_EQ(terminal.status, 0);
    EXPECT_TRUE(ReadFile(dir / "terminal" / "FILE.BIN") == data);
}

TEST_F(BPlusSession, HostileNamesStayConfined) {
    struct Case {
        const char* label;
        std::string name;
        std::string stored; // "" when refused
    };
    const Case cases[] = {
        {"absolute host path", "/etc/corvid-evil", "CORVID-EVIL"},
        {"drive and directories", "C:\\DOS\\EVIL.COM", "EVIL.COM"},
        {"climbing with both slash kinds", "..\\../..\\evil.txt", "EVIL.TXT"},
        {"only dot-dot", "..", ""},
    };
    for (const auto& c : cases) {
        auto [host, terminal] =
            RunInMemory(9600, Host(BVariant::Plus), Download("hostile", c.name));
        if (c.stored.empty()) {
            EXPECT_NE(host.outcome, BHostOutcome::Completed) << c.label;
            EXPECT_EQ(host.failureText, "CCannot create file") << c.label;
            EXPECT_NE(terminal.status, 0) << c.label;
        } else {
            EXPECT_EQ(host.outcome, BHostOutcome::Completed) << c.label;
            EXPECT_EQ(ReadFile(dir / "terminal" / c.stored), "hostile") << c.label;
        }
    }
    EXPECT_FALSE(fs::exists("/etc/corvid-evil"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    // Uploads: only the offered file goes, whatever the path in front of its name.
    auto [okHost, okTerminal] =
        RunInMemory(9600, Host(BVariant::Plus), Upload("mine", "C:\\ANY\\outgoing.bin"));
    EXPECT_EQ(okHost.outcome, BHostOutcome::Completed);
    EXPECT_EQ(ReadFile(okHost.storedPath), "mine");
    auto [badHost, badTerminal] =
        RunInMemory(9600, Host(BVariant::Plus), Upload("mine", "/etc/passwd"));
    EXPECT_EQ(badHost.outcome, BHostOutcome::PeerFailure);
    EXPECT_EQ(badHost.failureText, "MFile not found");
    EXPECT_NE(badTerminal.status, 0);
}

std::atomic<bool> g_cancel{false};
bool CancelPressed() {
    return g_cancel.load();
}

TEST_F(BPlusSession, FailureTextsReachTheHost) {
    struct Case {
        const char* label;
        bool download;
        char fileType;
        uint8_t exists;
        bool cancel;
        std::string failure;
        uint16_t terminalStatus;
    };
    const Case cases[] = {
        {"file type Z", true, 'Z', ExistsOverwrite, false, "NUnimplemented File Type",
         BStatusBadPacket},
        {"an existing file with answer skip", true, 'B', ExistsSkip, false, "CCannot create file",
         BStatusSkipped},
        {"Cancel during a download", true, 'B', ExistsOverwrite, true, "AAborted by user", 0},
        {"Cancel during an upload", false, 'B', ExistsOverwrite, true, "AAborted by user", 0},
    };
    const std::string data = RandomBytes(40000, 5);
    for (const auto& c : cases) {
        WriteFile(dir / "terminal" / "FILE.BIN", "already here");
        BHostTransfer transfer = c.download ? Download(data) : Upload(data);
        transfer.fileType = c.fileType;
        g_cancel = false;
        auto [host, terminal] =
            RunInMemory(9600, Host(BVariant::Plus), transfer, c.exists, [&](BProtocol& protocol) {
                if (!c.cancel) {
                    return;
                }
                protocol.Port().SetAbortHook(&CancelPressed);
                // The user presses Cancel once some data has moved.
                protocol.SetStatusHook([](TransferProtocol& p, bool, bool) {
                    if (p.BytesTransferred() > 5000) {
                        g_cancel = true;
                    }
                });
            });
        g_cancel = false;
        EXPECT_EQ(host.outcome, BHostOutcome::PeerFailure) << c.label << ": " << host.detail;
        EXPECT_EQ(host.failureText, c.failure) << c.label;
        EXPECT_NE(terminal.status, 0) << c.label;
        if (c.terminalStatus != 0) {
            EXPECT_EQ(terminal.status, c.terminalStatus) << c.label;
        }
        if (c.exists == ExistsSkip) {
            EXPECT_EQ(ReadFile(dir / "terminal" / "FILE.BIN"), "already here") << c.label;
        }
    }
}

struct FaultCase {
    const char* label;
    TransferDirection direction;
    BFault fault;
};

TEST_F(BPlusSession, FaultsEndIdenticalOrFailCleanly) {
    const FaultCase cases[] = {
        {"download, 3rd packet corrupted",
         TransferDirection::ToTerminal,
         {BFaultKind::CorruptPacket, 3, 0, ""}},
        {"download, 4th packet dropped",
         TransferDirection::ToTerminal,
         {BFaultKind::DropPacket, 4, 0, ""}},
        {"download, last packet dropped",
         TransferDirection::ToTerminal,
         {BFaultKind::DropPacket, 14, 0, ""}},
        {"download, line noise", TransferDirection::ToTerminal, {BFaultKind::Noise, 5, 40, ""}},
        {"download, a stall", TransferDirection::ToTerminal, {BFaultKind::Stall, 6, 1500, ""}},
        {"download, an oversize packet",
         TransferDirection::ToTerminal,
         {BFaultKind::Oversize, 5, 1100, ""}},
        {"download, the host fails",
         TransferDirection::ToTerminal,
         {BFaultKind::Failure, 5, 0, "EHost disk error"}},
        {"upload, 3rd acknowledgement dropped",
         TransferDirection::FromTerminal,
         {BFaultKind::DropAck, 3, 0, ""}},
        {"upload, 4th acknowledgement corrupted",
         TransferDirection::FromTerminal,
         {BFaultKind::CorruptAck, 4, 0, ""}},
        {"upload, line noise before the host's first packet",
         TransferDirection::FromTerminal,
         {BFaultKind::Noise, 1, 30, ""}},
        {"upload, a stall", TransferDirection::FromTerminal, {BFaultKind::Stall, 3, 1500, ""}},
    };
    const std::string data = RandomBytes(12000, 99);
    for (const auto& c : cases) {
        BHostOptions options = Host(BVariant::Plus);
        options.faults = {c.fault};
        fs::remove(dir / "terminal" / "FILE.BIN");
        fs::remove_all(dir / "host" / "OUTGOING.BIN");
        const bool download = c.direction == TransferDirection::ToTerminal;
        auto [host, terminal] =
            RunInMemory(9600, options, download ? Download(data) : Upload(data));
        const bool terminalOk = terminal.carried && terminal.status == 0;
        if (terminalOk) {
            const std::string got =
                download ? ReadFile(dir / "terminal" / "FILE.BIN") : ReadFile(host.storedPath);
            EXPECT_TRUE(got == data) << c.label << ": reported complete but differs";
        }
        if (c.fault.kind == BFaultKind::Failure) {
            EXPECT_FALSE(terminalOk) << c.label << ": a host failure must be reported";
            EXPECT_EQ(terminal.status, BStatusFailure) << c.label;
        } else {
            EXPECT_TRUE(terminalOk) << c.label << ": status " << terminal.status;
            EXPECT_EQ(host.outcome, BHostOutcome::Completed) << c.label << ": " << host.detail;
        }
    }
}

TEST_F(BPlusSession, LostAndDamagedPacketsAroundTheRequestAreRecovered) {
    // A host that answers ENQ with the last packet it took, not its own request; lost packets
    // and acknowledgements around the "+" exchange. The host notices a silence after 2 seconds.
    struct Row {
        const char* label;
        TransferDirection direction;
        HostEnqAnswer enqAnswer;
        uint8_t checkMethod;
        BFault fault;
    };
    const Row rows[] = {
        {"upload, first data packet damaged while the request awaits its answer",
         TransferDirection::FromTerminal, HostEnqAnswer::LastReceived, 1,
         {BFaultKind::DamageReceived, 2, 0, ""}},
        {"upload, the same with a host that names its request",
         TransferDirection::FromTerminal, HostEnqAnswer::LastSent, 1,
         {BFaultKind::DamageReceived, 2, 0, ""}},
        {"download, acknowledgement of our + lost", TransferDirection::ToTerminal,
         HostEnqAnswer::LastSent, 0, {BFaultKind::DropAck, 1, 0, ""}},
        {"download, the request lost", TransferDirection::ToTerminal, HostEnqAnswer::LastSent, 1,
         {BFaultKind::DropPacket, 2, 0, ""}},
        {"upload, the request lost", TransferDirection::FromTerminal, HostEnqAnswer::LastReceived,
         1, {BFaultKind::DropPacket, 2, 0, ""}},
    };
    const std::string data = RandomBytes(5000, 7);
    for (const Row& row : rows) {
        BHostOptions options = Host(BVariant::Plus);
        options.enqAnswer = row.enqAnswer;
        options.params.checkMethod = row.checkMethod;
        options.faults = {row.fault};
        fs::remove(dir / "terminal" / "FILE.BIN");
        const bool download = row.direction == TransferDirection::ToTerminal;
        auto [host, terminal] =
            RunInMemory(9600, options, download ? Download(data) : Upload(data));
        EXPECT_TRUE(terminal.carried) << row.label;
        EXPECT_EQ(terminal.status, 0) << row.label;
        EXPECT_EQ(host.outcome, BHostOutcome::Completed) << row.label << ": " << host.detail;
        const std::string got =
            download ? ReadFile(dir / "terminal" / "FILE.BIN") : ReadFile(host.storedPath);
        EXPECT_TRUE(got == data) << row.label << ": differs";
    }
}

TEST_F(BPlusSession, DownloadGivenUpTakesTheHostsFailurePacketOnce) {
    // The second data packet arrives damaged eleven times: the terminal gives up, the host
    // gives up after its own limit and sends its failure packet, which the terminal
    // acknowledges instead of leaving it to a new session. The first packet's data stays.
    BHostOptions options = Host(BVariant::Plus);
    options.params.sendWindow = 0; // one packet outstanding: each round resends only that one
    for (uint32_t nth = 5; nth < 16; ++nth) {
        options.faults.push_back({BFaultKind::CorruptPacket, nth, 0, ""});
    }
    const std::string data = RandomBytes(5000, 8);
    auto [host, terminal] = RunInMemory(9600, options, Download(data));
    EXPECT_TRUE(terminal.carried);
    EXPECT_EQ(terminal.status, BStatusReceiveFailed);
    EXPECT_EQ(host.outcome, BHostOutcome::HostFailure) << host.detail;
    EXPECT_EQ(host.failureText, "ETransfer abandoned");
    EXPECT_TRUE(host.failureAcknowledged);
    EXPECT_EQ(host.naksReceived, 10u) << "one NAK per damaged copy but the last";
    EXPECT_TRUE(ReadFile(dir / "terminal" / "FILE.BIN") == data.substr(0, 1024));
}

// The same transfers with the terminal on a real port: a UART on the machine, its line one end
// of a socket pair, the host on the other.
TEST_F(BPlusSession, OverASocketPairBehindTheUart) {
    struct Case {
        const char* label;
        BVariant variant;
        TransferDirection direction;
        size_t size;
    };
    const Case cases[] = {
        {"B Plus download, 1 MB", BVariant::Plus, TransferDirection::ToTerminal, 1 << 20},
        {"B Plus upload, 300 KB", BVariant::Plus, TransferDirection::FromTerminal, 300000},
        {"Classic B download, 1024 bytes", BVariant::Classic, TransferDirection::ToTerminal, 1024},
        {"Classic B upload, empty", BVariant::Classic, TransferDirection::FromTerminal, 0},
    };
    for (const auto& c : cases) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ScopedMachine machine;
        ResetUartDriver();
        std::string error;
        auto endpoint = AdoptFd(sv[1], error);
        ASSERT_TRUE(endpoint) << error;
        AttachUart(0x3F8, 4, UartChip::Uart16550A, std::move(endpoint));
        // The protocol is under test here, not the line's rate: a megabyte at full speed.
        SetLinePacing(0x3F8, LinePacing::None);
        StartMachine();
        auto port = UartPort::Create(0, 115200, ParityNone, 8, 1, 8192, 8192, 0x50);
        ASSERT_TRUE(port) << c.label;

        const std::string data = RandomBytes(c.size, 3);
        const bool download = c.direction == TransferDirection::ToTerminal;
        fs::remove(dir / "terminal" / "FILE.BIN");
        fs::remove_all(dir / "host" / "OUTGOING.BIN");
        const BHostTransfer transfer = download ? Download(data) : Upload(data);
        FdChannel channel(sv[0], sv[0]);
        BHost host(channel, Host(c.variant));
        BHostResult hostResult;
        std::atomic<bool> hostDone{false};
        std::thread hostThread([&] {
            hostResult = host.Run(transfer);
            hostDone = true;
        });
        BProtocol protocol(*port, ExistsOverwrite);
        protocol.OfferFile("OUTGOING.BIN");
        const TerminalResult terminal = RunTerminal(*port, protocol, hostDone);
        hostThread.join();
        port.reset();
        StopMachine();
        ::close(sv[0]);

        EXPECT_EQ(hostResult.outcome, BHostOutcome::Completed)
            << c.label << ": " << hostResult.detail;
        EXPECT_EQ(terminal.status, 0) << c.label;
        const std::string got =
            download ? ReadFile(dir / "terminal" / "FILE.BIN") : ReadFile(hostResult.storedPath);
        EXPECT_TRUE(got == data) << c.label << ": differs";
    }
}

} // namespace
