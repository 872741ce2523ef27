#pragma once
// What a transfer status code means, in words, for failure lines and logs.
#include <cstdint>
#include <string>

// "timeout: no character within the wait", "DOS error 5 (access denied)" and so on; a code
// the transfer does not raise is named as unknown.
std::string DescribeTransferStatus(uint16_t code);
