// The session start's port: opened by port type, set up as the parameters ask, and released by
// the shutdown; a second shutdown releases nothing twice.
#include "app/SessionPhase.h"
#include "comm/UartPort.h"
#include "folder/LineStore.h"
#include "hostinfo/HostInfo.h"
#include "platform/bios/Int6B.h"
#include "platform/clock/Clock.h"
#include "platform/machine/Wiring.h"
#include "session/Engine.h"
#include "session/LogFile.h"
#include "tests/app/shell/ShellFixture.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"

#include <gtest/gtest.h>

namespace {

// Each test starts with the host info asking for a UART at base 0x3F8 on IRQ 4 at 19200 bps.
class SessionPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitFileHelpers();
        InitDatePictures();
        HostInfoRecord& info = Parameters().HostInfo;
        info.PortType = 1;
        info.UartBase = 0x3F8;
        info.UartIrq = 4;
        info.BaudRate = 19200;
        info.PacketId = "CORVID";
    }
    void TearDown() override {
        // Shutdown and a phase reset run even after a failed check, so no port or folder carries
        // into the next test.
        Shutdown();
        ResetSessionPhase();
    }
    // Attaches one end of an in-memory line to a simulated UART at the base and IRQ from SetUp,
    // then starts the machine; the far end returned lets a test watch the modem outputs.
    MemoryLine Attach(UartChip chip = UartChip::Uart16550A) {
        MemoryLine line = MakeMemoryLine();
        AttachUart(0x3F8, 4, chip, std::move(line.endpoint));
        StartMachine();
        return line;
    }

    ScopedMachine machine;
};

TEST_F(SessionPortTest, EachPortTypeOpensItsDriver) {
    MemoryLine line = Attach();
    struct Case {
        const char* label;
        uint8_t portType;
        int32_t baud;
        bool opens;
        uint8_t parity; // as the port records it
        uint8_t dataBits;
    } cases[] = {
        {"1: the UART, 8N1 whatever the record says", 1, 19200, true, 0, 8},
        {"2: BIOS services", 2, 9600, true, 2, 7},
        {"2: a rate function 00h has no code for", 2, 19200, false, 0, 0},
        {"3: network", 3, 19200, true, 0, 8},
        {"4: buffered driver", 4, 19200, true, 2, 7},
        {"5: extended BIOS services", 5, 19200, true, 2, 7},
        {"6: network, second kind", 6, 19200, true, 0, 8},
        {"7: no driver", 7, 19200, false, 0, 0},
        {"0: no driver", 0, 19200, false, 0, 0},
    };
    for (const Case& c : cases) {
        HostInfoRecord& info = Parameters().HostInfo;
        info.PortType = c.portType;
        info.PortNumber = 1;
        info.BaudRate = c.baud;
        // Parity 2 and 7 data bits are stored for every case, so types that ignore them report 0
        // and 8.
        info.Parity = 2; // used by port types 2, 4 and 5 only
        info.DataBits = 7;
        info.StopBits = 1;
        // The network block: 19200 bps, 8N1.
        info.NetParamBlock = {0x0E, 0, 0, 15, 3, 0, 0, 15, 3, 0, 0, 1, 1, 0, 0};
        std::unique_ptr<CommPort> port = OpenSessionPort();
        EXPECT_EQ(port != nullptr, c.opens) << c.label;
        if (!port) {
            continue;
        }
        EXPECT_TRUE(line.far->GetModemOutputs().dataTerminalReady) << c.label << ": DTR up";
        int32_t baud = 0;
        // 0xFF as a start value shows whether GetLineParams wrote parity at all.
        uint8_t parity = 0xFF, dataBits = 0, stopBits = 0;
        port->GetLineParams(baud, parity, dataBits, stopBits, LineParamsSource::Stored);
        EXPECT_EQ(baud, c.baud) << c.label;
        EXPECT_EQ(parity, c.parity) << c.label;
        EXPECT_EQ(dataBits, c.dataBits) << c.label;
        EXPECT_EQ(stopBits, 1) << c.label;
        // Only the UART is also read back from the hardware, to check the rate and word size
        // really programmed.
        if (c.portType == 1) {
            port->GetLineParams(baud, parity, dataBits, stopBits, LineParamsSource::Hardware);
            EXPECT_EQ(baud, 19200) << c.label << ": as the UART is programmed";
            EXPECT_EQ(dataBits, 8) << c.label;
        }
    }
}

TEST_F(SessionPortTest, ShutdownLeavesOnlyTheTypeThreePortObjectInPlace) {
    for (uint8_t portType : {uint8_t{3}, uint8_t{6}}) {
        SCOPED_TRACE(portType);
        MemoryLine net = MakeMemoryLine();
        // Both network types, 3 and 6, open the memory line attached as network port 0.
        AttachNetworkLine(0, std::move(net.endpoint));
        HostInfoRecord& info = Parameters().HostInfo;
        info.PortType = portType;
        info.NetPortNumber = 0;
        SessionPhase().Port = OpenSessionPort();
        ASSERT_NE(SessionPhase().Port, nullptr);
        EXPECT_TRUE(net.far->GetModemOutputs().dataTerminalReady);
        Shutdown();
        EXPECT_EQ(SessionPhase().Port, nullptr);
        EXPECT_EQ(Session().Port, nullptr);
        EXPECT_FALSE(net.far->GetModemOutputs().dataTerminalReady) << "DTR dropped";
        // Only type 3 leaves its port object in LeftInPlace after shutdown; type 6 leaves nothing.
        EXPECT_EQ(SessionPhase().LeftInPlace != nullptr, portType == 3);
        // Cleared so the next port type starts with nothing left in place.
        SessionPhase().LeftInPlace.reset();
    }
}

TEST_F(SessionPortTest, TheUartsInterruptLineChoosesItsVector) {
    struct Case {
        const char* label;
        uint8_t irq;
        uint8_t vector;
    } cases[] = {
        {"first controller", 4, 12},
        {"first controller, lowest", 0, 8},
        {"second controller", 11, 115},
        {"second controller, highest", 15, 119},
    };
    for (const Case& c : cases) {
        // Reset per case so a vector or line stored by an earlier case cannot pass this one.
        ResetUartDriver();
        Parameters().HostInfo.UartIrq = c.irq;
        // Whether or not a UART answers there, the table entry is set before the open.
        std::unique_ptr<CommPort> port = OpenSessionPort();
        EXPECT_EQ(UartDriver().vector[0], c.vector) << c.label;
        if (c.irq != 0) { // a zero is not stored: the entry keeps its default line
            EXPECT_EQ(UartDriver().irq[0], c.irq) << c.label;
        }
    }
}

TEST_F(SessionPortTest, ConfigurePortSetsFlowControlAndTheFifo) {
    struct Case {
        const char* label;
        UartChip chip;
        uint8_t portType;
        bool rtsCts, dtrDsr, xonXoff;
        bool handshake, xon, fifo;
    } cases[] = {
        {"nothing asked", UartChip::Uart16550A, 1, false, false, false, false, false, true},
        {"RTS/CTS", UartChip::Uart16550A, 1, true, false, false, true, false, true},
        {"DTR/DSR", UartChip::Uart16550A, 1, false, true, false, true, false, true},
        {"XON/XOFF", UartChip::Uart16550A, 1, false, false, true, false, true, true},
        {"XON/XOFF is not for type 4", UartChip::Uart16550A, 4, false, false, true, false, false,
         false},
        {"no FIFO on a 16450", UartChip::Uart16450, 1, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        MemoryLine line = Attach(c.chip);
        HostInfoRecord& info = Parameters().HostInfo;
        // The port is opened as a UART, then the record's type is changed so ConfigurePort applies
        // that type's rules to a real UART.
        info.PortType = 1;
        std::unique_ptr<CommPort> port = OpenSessionPort();
        ASSERT_NE(port, nullptr) << c.label;
        info.PortType = c.portType;
        info.RtsCts = c.rtsCts;
        info.DtrDsr = c.dtrDsr;
        info.XonXoff = c.xonXoff;
        ConfigurePort(*port);
        const PortRecord* record = port->Record();
        // RTS/CTS and DTR/DSR both set the same stop and resume thresholds, 3800 and 200; without
        // either both are 0.
        EXPECT_EQ(record->handshakeStopThreshold.load(), c.handshake ? 3800 : 0) << c.label;
        EXPECT_EQ(record->handshakeResumeThreshold.load(), c.handshake ? 200 : 0) << c.label;
        EXPECT_EQ(record->xonXoffEnabled.load(), c.xon) << c.label;
        if (c.xon) {
            EXPECT_EQ(record->xoffThreshold.load(), 3600) << c.label;
            EXPECT_EQ(record->xonThreshold.load(), 400) << c.label;
        }
        EXPECT_EQ(UartAt(0x3F8)->FifoEnabled(), c.fifo) << c.label;
        // The port is released and the machine stopped so the next case's Attach starts with a
        // fresh UART.
        port.reset();
        StopMachine();
    }
}

TEST_F(SessionPortTest, ShutdownWritesTheFoldersDropsDtrAndReleasesEverythingOnce) {
    TempDrive drive;
    MemoryLine line = Attach();
    SessionPhase().Port = OpenSessionPort();
    SessionPhase().InFolder = OpenFolder(InFolderName(), WhenEmpty::Erase);
    SessionPhase().OutFolder = OpenFolder(OutFolderName(), WhenEmpty::Erase);
    ASSERT_TRUE(SessionPhase().Port && SessionPhase().InFolder && SessionPhase().OutFolder);
    FolderMessage received;
    received.Header.BBS = "CIS";
    received.AddLine("kept");
    ASSERT_TRUE(SessionPhase().InFolder->AddMessage(received, 0, AttachmentCopy::Keep));
    // Opened so the shutdown's closing of the log can be checked.
    ASSERT_TRUE(OpenLogFile("CORVID.LOG"));
    ASSERT_TRUE(line.far->GetModemOutputs().dataTerminalReady);

    Shutdown();
    EXPECT_EQ(SessionPhase().Port, nullptr);
    EXPECT_EQ(Session().Port, nullptr) << "the engine no longer sees the port";
    EXPECT_EQ(Session().InFolder, nullptr);
    EXPECT_EQ(Session().OutFolder, nullptr);
    EXPECT_FALSE(LogFile().LogOpen);
    EXPECT_TRUE(std::filesystem::exists(drive.Root() / "CORVID.IN")) << "holds a message";
    EXPECT_FALSE(std::filesystem::exists(drive.Root() / "CORVID.OUT")) << "empty: erased";

    // A second shutdown must release nothing twice and leave the incoming folder's one message as
    // written.
    Shutdown(); // after a crash report following the normal end
    EXPECT_EQ(SessionPhase().Port, nullptr);
    MessageFolderPtr reopened = OpenFolder("CORVID.IN", WhenEmpty::Keep);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->Count, 1);
}

} // namespace
