#pragma once
// Loading the session parameters from the host's directory at start-up.
#include "hostinfo/HostInfo.h"

// Reads ConfigDir + "TLINFO.DAT" into Parameters(), validates it and normalises the folder
// directories. On false it has written its reason as a console line.
bool LoadHostInfo();
