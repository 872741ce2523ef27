#include "folder/LineList.h"

#include <cstring>

#include "folder/ByteCopy.h"

void LineList::AddLine(std::string_view text) {
    if (m_lines.Count() >= MaxLines) {
        return;
    }
    const std::size_t length = text.size() > 255 ? 255 : text.size();
    LineStore& store = CurrentLineStore();
    LineHandle handle = nullptr;
    if (!store.allocate(handle, uint16_t(length + 2)) || handle == nullptr) {
        m_memoryRefused = true;
        return;
    }
    uint8_t* block = store.addressOf(handle);
    block[0] = uint8_t(length);
    CopyBytes(block + 1, text.data(), length);
    block[length + 1] = 0;
    store.doneWith(handle);
    if (!m_lines.Insert(handle)) {
        m_memoryRefused = true;
        store.release(handle, uint16_t(length + 2));
    }
}

std::string LineList::GetLine(int i) const {
    LineHandle handle = m_lines.At(i);
    if (handle == nullptr) {
        return {};
    }
    LineStore& store = CurrentLineStore();
    const uint8_t* block = store.addressOf(handle);
    std::string text(reinterpret_cast<const char*>(block + 1), block[0]);
    store.doneWith(handle);
    return text;
}

void LineList::ReleaseLine(LineHandle handle) {
    LineStore& store = CurrentLineStore();
    const uint8_t* block = store.addressOf(handle);
    const uint16_t size = uint16_t(block[0] + 2);
    store.doneWith(handle);
    store.release(handle, size);
}

void LineList::TrimBlankTail() {
    TrimmedBlankLines = 0;
    while (m_lines.Count() > 0) {
        LineHandle last = m_lines.At(m_lines.Count() - 1);
        const uint8_t* block = CurrentLineStore().addressOf(last);
        const bool empty = block[0] == 0;
        CurrentLineStore().doneWith(last);
        if (!empty) {
            break;
        }
        m_lines.AtRemove(m_lines.Count() - 1);
        ReleaseLine(last);
        ++TrimmedBlankLines;
    }
}

void LineList::Clear() {
    while (m_lines.Count() > 0) {
        ReleaseLine(m_lines.AtRemove(m_lines.Count() - 1));
    }
}
