// Two UartPorts on two UART models joined by a null-modem cable, 1 MB each way at once with the
// machine thread running for real: nothing may be lost or reordered, and flow control must
// actually have held each sender off along the way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/CommPort.h"
#include "comm/UartPort.h"
#include "platform/clock/Activity.h"
#include "platform/line/Line.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"

namespace {

constexpr size_t TransferBytes = 1 << 20;
constexpr uint16_t RingSize = 4096;
constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;
// A bound on a hang, not a measurement: the transfer normally takes a few seconds.
constexpr auto GiveUpAfter = std::chrono::minutes(4);

enum class Flow { XonXoff, RtsCts };

// A reproducible byte stream per direction. With XON/XOFF on, the two flow characters cannot
// be data, so they are replaced.
class Pattern {
  public:
    Pattern(uint32_t seed, Flow flow) : m_state(seed), m_flow(flow) {}
    uint8_t Next() {
        m_state = m_state * 1664525u + 1013904223u;
        uint8_t byte = static_cast<uint8_t>(m_state >> 24);
        if (m_flow == Flow::XonXoff && (byte == Xon || byte == Xoff)) {
            byte = static_cast<uint8_t>(byte + 1);
        }
        return byte;
    }

  private:
    uint32_t m_state;
    Flow m_flow;
};

// One side of the cable: sends its stream and checks the stream from the other side.
struct Side {
    Side(const char* sideName, Pattern sendStream, Pattern receiveStream)
        : name(sideName), toSend(sendStream), expected(receiveStream) {}

    const char* name;
    std::unique_ptr<UartPort> port;
    Pattern toSend;
    Pattern expected;
    std::vector<uint8_t> pending; // generated, not yet queued
    size_t sent = 0;
    size_t received = 0;
    size_t mismatches = 0;
    size_t firstMismatch = 0;
    // The reader lets its ring fill until flow control engages, then drains it.
    bool holding = true;
    int holdOffs = 0;
};

bool FlowEngaged(CommPort& port, Flow flow) {
    return flow == Flow::XonXoff ? port.XonXoffState() >= 3 : port.HandshakeState() >= 3;
}

// Queues as much of the stream as fits; returns whether anything moved.
bool Send(Side& side) {
    if (side.sent >= TransferBytes) {
        return false;
    }
    const uint16_t room = side.port->OutputRoom();
    if (room == 0) {
        return false;
    }
    const size_t chunk = std::min<size_t>(room, TransferBytes - side.sent);
    while (side.pending.size() < chunk) {
        side.pending.push_back(side.toSend.Next());
    }
    uint16_t count = 0;
    side.port->WriteBlockFast(side.pending.data(), static_cast<uint16_t>(chunk), count);
    EXPECT_EQ(CommStatus, 0) << side.name;
    side.pending.erase(side.pending.begin(), side.pending.begin() + count);
    side.sent += count;
    return count > 0;
}

bool Receive(Side& side, Flow flow, bool senderDone) {
    CommPort& port = *side.port;
    if (side.holding) {
        if (FlowEngaged(port, flow)) {
            ++side.holdOffs;
            side.holding = false;
        } else if (!senderDone) {
            return false;
        }
    }
    const uint16_t waiting = port.InputCount();
    if (waiting == 0) {
        side.holding = true;
        return false;
    }
    uint8_t buffer[RingSize];
    uint16_t count = 0;
    port.ReadBlockFast(buffer, waiting, count, DelimiterSet());
    EXPECT_EQ(CommStatus, 0) << side.name;
    for (uint16_t i = 0; i < count; ++i) {
        if (buffer[i] != side.expected.Next() && side.mismatches++ == 0) {
            side.firstMismatch = side.received + i;
        }
    }
    side.received += count;
    return count > 0;
}

class UartStress : public ::testing::TestWithParam<Flow> {
  protected:
    void TearDown() override {
        StopMachine();
        CloseOpenPorts();
        ResetMachine();
        ResetUartDriver();
    }
};

TEST_P(UartStress, OneMegabyteEachWayArrivesWhole) {
    const Flow flow = GetParam();
    MemoryLinePair cable = MakeMemoryLinePair();
    ASSERT_NE(AttachUart(0x3F8, 4, UartChip::Uart16550A, std::move(cable.first)), nullptr);
    ASSERT_NE(AttachUart(0x2F8, 3, UartChip::Uart16550A, std::move(cable.second)), nullptr);
    StartMachine();

    Side sides[2] = {{"COM1", Pattern(1, flow), Pattern(2, flow)},
                     {"COM2", Pattern(2, flow), Pattern(1, flow)}};
    for (int i = 0; i < 2; ++i) {
        sides[i].port = UartPort::Create(static_cast<uint8_t>(i), 115200, ParityNone, 8, 1,
                                         RingSize, RingSize, 0x50 | OptNoReadPrecheck);
        ASSERT_NE(sides[i].port, nullptr) << CommStatus;
        SetUartFifo(UartDriver().baseAddress[i], FifoSetting::Enable, 8);
        if (flow == Flow::XonXoff) {
            sides[i].port->EnableXonXoff(3600, 400);
        } else {
            sides[i].port->EnableHandshake(3800, 200, HandshakeRts | HandshakeCts);
        }
        ASSERT_EQ(CommStatus, 0);
    }

    const auto start = std::chrono::steady_clock::now();
    while (sides[0].received < TransferBytes || sides[1].received < TransferBytes) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, GiveUpAfter)
            << "sent " << sides[0].sent << "/" << sides[1].sent << ", received "
            << sides[0].received << "/" << sides[1].received;
        bool moved = false;
        moved |= Send(sides[0]);
        moved |= Send(sides[1]);
        moved |= Receive(sides[0], flow, sides[1].sent >= TransferBytes);
        moved |= Receive(sides[1], flow, sides[0].sent >= TransferBytes);
        if (!moved) {
            WaitForActivity();
        }
    }

    for (Side& side : sides) {
        SCOPED_TRACE(side.name);
        EXPECT_EQ(side.received, TransferBytes);
        EXPECT_EQ(side.mismatches, 0u) << "first at byte " << side.firstMismatch;
        EXPECT_EQ(side.port->Record()->overflowCount, 0);
        EXPECT_EQ(side.port->LineStatus() & 0x1E, 0);
        EXPECT_GT(side.holdOffs, 0) << "flow control never held the sender off";
        side.port->WaitOutputEmpty(91);
        EXPECT_EQ(CommStatus, 0);
    }
    StopMachine();
}

INSTANTIATE_TEST_SUITE_P(Flows, UartStress, ::testing::Values(Flow::XonXoff, Flow::RtsCts),
                         [](const ::testing::TestParamInfo<Flow>& info) {
                             return info.param == Flow::XonXoff ? "XonXoff" : "RtsCts";
                         });

} // namespace
