#include "tests/build/IncludeLayers.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Rules {
    std::map<std::string, std::vector<std::string>> Layers; // "util", "tools/*", "platform/clock"
    std::map<std::string, std::vector<std::string>> Deviations;
    std::set<std::string> Generated;
};

// What a set of targets lets a unit include, after following folders to what they may use.
struct Reach {
    bool Everything = false;
    std::set<std::string> Folders; // "util", "platform" (every room), "platform/clock"
    std::set<std::string> Headers;
};

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

std::string TopFolder(const std::string& path) { return path.substr(0, path.find('/')); }

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool IsHeaderTarget(const std::string& target) { return target.find('.') != std::string::npos; }

class Checker {
  public:
    Checker(fs::path root, LayerReport& report) : m_root(std::move(root)), m_report(report) {}

    void Parse(const std::string& text) {
        std::istringstream in(text);
        int lineNumber = 0;
        for (std::string line; std::getline(in, line);) {
            ++lineNumber;
            line = Trim(line.substr(0, line.find('#')));
            if (line.empty()) {
                continue;
            }
            const auto colon = line.find(':');
            const auto head = Words(line.substr(0, colon));
            if (colon == std::string::npos || head.empty() || head.size() > 2) {
                RuleError(lineNumber, "expected KEYWORD NAME: ITEMS");
                continue;
            }
            const auto items = Words(line.substr(colon + 1));
            const std::string& keyword = head[0];
            const std::string name = head.size() == 2 ? head[1] : "";
            if (keyword == "generated" && name.empty()) {
                m_rules.Generated.insert(items.begin(), items.end());
            } else if (keyword == "layer" && !name.empty()) {
                m_rules.Layers[name] = items;
            } else if (keyword == "deviation" && !name.empty()) {
                m_rules.Deviations[name] = items;
            } else {
                RuleError(lineNumber, "unknown rule '" + line + "'");
            }
        }
        Validate();
    }

    void Check() {
        std::vector<std::string> files;
        for (const auto& [layer, targets] : m_rules.Layers) {
            const fs::path folder = m_root / TopFolder(layer);
            if (!fs::is_directory(folder)) {
                continue;
            }
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                const auto extension = entry.path().extension();
                if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) {
                    files.push_back(entry.path().lexically_relative(m_root).generic_string());
                }
            }
        }
        std::sort(files.begin(), files.end());
        files.erase(std::unique(files.begin(), files.end()), files.end());
        for (const auto& file : files) {
            CheckFile(file);
        }
        for (const auto& [unit, targets] : m_rules.Deviations) {
            for (const auto& target : targets) {
                const std::string entry = unit + ": " + target;
                if (m_usedDeviations.count(entry) == 0) {
                    m_report.StaleDeviations.push_back(entry);
                }
            }
        }
        m_report.DeviationsUsed.assign(m_usedDeviations.begin(), m_usedDeviations.end());
    }

  private:
    void RuleError(int line, const std::string& what) {
        m_report.RuleErrors.push_back("line " + std::to_string(line) + ": " + what);
    }

    // A target that names nothing would let a typo allow nothing, or hide a stale rule.
    void Validate() {
        auto checkTargets = [&](const std::string& rule, const std::vector<std::string>& targets) {
            for (const auto& target : targets) {
                const bool known = target == "*" ||
                                   (IsHeaderTarget(target) && fs::is_regular_file(m_root / target)) ||
                                   (!IsHeaderTarget(target) && fs::is_directory(m_root / target) &&
                                    (target == TopFolder(target) || UnitOf(target + "/x") == target));
                if (!known) {
                    m_report.RuleErrors.push_back(rule + ": '" + target +
                                                  "' names no folder, room or header");
                }
            }
        };
        for (const auto& [layer, targets] : m_rules.Layers) {
            if (!fs::is_directory(m_root / TopFolder(layer))) {
                m_report.RuleErrors.push_back("layer " + layer + ": no such folder");
            }
            checkTargets("layer " + layer, targets);
        }
        for (const auto& [unit, targets] : m_rules.Deviations) {
            if (!fs::is_directory(m_root / unit) || LayerOf(unit).empty()) {
                m_report.RuleErrors.push_back("deviation " + unit + ": no such unit");
            }
            checkTargets("deviation " + unit, targets);
        }
    }

    // The layer rule that governs a unit: its own row, else "tools/*" for "tools/bplus", or "".
    std::string LayerOf(const std::string& unit) const {
        const std::string top = TopFolder(unit);
        if (unit != top && m_rules.Layers.count(unit) > 0) {
            return unit;
        }
        if (unit != top && m_rules.Layers.count(top + "/*") > 0) {
            return top + "/*";
        }
        return unit == top && m_rules.Layers.count(top) > 0 ? top : "";
    }

    // The unit a project file belongs to: its folder, or its program's folder under FOLDER/*.
    std::string UnitOf(const std::string& path) const {
        const std::string top = TopFolder(path);
        if (m_rules.Layers.count(top + "/*") > 0) {
            const std::string rest = path.substr(top.size() + 1);
            const auto slash = rest.find('/');
            return slash == std::string::npos ? top : top + "/" + rest.substr(0, slash);
        }
        return top;
    }

    // Behind a wall: in a folder whose subfolders are units of their own (the machine's rooms,
    // the programs), reached only by a row that names it.
    bool Walled(const std::string& target) const {
        return m_rules.Layers.count(TopFolder(target) + "/*") > 0;
    }

    Reach ReachOf(const std::vector<std::string>& targets) const {
        Reach reach;
        struct Pending {
            std::string Target;
            bool Named; // in the unit's own row, not taken over from a folder it uses
        };
        std::vector<Pending> pending;
        for (const auto& target : targets) {
            pending.push_back({target, true});
        }
        while (!pending.empty()) {
            const Pending next = pending.back();
            pending.pop_back();
            const std::string& target = next.Target;
            if (!next.Named && Walled(target)) {
                continue;
            }
            if (target == "*") {
                reach.Everything = true;
            } else if (IsHeaderTarget(target)) {
                reach.Headers.insert(target);
            } else if (reach.Folders.insert(target).second && !Walled(target)) {
                const auto layer = m_rules.Layers.find(target);
                if (layer != m_rules.Layers.end()) {
                    for (const auto& used : layer->second) {
                        pending.push_back({used, false});
                    }
                }
            }
        }
        return reach;
    }

    bool Reaches(const Reach& reach, const std::string& header) const {
        return reach.Everything || reach.Headers.count(header) > 0 ||
               reach.Folders.count(TopFolder(header)) > 0 ||
               reach.Folders.count(UnitOf(header)) > 0;
    }

    // The project file an include names, relative to the root, or "" when it names none: a
    // quoted name is looked up beside the including file first, as the compiler does.
    std::string Resolve(const std::string& file, const std::string& included, bool quoted) const {
        std::vector<fs::path> candidates;
        if (quoted) {
            candidates.push_back(m_root / FolderOf(file) / included);
        }
        candidates.push_back(m_root / included);
        for (const auto& candidate : candidates) {
            if (fs::is_regular_file(candidate)) {
                const auto relative = candidate.lexically_normal().lexically_relative(m_root);
                const std::string text = relative.generic_string();
                if (!relative.empty() && text.rfind("..", 0) != 0) {
                    return text;
                }
            }
        }
        return "";
    }

  public:
    void CheckFile(const std::string& file) {
        static const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
        std::ifstream in(m_root / file);
        int lineNumber = 0;
        for (std::string line; std::getline(in, line);) {
            ++lineNumber;
            std::smatch match;
            if (std::regex_search(line, match, includeLine)) {
                CheckInclude(file, lineNumber, match[2], match[1] == "\"");
            }
        }
    }

    void CheckInclude(const std::string& file, int lineNumber, const std::string& included,
                      bool quoted) {
        const std::string unit = UnitOf(file);
        const std::string layer = LayerOf(unit);
        {
            std::string header = Resolve(file, included, quoted);
            if (header.empty() && m_rules.Layers.count(TopFolder(included)) == 0 &&
                m_rules.Layers.count(TopFolder(included) + "/*") == 0 &&
                (!quoted || m_rules.Generated.count(included) > 0)) {
                return; // a system or generated header
            }
            ++m_report.IncludesChecked;
            if (header.empty()) {
                Violation(file, lineNumber, included, "names no header of the project");
                return;
            }
            if (UnitOf(header) == unit) {
                return;
            }
            const auto targets = layer.empty() ? std::vector<std::string>{}
                                               : m_rules.Layers.at(layer);
            if (Reaches(ReachOf(targets), header)) {
                return;
            }
            if (AllowedByDeviation(unit, header)) {
                return;
            }
            Violation(file, lineNumber, included, Describe(unit, targets, header));
        }
    }

  private:

    bool AllowedByDeviation(const std::string& unit, const std::string& header) {
        const auto deviation = m_rules.Deviations.find(unit);
        if (deviation == m_rules.Deviations.end()) {
            return false;
        }
        for (const auto& target : deviation->second) {
            if (Reaches(ReachOf({target}), header)) {
                m_usedDeviations.insert(unit + ": " + target);
                return true;
            }
        }
        return false;
    }

    static std::string Describe(const std::string& unit, const std::vector<std::string>& targets,
                                const std::string& header) {
        std::string uses;
        for (const auto& target : targets) {
            uses += (uses.empty() ? "" : " ") + target;
        }
        return unit + " may use " + (uses.empty() ? "only its own code" : uses) + ", not " + header;
    }

    void Violation(const std::string& file, int line, const std::string& included,
                   const std::string& reason) {
        m_report.Violations.push_back(LayerViolation{file, line, included, reason});
    }

    fs::path m_root;
    LayerReport& m_report;
    Rules m_rules;
    std::set<std::string> m_usedDeviations;
};

} // namespace

LayerReport CheckIncludeLayers(const fs::path& root, const std::string& rules) {
    LayerReport report;
    Checker checker(root, report);
    checker.Parse(rules);
    if (report.RuleErrors.empty()) {
        checker.Check();
    }
    return report;
}

LayerReport CheckOneInclude(const fs::path& root, const std::string& rules, const std::string& file,
                            const std::string& header) {
    LayerReport report;
    Checker checker(root, report);
    checker.Parse(rules);
    if (report.RuleErrors.empty()) {
        checker.CheckInclude(file, 1, header, true);
    }
    return report;
}

std::string FormatViolation(const LayerViolation& violation) {
    return violation.File + ":" + std::to_string(violation.Line) + ": #include \"" +
           violation.Included + "\": " + violation.Reason;
}
