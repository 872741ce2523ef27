/*
 * Holds the shared status word, which a registered state reset clears to zero.
 */
#include "comm/CommStatus.h"

#include "platform/state/StateReset.h"

uint16_t CommStatus = 0;

namespace {
const StateReset g_statusReset(CORVID_THIS_LIBRARY, "port status", [] { CommStatus = 0; });
} // namespace
