#pragma once
// An ordered list of pointers with an initial capacity and a growth step, at most
// MaxCollectionSize entries. Its storage obeys the memory failure rule: an insertion that cannot
// get memory fails and leaves the list as it was. The list does not own what it points at.
#include <cstdint>
#include <cstring>

#include "folder/HeapRule.h"

#include "util/CollectionLimit.h"

template <class T> class PointerList {
  public:
    PointerList(int capacity, int growth) : m_growth(growth) { SetCapacity(capacity); }
    ~PointerList() { HeapFree(m_items); }
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    T* At(int i) const { return (i >= 0 && i < m_count) ? m_items[i] : nullptr; }

    // Appends; false when the list is full or its storage cannot grow.
    bool Insert(T* item) { return AtInsert(m_count, item); }

    bool AtInsert(int i, T* item) {
        if (i < 0 || i > m_count || m_count >= MaxCollectionSize) {
            return false;
        }
        if (m_count == m_capacity) {
            int wanted = m_capacity + (m_growth > 0 ? m_growth : 0);
            if (wanted > MaxCollectionSize) {
                wanted = MaxCollectionSize;
            }
            if (wanted <= m_capacity || !SetCapacity(wanted)) {
                return false;
            }
        }
        std::memmove(m_items + i + 1, m_items + i, sizeof(T*) * (m_count - i));
        m_items[i] = item;
        ++m_count;
        return true;
    }

    void AtPut(int i, T* item) {
        if (i >= 0 && i < m_count) {
            m_items[i] = item;
        }
    }

    // Takes entry i out of the list (the item itself is left alone) and returns it.
    T* AtRemove(int i) {
        if (i < 0 || i >= m_count) {
            return nullptr;
        }
        T* item = m_items[i];
        std::memmove(m_items + i, m_items + i + 1, sizeof(T*) * (m_count - i - 1));
        --m_count;
        return item;
    }

    void RemoveAll() { m_count = 0; }

  private:
    bool SetCapacity(int capacity) {
        if (capacity <= 0) {
            return capacity == 0;
        }
        auto** items = static_cast<T**>(HeapGet(sizeof(T*) * capacity));
        if (items == nullptr) {
            return false;
        }
        if (m_count > 0) {
            std::memcpy(items, m_items, sizeof(T*) * m_count);
        }
        HeapFree(m_items);
        m_items = items;
        m_capacity = capacity;
        return true;
    }

    T** m_items = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    int m_growth = 0;
};
