#pragma once
// The mail of a reliability run against the CompuServe simulator: three outgoing messages (the
// second with an attachment), two text messages and a binary message waiting; and the promise
// checked after a run: nothing lost, nothing stored damaged, nothing stored more often than the
// simulator delivered it, both folders readable, no stray file beside them.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/e2e/cis/CisWorld.h"
#include "tests/e2e/reliability/MailPromise.h"

struct CisMailSet {
    // The texts and files differ per seed, so that mail of another run cannot pass.
    explicit CisMailSet(unsigned seed, std::size_t binarySize = 2500);

    void Fill(cise2e::CisWorld& world) const;

    unsigned seed;
    std::string outAttachment;
    std::string binaryWaiting;
};

// Checks the folders, the record and the folder directory as the run left them; collected
// counts the waiting messages DELETE ALL took from the service.
MailCheck CheckCisMail(const cise2e::CisWorld& world, const CisMailSet& mail);
