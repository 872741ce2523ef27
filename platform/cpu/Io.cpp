/*
 * Routes every port read and write through one table of device pointers indexed by address,
 * guarded by a recursive spin lock that knows its owner by a per-thread token. Lookups and the
 * mapping calls hold that lock for the whole access, so a device called through the table can call
 * back into the bus on the same thread.
 */
#include "platform/cpu/Io.h"

#include <array>
#include <thread>

namespace {

// Every address answers through one table: a port read is one lookup, which keeps the driver's
// register traffic cheap enough for full-speed lines.
// Any address unique to the calling thread identifies it as the lock's owner.
const void* ThreadToken() {
    // Each thread has its own instance of this variable, so its address differs between live
    // threads.
    thread_local const char token = 0;
    return &token;
}

struct IoBus {
    BusLock lock;
    std::array<IoDevice*, IoPortCount> devices{};
};

IoBus& Bus() {
    // Built on first use, so static initialisers elsewhere that map devices find the bus ready
    // whatever the initialisation order.
    static IoBus bus;
    return bus;
}

} // namespace

void BusLock::lock() {
    const void* me = ThreadToken();
    // A relaxed load is enough: only this thread ever stores its own token, so a match means it
    // already owns the lock.
    if (m_owner.load(std::memory_order_relaxed) == me) {
        ++m_depth;
        return;
    }
    for (int attempt = 0;; ++attempt) {
        const void* expected = nullptr;
        if (m_owner.compare_exchange_weak(expected, me, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
            m_depth = 1;
            return;
        }
        // The first 64 failed tries spin; after that each try yields first.
        if (attempt >= 64) {
            std::this_thread::yield();
        }
    }
}

bool BusLock::try_lock() {
    const void* me = ThreadToken();
    if (m_owner.load(std::memory_order_relaxed) == me) {
        ++m_depth;
        return true;
    }
    const void* expected = nullptr;
    if (m_owner.compare_exchange_strong(expected, me, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        m_depth = 1;
        return true;
    }
    return false;
}

void BusLock::unlock() {
    // The owner is cleared only when the outermost unlock balances the first lock.
    if (--m_depth == 0) {
        m_owner.store(nullptr, std::memory_order_release);
    }
}

BusLock& IoBusLock() {
    return Bus().lock;
}

uint8_t InPort(uint16_t port) {
    IoBus& bus = Bus();
    std::lock_guard guard(bus.lock);
    IoDevice* device = bus.devices[port];
    return device ? device->In(port) : 0xFF;
}

void OutPort(uint16_t port, uint8_t value) {
    IoBus& bus = Bus();
    std::lock_guard guard(bus.lock);
    IoDevice* device = bus.devices[port];
    if (device) {
        device->Out(port, value);
    }
}

void MapIoRange(uint16_t first, uint16_t count, IoDevice* device) {
    IoBus& bus = Bus();
    std::lock_guard guard(bus.lock);
    // The 32-bit counter stops at the end of the bus: first FFFEh with count 4 maps only FFFEh and
    // FFFFh.
    for (uint32_t port = first; port < static_cast<uint32_t>(first) + count && port < IoPortCount;
         ++port) {
        bus.devices[port] = device;
    }
}

void UnmapIoDevice(IoDevice* device) {
    IoBus& bus = Bus();
    std::lock_guard guard(bus.lock);
    for (IoDevice*& slot : bus.devices) {
        if (slot == device) {
            slot = nullptr;
        }
    }
}

IoDevice* IoDeviceAt(uint16_t port) {
    IoBus& bus = Bus();
    std::lock_guard guard(bus.lock);
    return bus.devices[port];
}

void ResetIoBus() {
    IoBus& bus = Bus();
    std::lock_guard guard(bus.lock);
    bus.devices.fill(nullptr);
}
