#pragma once
// The machine's I/O port bus: 8-bit InPort/OutPort dispatched by address to device models.
// One bus lock serialises every device access, so a device model never sees two callers at once.
#include <atomic>
#include <cstdint>
#include <mutex>

// A device that answers a range of I/O port addresses. Called with the bus lock held.
class IoDevice {
  public:
    virtual ~IoDevice() = default;
    // Reads the 8-bit register at the given absolute port address.
    virtual uint8_t In(uint16_t port) = 0;
    // Writes the 8-bit register at the given absolute port address.
    virtual void Out(uint16_t port, uint8_t value) = 0;
};

// The bus decodes 16 address lines.
constexpr uint32_t IoPortCount = 0x10000;

// Reads one byte from an I/O port; an address no device answers reads FFh (a floating bus).
uint8_t InPort(uint16_t port);
// Writes one byte to an I/O port; a write no device answers is lost.
void OutPort(uint16_t port, uint8_t value);

// Puts a device at ports first .. first + count - 1, replacing whatever answered there.
void MapIoRange(uint16_t first, uint16_t count, IoDevice* device);
// Removes a device from every address it answers.
void UnmapIoDevice(IoDevice* device);
// The device answering at a port, or nullptr (a card the BIOS looks for).
IoDevice* IoDeviceAt(uint16_t port);
// Empties the bus (between tests).
void ResetIoBus();

// The bus lock: recursive, so that a device may call back into the bus, and cheap when only one
// thread uses it, because the driver's handler takes it for every register access. Held only
// for the length of one access, so a waiter spins briefly and then yields.
class BusLock {
  public:
    void lock();
    bool try_lock();
    void unlock();

  private:
    std::atomic<const void*> m_owner{nullptr};
    int m_depth = 0; // touched only by the owner
};

// Taken by InPort/OutPort and by the machine thread whenever it touches device state.
BusLock& IoBusLock();
