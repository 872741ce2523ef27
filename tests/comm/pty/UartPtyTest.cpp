// The UART driver through a real pseudo-terminal: the serial-device endpoint sits on the slave
// side, the test plays the far end on the master side and reads the slave's termios.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "comm/CommPort.h"
#include "comm/UartPort.h"
#include "platform/line/Line.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"

namespace {

// A bound on a hang while the machine thread catches up, not a measurement.
constexpr auto SettleLimit = std::chrono::seconds(10);

class UartPty : public ::testing::Test {
  protected:
    void SetUp() override {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        m_slavePath = ptsname(m_master);
        std::string error;
        std::unique_ptr<LineEndpoint> device = OpenSerialDevice(m_slavePath, error);
        ASSERT_NE(device, nullptr) << error;
        ASSERT_NE(AttachUart(0x3F8, 4, UartChip::Uart16550A, std::move(device)), nullptr);
        // A second descriptor on the slave, only to read its settings.
        m_slave = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(m_slave, 0);
        StartMachine();
    }

    void TearDown() override {
        m_port.reset();
        StopMachine();
        CloseOpenPorts();
        ResetMachine();
        ResetUartDriver();
        if (m_slave >= 0) {
            close(m_slave);
        }
        if (m_master >= 0) {
            close(m_master);
        }
    }

    // Waits until the slave's termios shows the wanted speed and stop bits.
    termios SettledTermios(speed_t speed, bool twoStops) {
        termios settings{};
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < SettleLimit) {
            tcgetattr(m_slave, &settings);
            if (cfgetospeed(&settings) == speed && ((settings.c_cflag & CSTOPB) != 0) == twoStops) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return settings;
    }

    std::string ReadMaster(size_t wanted) {
        std::string bytes;
        const auto start = std::chrono::steady_clock::now();
        while (bytes.size() < wanted && std::chrono::steady_clock::now() - start < SettleLimit) {
            pollfd fd{m_master, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0) {
                char buffer[256];
                const ssize_t got = read(m_master, buffer, sizeof buffer);
                if (got > 0) {
                    bytes.append(buffer, static_cast<size_t>(got));
                }
            }
        }
        return bytes;
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::unique_ptr<UartPort> m_port;
};

TEST_F(UartPty, SettingsReachTheSlaveAndBytesFlowBothWays) {
    struct Row {
        const char* label;
        int32_t baud;
        uint8_t parity;
        uint8_t dataBits;
        uint8_t stopBits;
        speed_t speed;
        bool twoStops;
    };
    const Row rows[] = {
        {"2400 7E2", 2400, ParityEven, 7, 2, B2400, true},
        {"9600 8N1", 9600, ParityNone, 8, 1, B9600, false},
        {"38400 7O1", 38400, ParityOdd, 7, 1, B38400, false},
        {"115200 8N2", 115200, ParityNone, 8, 2, B115200, true},
    };
    m_port = UartPort::Create(0, 1200, ParityNone, 8, 1, 4096, 4096, 0x50);
    ASSERT_NE(m_port, nullptr) << CommStatus;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        m_port->SetLineParams(row.baud, row.parity, row.dataBits, row.stopBits);
        ASSERT_EQ(CommStatus, 0);
        const termios settings = SettledTermios(row.speed, row.twoStops);
        EXPECT_EQ(cfgetospeed(&settings), row.speed);
        EXPECT_EQ(cfgetispeed(&settings), row.speed);
        EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, row.twoStops);
        // A Linux pty forces 8 data bits and no parity whatever is asked, so character size and
        // parity are checked where the endpoint takes them: the UART's programmed framing.
        const LineSettings framing = UartAt(0x3F8)->GetLineSettings();
        EXPECT_EQ(framing.dataBits, row.dataBits);
        EXPECT_EQ(static_cast<uint8_t>(framing.parity), row.parity);
        EXPECT_EQ(framing.stopBits, row.stopBits);

        const std::string toPort = std::string("to port at ") + row.label + "\r";
        ASSERT_EQ(write(m_master, toPort.data(), toPort.size()),
                  static_cast<ssize_t>(toPort.size()));
        std::string received;
        for (size_t i = 0; i < toPort.size(); ++i) {
            uint8_t ch = 0;
            m_port->ReadCharTimed(ch, 182);
            ASSERT_EQ(CommStatus, 0) << "after " << received;
            received.push_back(static_cast<char>(ch));
        }
        EXPECT_EQ(received, toPort);

        const std::string fromPort = std::string("from port at ") + row.label + "\r\n";
        m_port->WriteStringTimed(fromPort, 182);
        ASSERT_EQ(CommStatus, 0);
        EXPECT_EQ(ReadMaster(fromPort.size()), fromPort);
    }
}

} // namespace
