// `corvalin_host check PROGRAM`: drives the program through the library with the collision
// test after every row and prints the findings as one table.
#ifndef CORVALIN_HOST_CHECK_COMMAND_H_
#define CORVALIN_HOST_CHECK_COMMAND_H_

#include <string>

namespace host {

// Exit status: 0 when nothing was found, 1 when something was (or the check could not run),
// 2 for a usage fault.
int CheckCommand(int argc, char** argv, const std::string& default_library);

}  // namespace host

#endif  // CORVALIN_HOST_CHECK_COMMAND_H_
