#include "folder/ByteArray.h"

#include <algorithm>
#include <cstring>

#include "folder/HeapRule.h"

bool ByteArray::Create(uint16_t limit, uint16_t growth, uint8_t*& ownerField) {
    Destroy();
    auto* block = static_cast<uint8_t*>(HeapGet(limit));
    if (block == nullptr) {
        return false;
    }
    std::memset(block, 0, limit);
    ownerField = block;
    m_owner = &ownerField;
    m_limit = limit;
    m_growth = growth;
    return true;
}

bool ByteArray::Grow(uint16_t i) {
    if (i < m_limit) {
        return true;
    }
    if (m_growth == 0 || m_owner == nullptr) {
        return false;
    }
    uint32_t newLimit = uint32_t(m_limit) + std::max<uint32_t>(m_growth, uint32_t(i) - m_limit + 1);
    if (newLimit > 0xFFFF) {
        // The limit is 16-bit; the largest block still holds every index a uint16_t can name
        // except the last one.
        newLimit = 0xFFFF;
        if (i >= newLimit) {
            return false;
        }
    }
    auto* block = static_cast<uint8_t*>(HeapGet(newLimit));
    if (block == nullptr) {
        return false;
    }
    std::memset(block, 0, newLimit);
    if (*m_owner != nullptr) {
        std::memcpy(block, *m_owner, m_limit);
    }
    HeapFree(*m_owner);
    *m_owner = block;
    m_limit = uint16_t(newLimit);
    return true;
}

void ByteArray::Put(uint16_t i, uint8_t value) {
    if (Grow(i)) {
        (*m_owner)[i] = value;
    }
}

void ByteArray::Remove(uint16_t i) {
    if (m_owner == nullptr || *m_owner == nullptr || i >= m_limit) {
        return;
    }
    std::memmove(*m_owner + i, *m_owner + i + 1, m_limit - i - 1);
}

void ByteArray::Destroy() {
    if (m_owner != nullptr) {
        HeapFree(*m_owner);
        *m_owner = nullptr;
        m_owner = nullptr;
    }
    m_limit = 0;
    m_growth = 0;
}
