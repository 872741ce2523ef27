#pragma once
// The mail of a reliability run against the MCI Mail simulator: three outgoing messages (the
// second with an attachment) and two waiting ones (the first with two attachments), and the
// promise checked after the run: nothing lost, nothing stored damaged, both folders readable,
// no stray file beside them.
#include <string>
#include <vector>

#include "tests/e2e/mci/MciWorld.h"
#include "tests/e2e/reliability/MailPromise.h"

struct MciMailSet {
    // The attachments' bytes differ per seed, so that a file of another run cannot pass.
    explicit MciMailSet(unsigned seed);

    void Fill(MciWorld& world) const;

    std::string outAttachment;
    std::string firstAttachment;
    std::string secondAttachment;
};

// Checks the folders, the record and the folder directory as the run left them; collected
// counts the waiting messages the service counts as delivered, storedTwice the received records
// stored more than once (a delivery begun again after a break).
MailCheck CheckMciMail(const MciWorld& world, const MciMailSet& mail);
