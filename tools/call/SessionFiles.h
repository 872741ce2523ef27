#pragma once
// TLINFO.DAT and TELVN.CNF of a run, written by corvid-tlinfo from the profile's session keys
// (so that every other parameter takes its default), then given the password here: it never
// goes through an argument list.
#include <string>

#include "hostinfo/HostInfo.h"
#include "tools/call/Profile.h"

// Writes both files into directory; on false, error names the profile's key when corvid-tlinfo
// refused one of its values.
bool WriteSessionFiles(const CallProfile& profile, const std::string& directory,
                       std::string& error);
// Puts the password into the directory's TLINFO.DAT (mode 0600) and returns the record.
bool SetSessionPassword(const std::string& directory, const std::string& password,
                        HostInfoRecord& record, std::string& error);

// The corvid-tlinfo arguments of the profile, after "create DIR".
std::vector<std::string> TlinfoArguments(const CallProfile& profile, const std::string& directory);

// A program of the package: beside corvid-call when it is there, else by name on the PATH.
std::string PackageProgram(const std::string& name);
// Runs a program with its output captured (standard error into error text); returns its exit
// status (-1: not run or killed).
int RunProgram(const std::vector<std::string>& argv, std::string& output);
