#pragma once
// The option words a port takes: the record's PortOptions and EnableHandshake's option bits.
#include <cstdint>

// PortOptions bits.
constexpr uint16_t OptNoReadPrecheck = 0x0001;
constexpr uint16_t OptKeepDelimiter = 0x0002;
constexpr uint16_t OptPartialWrites = 0x0004;
constexpr uint16_t OptFoldDelimiterCase = 0x0008;
constexpr uint16_t OptRestoreOnClose = 0x0010;
constexpr uint16_t OptDropLinesOnClose = 0x0020;
constexpr uint16_t OptRaiseLinesOnOpen = 0x0040;
constexpr uint16_t OptChainInterrupt = 0x0080;
constexpr uint16_t OptSlavePic = 0x1000; // set by the driver only
constexpr uint16_t DefaultPortOptions = OptNoReadPrecheck | OptKeepDelimiter | OptPartialWrites |
                                        OptRestoreOnClose | OptDropLinesOnClose |
                                        OptRaiseLinesOnOpen;

// EnableHandshake option bits.
constexpr uint8_t HandshakeDtr = 0x01;
constexpr uint8_t HandshakeRts = 0x02;
constexpr uint8_t HandshakeDsr = 0x04;
constexpr uint8_t HandshakeCts = 0x08;
constexpr uint8_t HandshakeDtrRestLow = 0x10;
constexpr uint8_t HandshakeRtsRestLow = 0x20;
constexpr uint8_t HandshakeDsrAllowLow = 0x40;
constexpr uint8_t HandshakeCtsAllowLow = 0x80;
