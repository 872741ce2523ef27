#include "tools/folder/ToolPaths.h"

#include "platform/dos/Dos.h"

std::string ToDosPath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        std::string dosPath;
        return DosFromHostPath(path, dosPath) ? dosPath : std::string();
    }
    return DosFullPath(path);
}
