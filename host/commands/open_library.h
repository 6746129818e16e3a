// Which library a command drives: the one named on its command line; else the core linked into
// this host, if it has one; else the library beside the host.
#ifndef CORVALIN_HOST_COMMANDS_OPEN_LIBRARY_H_
#define CORVALIN_HOST_COMMANDS_OPEN_LIBRARY_H_

#include <string>

#include "driver/library_loader.h"

namespace host {

// The library beside the host program (`argv0`).
std::string DefaultLibrary(const char* argv0);

// Opens the library as above; false after the fault has been printed.
bool OpenLibrary(const std::string& named, const char* argv0, LoadedLibrary* lib);

}  // namespace host

#endif  // CORVALIN_HOST_COMMANDS_OPEN_LIBRARY_H_
