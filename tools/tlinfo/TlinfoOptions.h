#pragma once
// Command line of corvid-tlinfo: which command, where, and the record to write.
#include "hostinfo/HostInfo.h"

#include <string>
#include <vector>

enum class TlinfoCommand { Help, Create, Show };
enum class CnfFile { Leave, Write };
enum class PasswordDisplay { Hidden, Shown };

struct TlinfoRequest {
    TlinfoCommand command = TlinfoCommand::Help;
    std::string place; // directory (create), directory or file (show); empty = current directory
    HostInfoRecord record;
    CnfFile cnf = CnfFile::Leave;
    PasswordDisplay password = PasswordDisplay::Hidden;
};

// The record a new TLINFO.DAT starts from: port type 1 at 3F8 hex, IRQ 4, 19200 bps 8N1,
// both directions on, pictures "mm/dd/yy" and "hh:mm:ss".
HostInfoRecord DefaultHostInfo();

// Fills the request from the arguments after the program name. On false, error holds one line.
bool ParseTlinfoArguments(const std::vector<std::string>& arguments, TlinfoRequest& request,
                          std::string& error);

std::string TlinfoUsage();
