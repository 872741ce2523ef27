#pragma once
// How every driver's Create ends: the object made without throwing, then opened by the driver's
// own step; none when either fails, with the reason left in CommStatus.
//   return OpenedOrNone(new (std::nothrow) UartPort(), [&](UartPort& port) { port.Open(...); });
#include <cstdint>
#include <memory>

#include "comm/CommStatus.h"

// `open` leaves a nonzero CommStatus when the port cannot be opened.
template <class Port, class OpenStep>
std::unique_ptr<Port> OpenedOrNone(Port* made, OpenStep open) {
    std::unique_ptr<Port> port(made);
    if (!port) {
        CommStatus = ErrNoMemory;
        return nullptr;
    }
    CommStatus = 0;
    open(*port);
    if (CommStatus != 0) {
        // Closing what the open left behind may store a status of its own.
        const uint16_t reason = CommStatus;
        port.reset();
        CommStatus = reason;
        return nullptr;
    }
    return port;
}
