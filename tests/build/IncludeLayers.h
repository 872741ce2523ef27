#pragma once
// Checks every project #include against a layer table: which folder's code may include which
// folder's headers. The table is text (see layers.txt beside this file):
//
//   layer NAME: TARGET...      NAME is a folder, or FOLDER/* when each subfolder is a unit of
//                              its own (a room of the machine, a program), or one such
//                              FOLDER/SUB with a row of its own; TARGET is a folder (with what
//                              that folder may use in turn), a unit FOLDER/SUB, one header, or *
//                              for everything. A unit under FOLDER/* sits behind a wall: only a
//                              row that names it (or its FOLDER) reaches it, never one that
//                              names a folder whose row does.
//   deviation UNIT: TARGET...  a use the table does not allow but the code makes today; each
//                              must still be needed, so the list only shrinks
//   generated: HEADER...       headers the build makes, which any unit may include
//
// A unit may always include its own headers.
#include <filesystem>
#include <string>
#include <vector>

struct LayerViolation {
    std::string File; // relative to the source root
    int Line = 0;
    std::string Included; // as written
    std::string Reason;
};

struct LayerReport {
    std::vector<std::string> RuleErrors; // the table itself is wrong
    std::vector<LayerViolation> Violations;
    std::vector<std::string> DeviationsUsed;  // "UNIT: TARGET", each once
    std::vector<std::string> StaleDeviations; // "UNIT: TARGET" that no include needs any more
    int IncludesChecked = 0;
};

LayerReport CheckIncludeLayers(const std::filesystem::path& root, const std::string& rules);

// The report for one include, as if `file` (relative to the root) held `#include "header"`.
LayerReport CheckOneInclude(const std::filesystem::path& root, const std::string& rules,
                            const std::string& file, const std::string& header);

// "FILE:LINE: #include "X": REASON"
std::string FormatViolation(const LayerViolation& violation);
