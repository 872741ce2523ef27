#pragma once
// A growable block of bytes that the owner sees through one of its own fields; the ByteArray
// allocates, grows and releases the block (the folder's flag bytes live in one).
#include <cstdint>

class ByteArray {
  public:
    ByteArray() = default;
    ~ByteArray() { Destroy(); }
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;

    // Allocates limit bytes (zeroed) into ownerField; false when the memory cannot be had.
    bool Create(uint16_t limit, uint16_t growth, uint8_t*& ownerField);
    // True when i is inside the block, growing it when allowed; the old block stays on failure.
    bool Grow(uint16_t i);
    // Stores value at i; nothing happens when the block cannot grow to hold it.
    void Put(uint16_t i, uint8_t value);
    // Moves bytes i + 1 .. limit - 1 down by one place.
    void Remove(uint16_t i);
    void Destroy();

    uint16_t Limit() const { return m_limit; }
    uint16_t Growth() const { return m_growth; }

  private:
    uint16_t m_limit = 0;
    uint16_t m_growth = 0;
    uint8_t** m_owner = nullptr;
};
