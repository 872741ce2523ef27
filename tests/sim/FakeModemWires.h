#pragma once
// The modem tests' wiring: what the modem sends each way, and the calls it starts and ends.
#include "sim/Modem.h"

#include <string>
#include <string_view>

struct FakeModemWires : ModemWires {
    std::string terminal;
    std::string service;
    int callsStarted = 0;
    int callsEnded = 0;
    bool serviceStarts = true;

    void ToTerminal(std::string_view bytes) override { terminal.append(bytes); }
    void ToService(std::string_view bytes) override { service.append(bytes); }
    bool StartCall() override {
        ++callsStarted;
        return serviceStarts;
    }
    void EndCall() override { ++callsEnded; }
};
