#include "platform/Io.h"

#include <array>

namespace {

// Every address answers through one table: a port read is one lookup, which keeps the driver's
// register traffic cheap enough for full-speed lines.
struct IoBus {
    std::recursive_mutex lock;
    std::array<IoDevice*, 0x10000> devices{};
};

IoBus& Bus() {
    static IoBus bus;
    return bus;
}

} // namespace

std::recursive_mutex& IoBusLock() {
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
    for (uint32_t port = first; port < static_cast<uint32_t>(first) + count && port < 0x10000;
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

void ResetIoBus() {
    IoBus& bus = Bus();
    std::lock_guard guard(bus.lock);
    bus.devices.fill(nullptr);
}
