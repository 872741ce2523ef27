#pragma once
// The two 8259 interrupt controllers of an AT-class machine, as the serial driver uses them:
// fixed priority, IRQ 0..7 on the master (vectors 08h..0Fh), IRQ 8..15 on the slave (vectors
// 70h..77h) cascaded into master IRQ 2, mask registers at 21h/A1h, end-of-interrupt at 20h/A0h.
#include <cstdint>

constexpr uint16_t PicMasterCommandPort = 0x20; // OCW2/OCW3 (write), IRR or ISR (read)
constexpr uint16_t PicMasterMaskPort = 0x21;    // interrupt mask register
constexpr uint16_t PicSlaveCommandPort = 0xA0;
constexpr uint16_t PicSlaveMaskPort = 0xA1;
constexpr uint8_t PicNonSpecificEoi = 0x20;   // OCW2: end of the highest in-service interrupt
constexpr uint8_t PicSpecificEoi = 0x60;      // OCW2: OR the level 0..7
constexpr uint8_t PicReadIrr = 0x0A;          // OCW3: next command-port read gives IRR
constexpr uint8_t PicReadIsr = 0x0B;          // OCW3: next command-port read gives ISR
constexpr int PicCascadeIrq = 2;              // master input the slave is wired to
constexpr uint8_t PicMasterVectorBase = 0x08; // IRQ 0..7 -> 08h..0Fh
constexpr uint8_t PicSlaveVectorBase = 0x70;  // IRQ 8..15 -> 70h..77h

// Mask registers at reset: every input masked; the program unmasks what it uses.
constexpr uint8_t PicResetMask = 0xFF;

enum class PicController : uint8_t { Master, Slave };

// The vector an IRQ 0..15 is delivered to.
uint8_t IrqVector(int irq);

// A device's interrupt line (edge-triggered, as on the AT bus). Called with the bus lock held.
void SetIrqLine(int irq, bool high);

// Machine thread: acknowledges the highest-priority deliverable interrupt (INTA), marks it in
// service and returns its vector; returns -1 when nothing is deliverable.
int AcknowledgeInterrupt();
// True when the CPU's interrupt request line is up.
bool InterruptPending();

// Observation for tests (take the bus lock or stop the machine first).
uint8_t PicMask(PicController controller);
uint8_t PicRequests(PicController controller);  // IRR
uint8_t PicInService(PicController controller); // ISR
uint32_t PicEoiCount(PicController controller); // end-of-interrupt commands received

// Called when the CPU's interrupt request line may have risen; the machine sets it to wake its
// thread.
void SetInterruptRequestNotifier(void (*notify)());

// Both controllers back to reset (between tests).
void ResetPics();
