#pragma once
// The mail of a reliability run against the CompuServe simulator: three outgoing messages (the
// second with an attachment), two text messages and a binary message waiting; and the promise
// checked after a run: nothing lost, nothing stored damaged, nothing stored more often than the
// simulator delivered it, both folders readable, no stray file beside them.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/e2e/cis/CisWorld.h"

// Mail in the incoming folder from before the run has subjects that begin with this.
inline constexpr char CisOldMailSubject[] = "Old ";

struct CisMailSet {
    // The texts and files differ per seed, so that mail of another run cannot pass.
    explicit CisMailSet(unsigned seed, std::size_t binarySize = 2500);

    void Fill(cise2e::CisWorld& world) const;

    unsigned seed;
    std::string outAttachment;
    std::string binaryWaiting;
};

struct CisMailCheck {
    std::vector<std::string> violations;
    // Outgoing messages both still queued and recorded: the line went down between the
    // service's record and the folder's rewrite; they go again next time, as the record shows.
    std::vector<std::string> queuedAndRecorded; // their subjects
    int storedTwice = 0; // waiting messages stored more than once (each delivered as often)
    int sent = 0;        // outgoing messages the service recorded whole, attachment included
    int deleted = 0;     // waiting messages DELETE ALL took from the service
};

// Checks the folders, the record and the folder directory as the run left them.
CisMailCheck CheckCisMail(const cise2e::CisWorld& world, const CisMailSet& mail);

// Work files left in corvid's working directory.
std::vector<std::string> CisWorkFilesLeft(const cise2e::CisWorld& world);
