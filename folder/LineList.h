#pragma once
// The text lines of a message. Each line is one block from the LineStore holding its length
// byte, the text and an attribute byte (always 0).
#include <cstdint>
#include <string>
#include <string_view>

#include "folder/PointerList.h"
#include "folder/LineStore.h"

constexpr int MaxLines = MaxCollectionSize;

class LineList {
  public:
    LineList(int capacity, int growth) : m_lines(capacity, growth) {}
    virtual ~LineList() { Clear(); }
    LineList(const LineList&) = delete;
    LineList& operator=(const LineList&) = delete;

    // Appends a line (cut to 255 characters). Dropped silently when MaxLines are held or the
    // block cannot be had; the latter is remembered in MemoryRefused().
    void AddLine(std::string_view text);
    // True once a line was dropped because its memory was refused.
    bool MemoryRefused() const { return m_memoryRefused; }
    // The line at i, or an empty text when i is not below LineCount().
    std::string GetLine(int i) const;
    int LineCount() const { return m_lines.Count(); }
    // Removes empty lines from the end and counts them in TrimmedBlankLines.
    void TrimBlankTail();
    // Removes and releases every line.
    void Clear();

    uint16_t TrimmedBlankLines = 0;

  private:
    void ReleaseLine(LineHandle handle);

    PointerList<void> m_lines;
    bool m_memoryRefused = false;
};
