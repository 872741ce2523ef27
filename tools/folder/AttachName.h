#pragma once
// The name an attachment travels under between mail and a folder. Import and export both use
// it, so a name that came from outside (a mail client, another folder program) never carries a
// path, a control character or an escape sequence into a folder, a file name or a mail header.
#include <string>
#include <string_view>

// An 8.3 DOS name of valid name characters (blanks become '$', others '_', no leading dot),
// at most 12 characters; "ATTACH.BIN" when the name is empty.
std::string SafeAttachName(std::string_view name);
