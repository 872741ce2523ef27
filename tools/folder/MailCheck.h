#pragma once
// What a folder could not keep of a mail message. Reading mail for a folder takes texts as C
// strings and decodes leniently, so a NUL byte, a text part in an encoding or character set that
// does not decode, or a field longer than a folder line would each leave the message cut short;
// such a message is refused instead of being queued with part of it missing.
#include <string>
#include <string_view>

#include "tools/folder/MailMessage.h"

// Empty when the folder keeps the whole message as it was read into mail; otherwise why not.
std::string MailFault(std::string_view message, const MailIn& mail);
