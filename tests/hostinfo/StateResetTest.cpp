/*
 * Checks that a state reset puts the host-info session parameters back. The change step sets the
 * port type and packet id, and the check compares both against a default-constructed
 * SessionParameters.
 */
#include <gtest/gtest.h>

#include "hostinfo/HostInfo.h"
#include "tests/support/StateResetCheck.h"

namespace {

TEST(HostInfoStateReset, PutsTheSessionParametersBack) {
    const SessionParameters atStart;
    ExpectResetPutsBack({
        {"session parameters",
         [] {
             Parameters().HostInfo.PortType = 3;
             Parameters().HostInfo.PacketId = "CORVID";
         },
         [&atStart] {
             return Parameters().HostInfo.PortType == atStart.HostInfo.PortType &&
                    Parameters().HostInfo.PacketId == atStart.HostInfo.PacketId;
         }},
    });
}

} // namespace
