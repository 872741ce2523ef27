#pragma once
// The misbehaviours the CompuServe simulator can be asked for, and their command-line form.
#include <cstdint>
#include <string>

enum class CisFaultKind {
    WrongPassword, // every password is answered with "INVALID ENTRY"
    Percent,       // the n-th SEND is answered with a "%" line instead of its dialogue
    NoUpload,      // the n-th UPLOAD command never starts its transfer
    DownloadFail,  // the n-th download ends with a failure packet part of the way through
    DropCarrier,   // the line is hung up at the point named, the n-th time it is reached
    DownloadAs,    // every download is requested under this name, not the one the caller gave
};

// Where a carrier drop happens.
enum class CisPoint {
    LogIn,    // right after the password is accepted
    Scan,     // after the SCAN listing, before the prompt
    Send,     // when the n-th SEND command arrives
    Upload,   // part of the way into the n-th upload
    Download, // half of the way into the n-th download
};

// Uploads, downloads and SEND commands are each counted from 1 over the session; each fault
// fires once.
struct CisFault {
    CisFaultKind kind = CisFaultKind::WrongPassword;
    CisPoint point = CisPoint::LogIn;
    uint32_t nth = 1;
    std::string name; // for DownloadAs
};

// "wrong-password", "percent[:N]", "no-upload[:N]", "download-fail[:N]",
// "drop-carrier:login", "drop-carrier:scan", "drop-carrier:send[:N]",
// "drop-carrier:upload[:N]", "drop-carrier:download[:N]", "download-as:NAME" (NAME is the rest,
// colons and all).
bool ParseCisFault(const std::string& text, CisFault& fault);
