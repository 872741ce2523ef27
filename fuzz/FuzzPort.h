#pragma once
// A port that holds one fuzz input: its bytes arrive as received, and once they are used up
// the carrier drops, so that every reader ends at once instead of waiting out its limit.
#include <string>

#include "tests/transfer/MemoryPort.h"

namespace fuzz {

class FuzzPort : public MemoryPort {
  public:
    FuzzPort(const uint8_t* data, size_t size) {
        Feed(std::string(reinterpret_cast<const char*>(data), size));
    }
    bool InputReady() override {
        const bool ready = MemoryPort::InputReady();
        if (!ready) {
            SetCarrier(false);
        }
        return ready;
    }
};

} // namespace fuzz
