// The host's help: the whole text for --help, and for a bad command line the fault with the
// synopsis of its command alone.
#ifndef CORVALIN_HOST_COMMANDS_HELP_H_
#define CORVALIN_HOST_COMMANDS_HELP_H_

#include <cstdio>
#include <string>

namespace host {

// The whole usage; kExitOk when it goes to stdout (--help), else kExitUsage.
int PrintHelp(FILE* to);

// The synopsis lines of one command ("run", "check", ..., "--version").
std::string Synopsis(const std::string& command);

// "corvalin_host COMMAND: FAULT", the command's synopsis and where the rest is, on stderr;
// returns kExitUsage.
int UsageFault(const std::string& command, const std::string& fault);

}  // namespace host

#endif  // CORVALIN_HOST_COMMANDS_HELP_H_
