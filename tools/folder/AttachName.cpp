/*
 * Turns any attachment name into a DOS name cut to AttachNameCapacity characters, and gives a
 * fixed name when the given one is empty.
 */
#include "tools/folder/AttachName.h"

#include "folder/MessageHeader.h"
#include "util/PathNames.h"

std::string SafeAttachName(std::string_view name) {
    if (name.empty()) {
        return "ATTACH.BIN";
    }
    return MakeDosName(std::string(name)).substr(0, AttachNameCapacity);
}
