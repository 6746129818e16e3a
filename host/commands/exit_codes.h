// The exit status of every command, named once. A status means what its command says it means:
// 1 is unusable input for run, findings for check, a difference for diff.
#ifndef CORVALIN_HOST_COMMANDS_EXIT_CODES_H_
#define CORVALIN_HOST_COMMANDS_EXIT_CODES_H_

namespace host {

enum ExitCode : int {
  kExitOk = 0,
  kExitInput = 1,         // the program, a table, a file set or the library cannot be used
  kExitFound = 1,         // check: something was found (or the check could not run)
  kExitDiffer = 1,        // diff: the sets differ
  kExitUsage = 2,         // the command line is wrong
  kExitUnreadable = 2,    // check: not a program at all; diff: a set cannot be read whole
  kExitMachineFiles = 3,  // run: the machine file set was not written whole
  kExitPicture = 4,       // run: the picture, the row list or the viewer page was not written
};

}  // namespace host

#endif  // CORVALIN_HOST_COMMANDS_EXIT_CODES_H_
