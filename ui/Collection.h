#pragma once
// An ordered list that starts with room for a given number of items and grows by a given step,
// never beyond MaxCollectionSize items. Running out of room or memory is reported (false), not
// fatal. Removing an item releases it.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "util/CollectionLimit.h"

template <class T> class Collection {
  public:
    // limit: room at the start; delta: growth step (0: cannot grow).
    Collection(int limit, int delta) : m_delta(delta) { SetLimit(limit); }

    int Count() const { return static_cast<int>(m_items.size()); }
    int Limit() const { return m_limit; }
    int Delta() const { return m_delta; }
    bool Empty() const { return m_items.empty(); }

    T& At(int index) { return m_items[static_cast<size_t>(index)]; }
    const T& At(int index) const { return m_items[static_cast<size_t>(index)]; }
    bool ValidIndex(int index) const { return index >= 0 && index < Count(); }

    // Appends; false when the collection is full or cannot grow.
    bool Insert(T item) { return AtInsert(Count(), std::move(item)); }

    bool AtInsert(int index, T item) {
        if (index < 0 || index > Count() || !MakeRoom()) {
            return false;
        }
        m_items.insert(m_items.begin() + index, std::move(item));
        return true;
    }

    // Removes and releases the item at index; nothing when there is none.
    void AtFree(int index) {
        if (ValidIndex(index)) {
            m_items.erase(m_items.begin() + index);
        }
    }

    void FreeAll() { m_items.clear(); }

    // Sets the room; never below the count nor above MaxCollectionSize. False without memory.
    bool SetLimit(int limit) {
        if (limit < Count()) {
            limit = Count();
        }
        if (limit > MaxCollectionSize) {
            limit = MaxCollectionSize;
        }
        if (limit < 0) {
            limit = 0;
        }
        try {
            m_items.reserve(static_cast<size_t>(limit));
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_limit = limit;
        return true;
    }

  private:
    bool MakeRoom() {
        if (Count() < m_limit) {
            return true;
        }
        if (m_delta <= 0 || m_limit >= MaxCollectionSize) {
            return false;
        }
        return SetLimit(m_limit + m_delta);
    }

    std::vector<T> m_items;
    int m_limit = 0;
    int m_delta;
};
