#pragma once
// The files of a reliability world: its folders worked on with corvid-folder, old mail put in
// the incoming folder beforehand, and what lies where once a run is over.
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/reliability/Spawn.h"
#include "tests/support/ServiceWorld.h"

// Mail in the incoming folder from before the run has subjects that begin with this.
inline constexpr char OldMailSubject[] = "Old ";

// corvid-folder run in the world's working folder; its output goes to outputs.out and .err.
Ended RunFolderTool(const ServiceWorld& world, const std::vector<std::string>& arguments,
                    const std::string& outputs);

// Old messages of a few lines each added to the incoming folder, so that the folder is the
// largest file there. False when corvid-folder failed (what it said is in old.err).
bool AddOldMail(const ServiceWorld& world, const std::string& bbs, const std::string& to);

// Every file under the folder, relative to it.
std::set<std::string> FilesUnder(const std::filesystem::path& root);

// Files under the world that were not among those before and are none of the allowed ones
// (relative to the world; a name ending in '*' allows every file whose name begins with the rest).
std::vector<std::string> FilesAddedBeyond(const ServiceWorld& world,
                                          const std::set<std::string>& before,
                                          const std::vector<std::string>& allowed);

// A stored attachment's file relative to the world; "" when its DOS path names no host file.
std::string StoredAttachmentFile(const ServiceWorld& world, const MessageHeader& header);

// Work files left in corvid's working folder.
std::vector<std::string> WorkFilesLeft(const ServiceWorld& world);
