#pragma once
// The listing `corvid-tlinfo show` prints: every field of the record, one line each.
#include "hostinfo/HostInfo.h"
#include "tools/tlinfo/TlinfoOptions.h"

#include <string>

std::string FormatHostInfo(const HostInfoBytes& bytes, PasswordDisplay password);
