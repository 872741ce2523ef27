/*
 * Turns texts and paths into DOS form. A lazily filled set of valid name characters drives
 * MakeDosName, which replaces bad characters and extra dots and then cuts the name to 8.3 through
 * Fit83 and ExtensionDot. DirOfPath, SplitPath and WithBackslash take paths apart or join them at
 * ':' and '\' delimiters. AbsolutePath asks DOS for a drive's current directory to complete a
 * relative name, and its joined results pass through CutText, so they stay within 255 characters.
 */
#include "util/PathNames.h"

#include "platform/dos/Dos.h"

namespace {

// Lazily filled holder; filled tells ValidNameChars whether InitNameChars has run yet.
struct NameChars {
    bool filled = false;
    CharSet valid;
};

NameChars g_nameChars;

bool IsDelimiter(char c) {
    return c == ':' || c == '\\';
}

} // namespace

void InitNameChars() {
    g_nameChars.valid = MakeCharSet("!#$%&'()*-.0123456789:?@ABCDEFGHIJKLMNOPQRSTUVWXYZ\\^_`{}");
    g_nameChars.filled = true;
}

// Fills the set on first use, so callers need not run InitNameChars beforehand.
const CharSet& ValidNameChars() {
    if (!g_nameChars.filled) {
        InitNameChars();
    }
    return g_nameChars.valid;
}

bool EndsWithDelimiter(const std::string& text) {
    return text.empty() || IsDelimiter(text.back());
}

// position receives the 1-based place of the last dot even when the result is false: "DIR.X\FILE"
// gives 4 and false, because that dot belongs to a directory name.
bool ExtensionDot(const std::string& name, int& position) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        position = 0;
        return false;
    }
    position = static_cast<int>(dot) + 1;
    return name.find('\\', dot) == std::string::npos;
}

std::string Fit83(const std::string& name) {
    int dot = 0;
    if (ExtensionDot(name, dot)) {
        // dot - 1 is the dot's index; "LONGFILENAME.TEXT" keeps "LONGFILE" and then ".TEX", the
        // dot plus up to three characters.
        const size_t before = static_cast<size_t>(dot - 1) < 8 ? static_cast<size_t>(dot - 1) : 8;
        return name.substr(0, before) + name.substr(static_cast<size_t>(dot - 1), 4);
    }
    // Without an extension dot, including a dot followed by '\', only the first 8 characters are
    // kept.
    return name.substr(0, 8);
}

std::string DirOfPath(const std::string& path) {
    const size_t at = path.find_last_of(":\\");
    if (at == std::string::npos) {
        return {};
    }
    // A delimiter at the very start, as in "\FILE", gives that single character.
    if (at == 0) {
        return path.substr(0, 1);
    }
    // A drive's delimiter is kept so the result still names that drive's root or current
    // directory; a folder's trailing backslash is dropped.
    if (path[at] == ':' || path[at - 1] == ':') {
        return path.substr(0, at + 1);
    }
    return path.substr(0, at);
}

std::string WithBackslash(const std::string& directory) {
    if (EndsWithDelimiter(directory)) {
        return directory;
    }
    return CutText(directory + '\\');
}

std::string AbsolutePath(const std::string& name) {
    const int colon = CharIndex(':', name);
    std::string directory;
    // CharIndex counts from 1, so colon is also the index just after the ':'; the drive letter is
    // read from name[0].
    if (colon > 0) {
        const size_t after = static_cast<size_t>(colon);
        if (after < name.size() && name[after] == '\\') {
            return CutText(name);
        }
        // Drives count from 1 for A; any other character gives 0, which goes straight to the root
        // fallback.
        const char letter = UpperChar(name[0]);
        const uint8_t drive =
            (letter >= 'A' && letter <= 'Z') ? static_cast<uint8_t>(letter - 'A' + 1) : 0;
        if (drive == 0 || DosGetCurrentDir(drive, directory) != DosOk) {
            // A drive without a folder behind it is shown at its root.
            directory = std::string(1, letter) + ":\\";
        }
        // The remainder after the colon is joined to that drive's directory.
        return CutText(WithBackslash(directory) + name.substr(after));
    }
    if (DosGetCurrentDir(0, directory) != DosOk) {
        directory = "C:\\";
    }
    // A name rooted at '\' takes only the first two characters of the current directory, so with
    // the fallback "C:\" the name "\X" becomes "C:\X".
    if (!name.empty() && name[0] == '\\') {
        return CutText(directory.substr(0, 2) + name);
    }
    return CutText(WithBackslash(directory) + name);
}

std::string MakeDosName(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    std::string name = CutText(text);
    const CharSet& valid = ValidNameChars();
    // Validity is tested on the upper-case form, but the character keeps its own case.
    for (char& c : name) {
        if (c == ' ') {
            c = '$';
        } else if (!valid.test(static_cast<uint8_t>(UpperChar(c)))) {
            c = '_';
        }
    }
    // A leading dot would otherwise be taken as the extension dot, leaving an empty name part.
    if (name[0] == '.') {
        name[0] = '_';
    }
    // Every dot but the last becomes '_': "my letter.to bob.txt" becomes "my$letter_to$bob.txt",
    // which Fit83 cuts to "my$lette.txt".
    const size_t last = name.rfind('.');
    for (size_t i = 0; last != std::string::npos && i < last; i++) {
        if (name[i] == '.') {
            name[i] = '_';
        }
    }
    return Fit83(name);
}

void SplitPath(const std::string& path, std::string& directory, std::string& name,
               std::string& extension) {
    // Only dots after the last delimiter count: "C:\DIR\FILE.TXT" gives "C:\DIR\", "FILE" and
    // ".TXT"; a name without a dot gives an empty extension.
    const size_t split = path.find_last_of(":\\");
    directory = split == std::string::npos ? std::string() : path.substr(0, split + 1);
    const std::string rest = split == std::string::npos ? path : path.substr(split + 1);
    const size_t dot = rest.rfind('.');
    name = dot == std::string::npos ? rest : rest.substr(0, dot);
    extension = dot == std::string::npos ? std::string() : rest.substr(dot);
}
