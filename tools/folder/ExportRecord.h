#pragma once
// What export --new has delivered from a folder, kept beside it in FOLDER.exported so that each
// message reaches a destination once whatever the number of runs and kills. An append-only text
// file: a first line naming the format, then one line per delivered message, its MessageKey, a
// blank and the destination's full path. A line is added, and on disk, right after its message
// was delivered; a kill in between leaves only that message to go again. A line cut short by a
// crash is ignored and ended before the next one.
#include <string>
#include <unordered_set>

class ExportRecord {
  public:
    ExportRecord() = default;
    ExportRecord(const ExportRecord&) = delete;
    ExportRecord& operator=(const ExportRecord&) = delete;
    ~ExportRecord();

    enum class OpenResult { Opened, CannotMake, NotARecord, ReadFailed };
    // Opens or makes the record, waits until no other run holds it and reads what went to
    // destination before.
    OpenResult Open(const std::string& path, const std::string& destination, std::string& error);
    bool Has(const std::string& key) const { return m_keys.count(key) != 0; }
    // Records the message as delivered, durably.
    bool Add(const std::string& key, std::string& error);

  private:
    int m_fd = -1;
    std::string m_path;
    std::string m_destination;
    std::unordered_set<std::string> m_keys;
    bool m_endsInLineEnd = true;
};
