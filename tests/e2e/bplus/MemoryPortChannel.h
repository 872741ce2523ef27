#pragma once
#include "sim/ByteChannel.h"
#include "tests/transfer/MemoryPort.h"

// The far end of a MemoryPort as a ByteChannel, for the host side on its own thread.
class MemoryPortChannel : public ByteChannel {
  public:
    explicit MemoryPortChannel(MemoryPort& port) : m_port(port) { port.SetLinked(true); }
    bool Write(const uint8_t* data, size_t count) override {
        m_port.Feed(std::string(reinterpret_cast<const char*>(data), count));
        return true;
    }
    int ReadByte(uint32_t timeoutMs) override {
        const int b = m_port.TakeSentByte(timeoutMs);
        return b == -1 ? ChannelTimeout : b == -2 ? ChannelClosed : b;
    }

  private:
    MemoryPort& m_port;
};
