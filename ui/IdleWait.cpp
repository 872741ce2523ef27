/*
 * Sleeps a fixed IdleWaitMs, without checking for input.
 */
#include "ui/IdleWait.h"

#include "platform/Clock.h"

namespace {
constexpr uint32_t IdleWaitMs = 5;
} // namespace

void WaitForInputOrActivity() {
    DelayMs(IdleWaitMs);
}
