#pragma once
// Paths as a user of corvid-folder types them, host or DOS.
#include <string>

// A host path (starting with '/') or a DOS path, as a full DOS path of the machine; empty
// when no drive holds the host path.
std::string ToDosPath(const std::string& path);
