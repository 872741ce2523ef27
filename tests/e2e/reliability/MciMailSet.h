#pragma once
// The mail of a reliability run against the MCI Mail simulator: three outgoing messages (the
// second with an attachment) and two waiting ones (the first with two attachments), and the
// promise checked after the run: nothing lost, nothing stored damaged, both folders readable,
// no stray file beside them.
#include <string>
#include <vector>

#include "tests/e2e/mci/MciWorld.h"

// Mail in the incoming folder from before the run has subjects that begin with this.
inline constexpr char OldMailSubject[] = "Old ";

struct MciMailSet {
    // The attachments' bytes differ per seed, so that a file of another run cannot pass.
    explicit MciMailSet(unsigned seed);

    void Fill(MciWorld& world) const;

    std::string outAttachment;
    std::string firstAttachment;
    std::string secondAttachment;
};

struct MailCheck {
    std::vector<std::string> violations;
    // Outgoing messages both still queued and recorded: the line went down between the
    // service's record and its acknowledgement; they go again next time, as the record shows.
    std::vector<std::string> queuedAndRecorded; // their subjects
    // Received records stored more than once (a delivery begun again after a break).
    int storedTwice = 0;
    int sent = 0;     // outgoing messages the service recorded
    int received = 0; // waiting messages the service counts as delivered
};

// Checks the folders, the record and the folder directory as the run left them.
MailCheck CheckMail(const MciWorld& world, const MciMailSet& mail);
