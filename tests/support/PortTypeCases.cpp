/*
 * Turns a port-type case into corvid-tlinfo options and a stable test name; only the port type and
 * baud differ between cases.
 */
#include "tests/support/PortTypeCases.h"

namespace {

const char* const NetBlock19200 = "0E00000F0300000F0300000101";

} // namespace

std::vector<std::string> PortTypeOptions(const PortTypeCase& c) {
    return {"--port-type",  std::to_string(c.portType),
            "--port",       "1",
            "--baud",       c.baud,
            "--net-port",   "0",
            "--net-params", NetBlock19200};
}

// The name holds only the port type, as "Type4".
std::string PortTypeCaseName(const ::testing::TestParamInfo<PortTypeCase>& info) {
    return "Type" + std::to_string(info.param.portType);
}

void PrintTo(const PortTypeCase& c, std::ostream* out) {
    *out << "Type" << c.portType;
}
