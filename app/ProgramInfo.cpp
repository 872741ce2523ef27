#include "app/ProgramInfo.h"

#include <cstdio>

#include "app/SessionHelp.h"
#include "platform/dos/Dos.h"
#include "util/FileHelpers.h"

namespace {

const char* const Summary =
    "usage: corvid HOST\n"
    "       corvid -h | --help | --version\n"
    "\n"
    "Takes over the line a host terminal program brought up, logs in to the mail\n"
    "service, sends the messages of the outgoing folder and collects the waiting\n"
    "mail into the incoming folder. HOST is CIS (CompuServe) or MCI (MCI Mail), in\n"
    "any letter case, optionally with a leading /. The session parameters are read\n"
    "from TLINFO.DAT in the directory of TELVN.CNF, searched in the current\n"
    "directory, corvid's own directory and each directory of TELVN (corvid-tlinfo\n"
    "writes them).\n"
    "\n"
    "environment:\n"
    "  TELVN              directories (DOS paths, ;-separated) searched for\n"
    "                     TELVN.CNF and CORVID.HLP\n"
    "  CORVID_COM1..4     what is plugged into each UART: a serial device path,\n"
    "                     tcp:HOST:PORT, unix:PATH, fd:N, stdio, pty or exec:COMMAND\n"
    "                     (default /dev/ttyS0../dev/ttyS3; empty: nothing)\n"
    "  CORVID_NET0, ...   the same for the network ports of port types 3 and 6\n"
    "                     (default: nothing)\n"
    "  CORVID_UART_CLASS  8250B, 16450, 16550 or 16550A (default)\n"
    "  CORVID_DRIVES      DOS drives as host folders (default C=/)\n"
    "  CORVID_TRACE       session, bproto or all: traces on standard error\n"
    "(man corvid lists the others)\n";

} // namespace

bool AnswerInfoRequest(const std::string& firstArgument, const char* version) {
    if (firstArgument == "--version") {
        std::printf("corvid %s\n", version);
        return true;
    }
    if (firstArgument != "--help" && firstArgument != "-h") {
        return false;
    }
    std::fputs(Summary, stdout);
    const std::string help = HelpFilePath();
    std::string hostPath;
    if (IsPlainFile(help) && DosToHostPath(help, hostPath) == 0) {
        std::printf("help file (F1 in the session window): %s\n", hostPath.c_str());
    } else {
        std::printf("help file (F1 in the session window): %s not found\n", HelpFileName);
    }
    return true;
}
