#pragma once
// The two 8259 interrupt controllers of an AT-class machine, as the serial driver uses them:
// fixed priority, IRQ 0..7 on the master (vectors 08h..0Fh), IRQ 8..15 on the slave (vectors
// 70h..77h) cascaded into master IRQ 2, mask registers at 21h/A1h, end-of-interrupt at 20h/A0h.
#include <cstdint>

constexpr uint16_t PicMasterCommandPort = 0x20; // OCW2/OCW3 (write), IRR or ISR (read)
constexpr uint16_t PicMasterMaskPort = 0x21;    // interrupt mask register
constexpr uint16_t PicSlaveCommandPort = 0xA0;
constexpr uint16_t PicSlaveMaskPort = 0xA1;

// The words written to a command port; bits 3..4 tell ICW1, OCW2 and OCW3 apart.
struct PicCommand {
    static constexpr uint8_t KindMask = 0x18;
    static constexpr uint8_t Ocw2 = 0x00;
    static constexpr uint8_t Ocw3 = 0x08; // ICW1 is any word with bit 4 set
    // OCW2: bits 5..7 the command, bits 0..2 a level.
    static constexpr uint8_t Ocw2CommandMask = 0xE0;
    static constexpr uint8_t Ocw2LevelMask = 0x07;
    static constexpr uint8_t NonSpecificEoi = 0x20; // end of the highest in-service interrupt
    static constexpr uint8_t SpecificEoi = 0x60;    // end of the level in bits 0..2
    // OCW3: with ReadRegister set, ReadIsr chooses what a command-port read gives.
    static constexpr uint8_t ReadRegister = 0x02;
    static constexpr uint8_t ReadIsr = 0x01;
};
constexpr uint8_t PicNonSpecificEoi = PicCommand::Ocw2 | PicCommand::NonSpecificEoi;
constexpr uint8_t PicSpecificEoi = PicCommand::Ocw2 | PicCommand::SpecificEoi; // OR the level
constexpr uint8_t PicReadIrr = PicCommand::Ocw3 | PicCommand::ReadRegister;
constexpr uint8_t PicReadIsr = PicCommand::Ocw3 | PicCommand::ReadRegister | PicCommand::ReadIsr;

constexpr int PicLevels = 8;                  // inputs per controller
constexpr int PicCascadeIrq = 2;              // master input the slave is wired to
constexpr uint8_t PicMasterVectorBase = 0x08; // IRQ 0..7 -> 08h..0Fh
constexpr uint8_t PicSlaveVectorBase = 0x70;  // IRQ 8..15 -> 70h..77h

// Mask registers at reset: every input masked; the program unmasks what it uses.
constexpr uint8_t PicResetMask = 0xFF;

enum class PicController : uint8_t { Master, Slave };

// The vector an IRQ 0..15 is delivered to.
constexpr uint8_t IrqVector(int irq) {
    return static_cast<uint8_t>(irq < PicLevels ? PicMasterVectorBase + irq
                                                : PicSlaveVectorBase + (irq - PicLevels));
}
// The mask register that holds an IRQ's bit, and the bit.
constexpr uint16_t PicMaskPortOf(int irq) {
    return irq < PicLevels ? PicMasterMaskPort : PicSlaveMaskPort;
}
constexpr uint8_t PicMaskBitOf(int irq) {
    return static_cast<uint8_t>(1u << (irq % PicLevels));
}

// A device's interrupt line (edge-triggered, as on the AT bus): a rise makes a request, a fall
// withdraws one not yet acknowledged.
enum class IrqLevel : uint8_t { Low, High };
// Called with the bus lock held.
void SetIrqLine(int irq, IrqLevel level);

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
