#pragma once
// A port over an in-memory line for transfer tests. Bytes the test feeds arrive as received
// bytes; bytes the protocol writes are collected for the test to take. Thread-safe, so a peer
// on another thread can play the far end through a MemoryPortChannel.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "comm/CommPort.h"
#include "platform/clock/Activity.h"

class MemoryPort : public CommPort {
  public:
    explicit MemoryPort(int32_t baud = 9600) {
        m_record = &m_portRecord;
        m_portRecord.baud = baud;
        m_portRecord.inputSize = 4096;
        m_portRecord.outputSize = 4096;
        m_portRecord.portOptions = 0x50;
        m_portRecord.dataBits = 8;
    }
    ~MemoryPort() override { m_record = nullptr; }

    // Bytes arriving from the far end.
    void Feed(const std::string& bytes) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_input.insert(m_input.end(), bytes.begin(), bytes.end());
        }
        m_changed.notify_all();
        SignalActivity();
    }
    // Everything the port has sent so far.
    std::string TakeSent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string sent(m_output.begin(), m_output.end());
        m_output.clear();
        return sent;
    }
    // Waits (real time) for one sent byte; -1 after timeoutMs, -2 once the port is closed.
    int TakeSentByte(uint32_t timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !m_output.empty() || m_closed; });
        if (m_output.empty()) {
            return m_closed ? -2 : -1;
        }
        const uint8_t b = m_output.front();
        m_output.pop_front();
        return b;
    }
    // The far end answers the next `trigger` byte the protocol sends with `reply`, once, as a
    // far end that reacts to it would, without a thread.
    void ReplyTo(uint8_t trigger, const std::string& reply) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replyTrigger = trigger;
        m_reply = reply;
        m_replyArmed = true;
    }
    // The far end hangs up (or comes back): carrier follows.
    void SetCarrier(bool present) { m_carrier = present; }
    // The line stops taking bytes (OutputReady false).
    void BlockOutput(bool blocked) { m_outputBlocked = blocked; }
    // Pretends that many bytes still wait in the transmit ring.
    void SetOutputCount(uint16_t count) { m_portRecord.outputCount = count; }
    void Close() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }
    size_t InputLeft() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_input.size();
    }

    void SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) override {
        if (baud != 0) {
            m_portRecord.baud = baud;
        }
        m_portRecord.parity = parity;
        m_portRecord.dataBits = dataBits;
        m_portRecord.stopBits = stopBits;
    }
    void GetLineParams(int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                       LineParamsSource) override {
        baud = m_portRecord.baud;
        parity = m_portRecord.parity;
        dataBits = m_portRecord.dataBits;
        stopBits = m_portRecord.stopBits;
    }
    void SetModemLines(bool dtr, bool rts) override {
        m_portRecord.modemControl = ModemControlOf(dtr, rts);
    }
    void GetModemLines(bool& dtr, bool& rts) override {
        dtr = (m_portRecord.modemControl & Mcr::Dtr) != 0;
        rts = (m_portRecord.modemControl & Mcr::Rts) != 0;
    }
    void ReadChar(uint8_t& ch) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_input.empty()) {
            ch = 255;
            ReportError(ErrBufferEmpty + ErrorOffset);
            CommStatus = ErrBufferEmpty;
            return;
        }
        CommStatus = 0;
        ch = m_input.front();
        m_input.pop_front();
    }
    void PeekChar(uint8_t& ch, uint16_t position) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (position == 0 || m_input.size() < position) {
            ch = 255;
            ReportError(ErrBufferEmpty + ErrorOffset);
            CommStatus = ErrBufferEmpty;
            return;
        }
        CommStatus = 0;
        ch = m_input[position - 1];
    }
    void WriteChar(uint8_t ch) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_outputBlocked) {
                ReportError(ErrBufferFull + ErrorOffset);
                return;
            }
            CommStatus = 0;
            m_output.push_back(ch);
            if (m_replyArmed && ch == m_replyTrigger) {
                m_replyArmed = false;
                m_input.insert(m_input.end(), m_reply.begin(), m_reply.end());
            }
        }
        m_changed.notify_all();
    }
    void KickTransmitter() override {}
    bool InputReady() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_input.empty() && m_linked) {
            // A peer thread plays the far end: give it a moment before reporting nothing.
            m_changed.wait_for(lock, std::chrono::milliseconds(2),
                               [this] { return !m_input.empty(); });
        }
        return !m_input.empty();
    }
    bool OutputReady() override { return !m_outputBlocked; }
    void SendBreak() override {}
    void EnablePortInterrupts(InstallVector) override {}
    void DisablePortInterrupts(RestoreVector) override {}
    void SaveHardwareState(HardwareState&) override {}
    void RestoreHardwareState(const HardwareState&) override {}
    void ReportError(uint16_t code) override { StoreError(code); }
    uint8_t ModemStatus(uint8_t mask) override {
        const uint8_t status =
            static_cast<uint8_t>((m_carrier ? Msr::Dcd : 0) | Msr::Cts | Msr::Dsr);
        (void)mask;
        return status;
    }

    // Marks the port as driven by a peer thread.
    void SetLinked(bool linked) { m_linked = linked; }

  private:
    PortRecord m_portRecord;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<uint8_t> m_input;
    std::deque<uint8_t> m_output;
    std::atomic<bool> m_carrier{true};
    bool m_outputBlocked = false;
    bool m_closed = false;
    bool m_linked = false;
    bool m_replyArmed = false;
    uint8_t m_replyTrigger = 0;
    std::string m_reply;
};
