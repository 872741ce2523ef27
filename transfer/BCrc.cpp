/*
 * Defines the shared CRC-16 table once, copied from the compile-time table.
 */
#include "transfer/BCrc.h"

const std::array<uint16_t, 256> CrcTable = bcrc_detail::ConstCrcTable;
