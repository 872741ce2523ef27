#pragma once
// A buffered text file over the machine's DOS file services, as the folder code reads and writes
// it: lines end at CR (an LF after it is skipped) and are written with CR LF, Ctrl-Z ends the
// file, lines are cut at 255 characters. SeekText, TextPosition and TextSize position it.
//
// Every failure is returned as a DOS error number and also left as the pending I/O result, so
// IoFailed sees it. The first failure also stays in Error() until the file is closed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/Dos.h"

enum class TextMode : uint8_t { Closed, Input, Output };

constexpr uint16_t DosErrNotOpenForInput = 104;
constexpr uint16_t DosErrNotOpenForOutput = 105;
constexpr std::size_t MaxLineLength = 255;

class TextFile {
  public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens an existing file for input.
    uint16_t Reset(const std::string& name);
    // Creates (or empties) a file for output.
    uint16_t Rewrite(const std::string& name);
    // Opens an existing file for output at its end; a Ctrl-Z ending the file is overwritten.
    uint16_t Append(const std::string& name);
    // Flushes output and closes; a closed file gives 0.
    uint16_t Close();

    // Uses a buffer of size bytes from the heap instead of the built-in small one; false when
    // the memory is refused (the small buffer stays). Only while the file is closed.
    bool SetBuffer(std::size_t size);

    // True at the end of the file or at a Ctrl-Z (input only; true otherwise).
    bool AtEof();
    // Reads one line; false on an error or when not open for input.
    bool ReadLine(std::string& line);
    // Reads one line as ReadLine does, without copying it where it lies whole in the buffer.
    // The view stays valid until the next read or positioning of the file (AtEof included
    // does not disturb it).
    bool ReadLineView(std::string_view& line);
    // From the start of a line, passes over whole lines up to the next line that begins with
    // first (or the end of the file), as reading them one by one would; false on an error.
    bool SkipToLineStartingWith(char first);
    // From the start of a line, copies whole lines to target for as long as each is a plain
    // line (at most 255 characters, ended by CR LF, not beginning with first), bytes as they
    // are, which is what reading and writing them one by one gives. Stops at the start of the
    // first other line, or at the end of the file; false on an error of either file.
    bool CopyPlainLinesTo(TextFile& target, char first);
    // Copies count bytes from the current position to target as they are, line ends and all.
    // False on an error of either file or when the file ends first.
    bool CopyBytesTo(TextFile& target, int32_t count);
    // True when the file's last byte is neither CR nor LF nor Ctrl-Z (output opened by Append).
    bool EndsInsideLine() const { return m_endsInsideLine; }

    bool Write(std::string_view text);
    bool WriteLine(std::string_view line);
    // Writes the buffered output.
    uint16_t Flush();

    TextMode Mode() const { return m_mode; }
    uint16_t Error() const { return m_error; }
    // Forgets a failure so that an input file can serve the next operation.
    void ClearError() { m_error = 0; }
    const std::string& Name() const { return m_name; }

  private:
    friend bool SeekText(TextFile& file, int32_t position);
    friend int32_t TextPosition(TextFile& file);
    friend int32_t TextSize(TextFile& file);

    uint16_t Fail(uint16_t code);
    uint16_t Fill();
    // Whether the file is open for input; fails the operation when it is not.
    bool CheckInput();
    enum class Waiting { Bytes, EndOfFile, ReadFailed };
    // Refills a used-up buffer, so that Bytes means a byte waits at m_bufPos.
    Waiting FillIfUsedUp();
    // Where the data in the buffer ends for the current position: the next Ctrl-Z, or the end.
    std::size_t DataEnd() {
        if (m_bufPos < m_dataFrom || m_bufPos > m_dataEnd) {
            FindDataEnd();
        }
        return m_dataEnd;
    }
    void FindDataEnd();
    void ForgetDataEnd() {
        m_dataFrom = SIZE_MAX;
        m_dataEnd = 0;
    }
    uint16_t OpenOutput(const std::string& name, bool append);
    void ReleaseBuffer();

    DosHandle m_handle = 0;
    TextMode m_mode = TextMode::Closed;
    std::string m_name;
    uint16_t m_error = 0;
    bool m_endsInsideLine = false;

    // m_filePos is the operating system's position (after the last read or write).
    int64_t m_filePos = 0;
    std::size_t m_bufPos = 0;
    std::size_t m_bufEnd = 0;
    std::array<uint8_t, 128> m_small{};
    uint8_t* m_buffer = m_small.data();
    std::size_t m_bufSize = 128;
    bool m_bufferOwned = false;
    // The first Ctrl-Z in the buffer at or after m_dataFrom is at m_dataEnd (m_bufEnd: none);
    // it holds for every buffer position from m_dataFrom to m_dataEnd.
    std::size_t m_dataFrom = SIZE_MAX;
    std::size_t m_dataEnd = 0;
    // A line that did not lie whole in the buffer.
    std::string m_line;
};

// Moves an input file to a byte offset; inside the buffer only the buffer position moves.
bool SeekText(TextFile& file, int32_t position);
// Byte offset of the next byte to read or write; -1 when closed or on error.
int32_t TextPosition(TextFile& file);
// Size in bytes; -1 when closed or on error.
int32_t TextSize(TextFile& file);

// Faults injected into every TextFile's writes and reads, for tests of failure paths.
struct TextFileFaults {
    // Bytes still written before every further write fails with a disk-full error; < 0: none.
    long writeBytesLeft = -1;
    // Reads still served before every further read fails with a read error; < 0: none.
    long readsLeft = -1;
    // Called after every write that reached the file, with the bytes written by it.
    void (*afterWrite)(uint32_t bytes) = nullptr;
};
TextFileFaults& TextFaults();
void ResetTextFaults();

// Makes a closed file's data durable and puts it in the place of target in one step (the
// target, if any, is replaced atomically). On failure nothing is replaced.
uint16_t ReplaceFileDurably(const std::string& source, const std::string& target);
