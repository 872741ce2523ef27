/*
 * Provides two in-memory lines that need no device. MakeMemoryLinePair returns two CableEnds
 * sharing one Cable: each end reads its own lane and writes the other's, and one end's modem
 * outputs become the other's inputs through null-modem wiring. MakeMemoryLine returns a
 * TestLineEnd for the UART side and a TestLineFarEnd through which a test feeds bytes, drains
 * output and sets modem inputs directly, both sharing one TestLine. Shared fields are touched only
 * under the structure's mutex. Notifier callbacks are fetched under that mutex but run after it is
 * released.
 */
#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/line/Line.h"

namespace {

// One direction of an in-memory cable: at most `capacity` bytes in flight.
struct Lane {
    std::deque<uint8_t> bytes;
    // Never 0, because both factories raise a requested 0 to 1.
    size_t capacity;
};

// Two ends of a null-modem cable in memory. One lock covers both lanes and all lines.
struct Cable {
    std::mutex lock;
    Lane lanes[2];
    ModemOutputs outputs[2];
    LineSettings settings[2];
    // notify[side] belongs to the end that reads lane side. It runs when that end has bytes to
    // read, room to write, or changed modem inputs.
    std::function<void()> notify[2];

    explicit Cable(size_t capacity) : lanes{{{}, capacity}, {{}, capacity}} {}

    void Notify(int side) {
        // The callback is copied under the lock and run after the lock is released: std::mutex is
        // not recursive, so a callback calling Receive or Send on this cable would deadlock if it
        // ran while the lock was held.
        std::function<void()> callback;
        {
            std::lock_guard guard(lock);
            callback = notify[side];
        }
        if (callback) {
            callback();
        }
    }
};

// End `side` reads lane `side` and writes lane `1 - side`.
class CableEnd : public LineEndpoint {
  public:
    CableEnd(std::shared_ptr<Cable> cable, int side) : m_cable(std::move(cable)), m_side(side) {}

    size_t Receive(uint8_t* buffer, size_t capacity) override {
        size_t count = 0;
        {
            std::lock_guard guard(m_cable->lock);
            std::deque<uint8_t>& lane = m_cable->lanes[m_side].bytes;
            // Takes whatever is queued, up to capacity. An empty lane returns 0 and wakes nobody.
            count = std::min(capacity, lane.size());
            std::copy_n(lane.begin(), count, buffer);
            lane.erase(lane.begin(), lane.begin() + static_cast<std::ptrdiff_t>(count));
        }
        if (count > 0) {
            m_cable->Notify(1 - m_side); // room for the other end
        }
        return count;
    }

    size_t Send(const uint8_t* data, size_t count) override {
        size_t taken = 0;
        {
            std::lock_guard guard(m_cable->lock);
            Lane& lane = m_cable->lanes[1 - m_side];
            // Room is capacity minus what is queued, floored at 0. With capacity 4, 3 queued and 5
            // offered, 1 byte is taken and the caller must resend the other 4.
            taken = std::min(count, lane.capacity - std::min(lane.capacity, lane.bytes.size()));
            lane.bytes.insert(lane.bytes.end(), data, data + taken);
        }
        if (taken > 0) {
            m_cable->Notify(1 - m_side);
        }
        return taken;
    }

    void ApplySettings(const LineSettings& settings) override {
        std::lock_guard guard(m_cable->lock);
        m_cable->settings[m_side] = settings;
    }

    void SetModemOutputs(const ModemOutputs& outputs) override {
        bool changed = false;
        {
            std::lock_guard guard(m_cable->lock);
            // Only a real change wakes the other end, so sending the same outputs again costs no
            // callback.
            changed = !(m_cable->outputs[m_side] == outputs);
            m_cable->outputs[m_side] = outputs;
        }
        if (changed) {
            m_cable->Notify(1 - m_side);
        }
    }

    // Null-modem wiring: the other end's DTR is our DSR and DCD, its RTS our CTS.
    ModemInputs GetModemInputs() override {
        std::lock_guard guard(m_cable->lock);
        const ModemOutputs& other = m_cable->outputs[1 - m_side];
        // With the other end's DTR up and RTS down, this end sees carrier and DSR but no CTS. Ring
        // is always off.
        return {other.dataTerminalReady, other.requestToSend, other.dataTerminalReady, false};
    }

    void SetNotifier(std::function<void()> notify) override {
        std::lock_guard guard(m_cable->lock);
        m_cable->notify[m_side] = std::move(notify);
    }

    LinePacing Pacing() const override { return LinePacing::None; }
    std::string Describe() const override { return m_side == 0 ? "memory:first" : "memory:second"; }

  private:
    std::shared_ptr<Cable> m_cable;
    int m_side;
};

// A line whose far end is the test: the far end's modem inputs are set directly.
struct TestLine {
    std::mutex lock;
    // Bytes the test wrote, waiting for TestLineEnd::Receive.
    std::deque<uint8_t> towardsUart;
    // Bytes the UART side sent, waiting for ReadAll. The same capacity bounds each queue
    // separately.
    std::deque<uint8_t> fromUart;
    size_t capacity;
    // Carrier, CTS and DSR start up and ring starts down, so the UART side sees a connected line
    // until the test changes them.
    ModemInputs inputs{true, true, true, false};
    ModemOutputs outputs;
    LineSettings settings;
    // Set by the UART side. Only the far end's calls run it.
    std::function<void()> notify;

    explicit TestLine(size_t size) : capacity(size) {}

    void Notify() {
        std::function<void()> callback;
        {
            std::lock_guard guard(lock);
            callback = notify;
        }
        if (callback) {
            callback();
        }
    }
};

class TestLineEnd : public LineEndpoint {
  public:
    explicit TestLineEnd(std::shared_ptr<TestLine> line) : m_line(std::move(line)) {}

    // Unlike CableEnd, Receive and Send here wake nobody: the test sees output only by calling
    // ReadAll.
    size_t Receive(uint8_t* buffer, size_t capacity) override {
        std::lock_guard guard(m_line->lock);
        size_t count = std::min(capacity, m_line->towardsUart.size());
        std::copy_n(m_line->towardsUart.begin(), count, buffer);
        m_line->towardsUart.erase(m_line->towardsUart.begin(),
                                  m_line->towardsUart.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }

    size_t Send(const uint8_t* data, size_t count) override {
        std::lock_guard guard(m_line->lock);
        // The same floored room as the cable: the UART side's output stops at capacity until the
        // test drains it.
        size_t room = m_line->capacity - std::min(m_line->capacity, m_line->fromUart.size());
        size_t taken = std::min(count, room);
        m_line->fromUart.insert(m_line->fromUart.end(), data, data + taken);
        return taken;
    }

    void ApplySettings(const LineSettings& settings) override {
        std::lock_guard guard(m_line->lock);
        m_line->settings = settings;
    }

    void SetModemOutputs(const ModemOutputs& outputs) override {
        std::lock_guard guard(m_line->lock);
        m_line->outputs = outputs;
    }

    ModemInputs GetModemInputs() override {
        std::lock_guard guard(m_line->lock);
        return m_line->inputs;
    }

    void SetNotifier(std::function<void()> notify) override {
        std::lock_guard guard(m_line->lock);
        m_line->notify = std::move(notify);
    }

    LinePacing Pacing() const override { return LinePacing::None; }
    std::string Describe() const override { return "memory"; }

  private:
    std::shared_ptr<TestLine> m_line;
};

class TestLineFarEnd : public MemoryLineFarEnd {
  public:
    explicit TestLineFarEnd(std::shared_ptr<TestLine> line) : m_line(std::move(line)) {}

    // Bytes beyond the room are left out of this call, and the count taken is returned. The UART
    // side is woken even when nothing fit.
    size_t Write(const std::string& bytes) override {
        size_t taken = 0;
        {
            std::lock_guard guard(m_line->lock);
            size_t room = m_line->capacity - std::min(m_line->capacity, m_line->towardsUart.size());
            taken = std::min(bytes.size(), room);
            m_line->towardsUart.insert(m_line->towardsUart.end(), bytes.begin(),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        m_line->Notify();
        return taken;
    }

    // Drains everything in one call, which frees the whole capacity for the UART side's next Send.
    std::string ReadAll() override {
        std::string result;
        {
            std::lock_guard guard(m_line->lock);
            result.assign(m_line->fromUart.begin(), m_line->fromUart.end());
            m_line->fromUart.clear();
        }
        m_line->Notify(); // room for the UART's output again
        return result;
    }

    void SetModemInputs(const ModemInputs& inputs) override {
        {
            std::lock_guard guard(m_line->lock);
            m_line->inputs = inputs;
        }
        m_line->Notify();
    }

    ModemOutputs GetModemOutputs() override {
        std::lock_guard guard(m_line->lock);
        return m_line->outputs;
    }

    LineSettings GetSettings() override {
        std::lock_guard guard(m_line->lock);
        return m_line->settings;
    }

  private:
    std::shared_ptr<TestLine> m_line;
};

} // namespace

MemoryLinePair MakeMemoryLinePair(size_t capacity) {
    // Both ends share the cable, which lives as long as either end does.
    auto cable = std::make_shared<Cable>(std::max<size_t>(capacity, 1));
    return {std::make_unique<CableEnd>(cable, 0), std::make_unique<CableEnd>(cable, 1)};
}

MemoryLine MakeMemoryLine(size_t capacity) {
    auto line = std::make_shared<TestLine>(std::max<size_t>(capacity, 1));
    // The TestLine lives until both the unique UART end and the shared far end are gone.
    return {std::make_unique<TestLineEnd>(line), std::make_shared<TestLineFarEnd>(line)};
}
