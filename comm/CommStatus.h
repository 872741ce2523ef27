#pragma once
// The status word every port and protocol operation reports through, and its codes: 0 success;
// a failure is a base code + ErrorOffset, or the bare base code while the record's
// ProtocolActive is set.
#include <cstdint>

extern uint16_t CommStatus;

constexpr uint16_t ErrorOffset = 10000;

// Base codes.
constexpr uint16_t ErrNoMemory = 8;
constexpr uint16_t ErrNoPortSlot = 2900;
constexpr uint16_t ErrOverrun = 2901;
constexpr uint16_t ErrParity = 2902;
constexpr uint16_t ErrFraming = 2903;
constexpr uint16_t ErrShortRead = 2920;
constexpr uint16_t ErrBufferFull = 2921;
constexpr uint16_t ErrBufferEmpty = 2922;
constexpr uint16_t ErrTimeout = 2923;
constexpr uint16_t ErrIncomplete = 2924;
constexpr uint16_t ErrStringTooLong = 2925;
constexpr uint16_t ErrUserAbort = 2926;
constexpr uint16_t ErrBadRange = 8901;
constexpr uint16_t ErrBadBaud = 8903;
constexpr uint16_t ErrBadArgument = 8904;

// The byte a read or peek that fails gives.
constexpr uint8_t NoByte = 255;
