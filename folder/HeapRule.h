#pragma once
// The memory failure rule: every allocation the folder code makes goes through HeapGet, which
// returns none when the request is refused instead of ending the program. Tests refuse requests
// on purpose with ScopedHeapLimit.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Returns a block of size bytes, or nullptr when the memory cannot be had.
void* HeapGet(std::size_t size);
// Gives a block back; a null block is ignored.
void HeapFree(void* block);

// Creates an object under the rule: nullptr when its memory is refused.
template <class T, class... Args> T* HeapNew(Args&&... args) {
    void* block = HeapGet(sizeof(T));
    if (block == nullptr) {
        return nullptr;
    }
    return new (block) T(std::forward<Args>(args)...);
}

template <class T> void HeapDelete(T*& object) {
    if (object != nullptr) {
        object->~T();
        HeapFree(object);
        object = nullptr;
    }
}

// State of the rule, grouped so that tests can reset it.
struct HeapRuleState {
    // Requests still granted before every further one is refused; negative = no limit.
    long grantsLeft = -1;
    // Largest single request granted; 0 = no limit.
    std::size_t largestBlock = 0;
    // Requests refused so far (for tests).
    unsigned long refused = 0;
};

HeapRuleState& HeapRule();
void ResetHeapRule();

// Refuses every request after the first `grants` ones (and, optionally, any request larger than
// largestBlock) for the lifetime of a scope.
class ScopedHeapLimit {
  public:
    explicit ScopedHeapLimit(long grants, std::size_t largestBlock = 0);
    ~ScopedHeapLimit();
    ScopedHeapLimit(const ScopedHeapLimit&) = delete;
    ScopedHeapLimit& operator=(const ScopedHeapLimit&) = delete;

  private:
    HeapRuleState m_saved;
};

// Deleter for objects made with HeapNew, for owning pointers.
struct HeapDeleter {
    template <class T> void operator()(T* object) const { HeapDelete(object); }
};
