/*
 * Decides whether the outgoing folder may be sent from and rewrites it once the session is over.
 * The check refuses an incomplete or read-only folder, or one beside which no file can be made.
 * The close reports sent messages that the journal could not record when the rewrite fails or the
 * folder is incomplete.
 */
#include "session/MciOutgoing.h"

#include "folder/MessageFolder.h"
#include "platform/dos/Dos.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"
#include "util/Strings.h"

bool MciOutFolderRewritable(const MessageFolder& folder) {
    // A folder with records it could not index is never rewritten.
    if (folder.Incomplete()) {
        return false;
    }
    uint8_t attributes = 0;
    const bool readOnly = DosGetAttributes(folder.FileName, attributes) == DosOk &&
                          (attributes & FaReadOnly) != 0;
    // If the attribute read fails, the folder counts as not read-only, and its pending error is
    // cleared here.
    DosClearPendingError();
    if (readOnly) {
        return false;
    }
    std::string probe;
    // A scratch file is made and erased at once to prove the directory takes new files.
    const bool made = MakeTempFile(DirOfPath(folder.FileName), probe);
    if (made) {
        DosErase(probe);
    }
    ClearIoErrors();
    return made;
}

// For example, a count of 2 gives "...: 2 messages sent stay in it and go again next session".
std::string MciSentButKeptStatus(int sent) {
    return "The outgoing folder could not be rewritten: " + LongToText(sent) +
           (sent == 1 ? " message sent stays in it and goes" : " messages sent stay in it and go") +
           " again next session";
}

void MciCloseOutFolder() {
    SessionGlobals& session = Session();
    if (session.OutFolder == nullptr || session.SentCount == 0) {
        return;
    }
    MessageFolder& folder = *session.OutFolder;
    // Read before CloseFolder, so an incomplete folder counts as kept whatever the close returns.
    const bool kept = folder.Incomplete();
    // A message the journal recorded is not sent again, rewritten or not.
    if ((folder.CloseFolder() != 0 || kept) && session.SentUnrecorded > 0) {
        session.FolderWriteFailed = true;
        ReportStatus(MciSentButKeptStatus(session.SentUnrecorded));
    }
}
