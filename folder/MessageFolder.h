#pragma once
// Indexed access to a folder file: open (creating it when missing), read one message at a time,
// append received messages, forget sent ones, and at close compact or erase the file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folder/ByteArray.h"
#include "folder/PointerList.h"
#include "folder/FolderFormat.h"
#include "folder/HeapRule.h"
#include "folder/MessageHeader.h"
#include "folder/TextFile.h"

constexpr std::size_t FolderTitleCapacity = 40;
constexpr std::size_t FolderNameCapacity = 79;
constexpr std::size_t CompactionBufferSize = 8192;
// The open folder file's buffer, when its memory can be had: large enough that reading a
// folder costs few system calls, so that it runs at the speed of the disk.
constexpr std::size_t FolderBufferSize = 65536;

using FolderMessagePtr = std::unique_ptr<FolderMessage, HeapDeleter>;

enum class AttachmentCopy { Keep, Copy };
enum class AttachmentErase { Keep, Erase };
// What CloseFolder does with a folder that holds no message.
enum class WhenEmpty { Keep, Erase };

// The parts common to folder kinds: title, count, flag bytes and default operations. The
// virtual operations are declared in their slot order.
class FolderBase {
  public:
    FolderBase() = default;
    virtual ~FolderBase() = default; // slot 0: CloseFolder
    FolderBase(const FolderBase&) = delete;
    FolderBase& operator=(const FolderBase&) = delete;

    virtual bool HasFileName(const std::string& name) const;                        // slot 1
    virtual void Reserved2() {}                                                     // slot 2
    virtual void Reserved3() {}                                                     // slot 3
    virtual uint8_t GetFlags(uint16_t i) const;                                     // slot 4
    virtual void SetFlags(const FolderMessage* message, uint16_t i, uint8_t value); // slot 5
    virtual void AddFlags(const FolderMessage* message, uint16_t i, uint8_t bits);  // slot 6
    virtual void ReadHeader(uint16_t i, MessageHeader& header);                     // slot 7
    virtual std::string SummaryLine(int i);                                         // slot 8
    virtual FolderMessagePtr ReadMessage(uint16_t i);                               // slot 9
    // Slot 10. True when the record was written; a message whose BBS name is blank once
    // written is refused, since no reader would list it.
    virtual bool AddMessage(FolderMessage& message, uint8_t flags, AttachmentCopy copy);
    virtual void DeleteMessage(uint16_t i, AttachmentErase erase);                  // slot 11
    virtual void DeleteWithAttachment(uint16_t i);                                  // slot 12
    virtual void ReplaceMessage(uint16_t i, FolderMessage& message, uint8_t flags); // slot 13
    virtual void Reserved14();                 // slot 14: abstract, calling it is a program error
    virtual int Reserved15() { return 0; }     // slot 15
    virtual void Reserved16() {}               // slot 16
    virtual bool Reserved17() { return true; } // slot 17

    std::string Title;
    uint16_t Count = 0;

  protected:
    uint8_t* m_flags = nullptr;
};

class MessageFolder : public FolderBase {
  public:
    MessageFolder() = default;
    ~MessageFolder() override;

    bool HasFileName(const std::string& name) const override;
    void SetFlags(const FolderMessage* message, uint16_t i, uint8_t value) override;
    void AddFlags(const FolderMessage* message, uint16_t i, uint8_t bits) override;
    void ReadHeader(uint16_t i, MessageHeader& header) override;
    std::string SummaryLine(int i) override;
    FolderMessagePtr ReadMessage(uint16_t i) override;
    bool AddMessage(FolderMessage& message, uint8_t flags, AttachmentCopy copy) override;
    void DeleteMessage(uint16_t i, AttachmentErase erase) override;
    void ReplaceMessage(uint16_t i, FolderMessage& message, uint8_t flags) override;

    // Compacts or erases the file as its state asks and releases everything; returns 0 or the
    // error number of a compaction that failed (the file is then left as it was). Runs once;
    // the destructor runs it when nobody did.
    uint16_t CloseFolder();

    std::string FileName;
    bool Modified = false;
    bool DeleteIfEmpty = false;
    // Where AddMessage copies attachments; the folder file's own directory unless set.
    std::string AttachDirectory;

    // True when some record of the file could not be indexed (index full or memory refused);
    // such a folder is never rewritten or erased, so that nothing is lost.
    bool Incomplete() const { return m_incomplete; }
    // True once CloseFolder has run.
    bool Closed() const { return m_closed; }
    const FolderIndexEntry* IndexEntry(uint16_t i) const { return m_index.At(i); }

  private:
    friend std::unique_ptr<MessageFolder, HeapDeleter> OpenFolder(const std::string& name,
                                                                  WhenEmpty whenEmpty);
    bool Open(const std::string& name, WhenEmpty whenEmpty);
    bool Index(const FolderIndexEntry& entry, uint8_t flags);
    bool ReopenForReading();
    void ReleaseIndex();

    TextFile m_file;
    PointerList<FolderIndexEntry> m_index{100, 100};
    ByteArray m_flagStore;
    bool m_incomplete = false;
    // The records of the file the scan did not index (no BBS name): a file that holds one is
    // never erased, and a rewrite keeps them as they are. Only this folder's own records are
    // appended while it is open, and those are all indexed.
    std::vector<UnindexedRecord> m_unindexed;
    bool m_closed = false;
    // Attachments of deleted messages, erased once the file no longer holds their records.
    std::vector<std::string> m_erasedAttachments;
};

using MessageFolderPtr = std::unique_ptr<MessageFolder, HeapDeleter>;

// Opens (or creates with its preamble) and indexes a folder file; none when it can neither be
// opened nor created, when its full name is longer than 79 characters, when reading it fails
// or when memory is refused.
MessageFolderPtr OpenFolder(const std::string& name, WhenEmpty whenEmpty);

// Copies the message's attachment under a fresh name into the directory and points AttachPath
// at the copy; AttachPath stays as it was when either step fails. True when copied.
bool CopyAttachment(const std::string& directory, FolderMessage& message);
