#include "comm/CommStatus.h"

uint16_t CommStatus = 0;
