#include "platform/bios/Bios.h"

#include <mutex>

#include "platform/bios/BiosInt14.h"
#include "platform/bios/Int6B.h"

namespace {

std::mutex g_biosLock;

BiosSettings& Settings() {
    static BiosSettings settings;
    return settings;
}

} // namespace

BiosSettings& Bios() {
    return Settings();
}

uint8_t BiosModelByte() {
    std::lock_guard guard(g_biosLock);
    return Settings().modelByte;
}

bool BiosSystemConfiguration(BiosConfigTable& table) {
    std::lock_guard guard(g_biosLock);
    if (!Settings().supportsConfigTable) {
        return false;
    }
    table = Settings().configTable;
    return true;
}

void ResetBios() {
    {
        std::lock_guard guard(g_biosLock);
        Settings() = BiosSettings{};
    }
    ResetInt14Service();
    ResetInt6BService();
}
