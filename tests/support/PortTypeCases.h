#pragma once
// The drivers other than the UART, each service's session run end to end through every one: the
// int 14h services (port types 2, 4 and 5, behind CORVID_COM1) and the int 6Bh service (3 and 6,
// behind CORVID_NET0).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

struct PortTypeCase {
    int portType;
    const char* variable; // the wiring variable the simulator is plugged into
    const char* baud;
};

// The standard BIOS initialise stops at 9600; kinds 4 and 5 run the line at full speed. The
// network ports run at the 19200 bps their parameter block names.
inline constexpr PortTypeCase PortTypeCases[] = {
    {2, "CORVID_COM1", "9600"},   {3, "CORVID_NET0", "19200"}, {4, "CORVID_COM1", "115200"},
    {5, "CORVID_COM1", "115200"}, {6, "CORVID_NET0", "19200"},
};

// The session parameters' options for the case: its port type, port 1 at its speed, and
// network port 0 with a block naming 19200 bps 8N1 with DTR and RTS on.
std::vector<std::string> PortTypeOptions(const PortTypeCase& c);

// "Type2" and so on, as the cases are named.
std::string PortTypeCaseName(const ::testing::TestParamInfo<PortTypeCase>& info);
// A case prints as its name, which stays the same from run to run (its pointers do not).
void PrintTo(const PortTypeCase& c, std::ostream* out);
