#include "platform/cpu/Pic.h"

#include <atomic>
#include <mutex>

#include "platform/cpu/Io.h"

namespace {

// One 8259 in the fixed-priority, edge-triggered set-up an AT BIOS leaves it in.
struct Controller {
    uint8_t mask = PicResetMask;
    uint8_t requests = 0;  // IRR: latched rising edges not yet acknowledged
    uint8_t inService = 0; // ISR
    uint8_t lines = 0;     // input levels, to find the edges
    bool readIsr = false;  // OCW3 choice for command-port reads
    uint32_t eoiCount = 0;
};

// What the level searches below give when no level qualifies.
constexpr int NoLevel = PicLevels;

// Level 0..7 of the highest-priority set bit, or NoLevel.
int HighestLevel(uint8_t bits) {
    for (int level = 0; level < PicLevels; ++level) {
        if (bits & (1u << level)) {
            return level;
        }
    }
    return NoLevel;
}

class Pics : public IoDevice {
  public:
    Controller master;
    Controller slave;
    std::atomic<void (*)()> notify{nullptr};

    // The level a controller would deliver now, or NoLevel.
    int Deliverable(const Controller& c, uint8_t extraRequests) const {
        int request = HighestLevel((c.requests | extraRequests) & ~c.mask);
        int serving = HighestLevel(c.inService);
        return request < serving ? request : NoLevel;
    }
    // The slave's INT output feeds master input 2 as a level.
    uint8_t CascadeRequest() const {
        return Deliverable(slave, 0) != NoLevel ? static_cast<uint8_t>(1u << PicCascadeIrq) : 0;
    }
    bool Pending() const { return Deliverable(master, CascadeRequest()) != NoLevel; }

    void Changed() {
        auto callback = notify.load();
        if (callback && Pending()) {
            callback();
        }
    }

    void SetLine(int irq, IrqLevel level) {
        Controller& c = irq < PicLevels ? master : slave;
        const uint8_t bit = PicMaskBitOf(irq);
        const bool high = level == IrqLevel::High;
        const bool was = (c.lines & bit) != 0;
        if (high == was) {
            return;
        }
        if (high) {
            c.lines |= bit;
            c.requests |= bit;
        } else {
            // A request withdrawn before it was acknowledged is gone.
            c.lines &= static_cast<uint8_t>(~bit);
            c.requests &= static_cast<uint8_t>(~bit);
        }
        Changed();
    }

    int Acknowledge() {
        int level = Deliverable(master, CascadeRequest());
        if (level == NoLevel) {
            return -1;
        }
        if (level == PicCascadeIrq) {
            int slaveLevel = Deliverable(slave, 0);
            if (slaveLevel == NoLevel) {
                return -1;
            }
            slave.requests &= static_cast<uint8_t>(~(1u << slaveLevel));
            slave.inService |= static_cast<uint8_t>(1u << slaveLevel);
            master.inService |= static_cast<uint8_t>(1u << PicCascadeIrq);
            return PicSlaveVectorBase + slaveLevel;
        }
        master.requests &= static_cast<uint8_t>(~(1u << level));
        master.inService |= static_cast<uint8_t>(1u << level);
        return PicMasterVectorBase + level;
    }

    void Command(Controller& c, uint8_t value) {
        if ((value & PicCommand::KindMask) == PicCommand::Ocw3) {
            // OCW3: choose which register a command-port read returns.
            if (value & PicCommand::ReadRegister) {
                c.readIsr = (value & PicCommand::ReadIsr) != 0;
            }
            return;
        }
        if ((value & PicCommand::KindMask) != PicCommand::Ocw2) {
            // ICW1: the BIOS set these controllers up; re-initialisation is not modelled.
            return;
        }
        // OCW2: the end-of-interrupt commands; rotation modes are not used on a PC.
        const uint8_t command = value & PicCommand::Ocw2CommandMask;
        if (command == PicCommand::NonSpecificEoi) {
            int level = HighestLevel(c.inService);
            if (level != NoLevel) {
                c.inService &= static_cast<uint8_t>(~(1u << level));
            }
            ++c.eoiCount;
        } else if (command == PicCommand::SpecificEoi) {
            c.inService &= static_cast<uint8_t>(~(1u << (value & PicCommand::Ocw2LevelMask)));
            ++c.eoiCount;
        }
        Changed();
    }

    uint8_t In(uint16_t port) override {
        switch (port) {
        case PicMasterCommandPort:
            return master.readIsr ? master.inService : master.requests;
        case PicMasterMaskPort:
            return master.mask;
        case PicSlaveCommandPort:
            return slave.readIsr ? slave.inService : slave.requests;
        case PicSlaveMaskPort:
            return slave.mask;
        default:
            return 0xFF;
        }
    }

    void Out(uint16_t port, uint8_t value) override {
        switch (port) {
        case PicMasterCommandPort:
            Command(master, value);
            break;
        case PicMasterMaskPort:
            master.mask = value;
            Changed();
            break;
        case PicSlaveCommandPort:
            Command(slave, value);
            break;
        case PicSlaveMaskPort:
            slave.mask = value;
            Changed();
            break;
        default:
            break;
        }
    }
};

Pics& ThePics() {
    static Pics pics;
    return pics;
}

Controller& Of(PicController controller) {
    return controller == PicController::Master ? ThePics().master : ThePics().slave;
}

} // namespace

void SetIrqLine(int irq, IrqLevel level) {
    if (irq < 0 || irq >= 2 * PicLevels) {
        return;
    }
    std::lock_guard guard(IoBusLock());
    ThePics().SetLine(irq, level);
}

int AcknowledgeInterrupt() {
    std::lock_guard guard(IoBusLock());
    return ThePics().Acknowledge();
}

bool InterruptPending() {
    std::lock_guard guard(IoBusLock());
    return ThePics().Pending();
}

uint8_t PicMask(PicController controller) {
    std::lock_guard guard(IoBusLock());
    return Of(controller).mask;
}

uint8_t PicRequests(PicController controller) {
    std::lock_guard guard(IoBusLock());
    return Of(controller).requests;
}

uint8_t PicInService(PicController controller) {
    std::lock_guard guard(IoBusLock());
    return Of(controller).inService;
}

uint32_t PicEoiCount(PicController controller) {
    std::lock_guard guard(IoBusLock());
    return Of(controller).eoiCount;
}

void SetInterruptRequestNotifier(void (*notify)()) {
    ThePics().notify.store(notify);
}

void ResetPics() {
    std::lock_guard guard(IoBusLock());
    Pics& pics = ThePics();
    pics.master = Controller{};
    pics.slave = Controller{};
    MapIoRange(PicMasterCommandPort, 2, &pics);
    MapIoRange(PicSlaveCommandPort, 2, &pics);
}

namespace {
// The controllers answer on the bus from the start, as on the board.
const bool g_picsMapped = (ResetPics(), true);
} // namespace
