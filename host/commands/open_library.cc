/*
 * Opens the library a command drives. With no name given, it uses the core linked into the host if
 * there is one, else the path from DefaultLibrary; a named library is loaded from that name. A
 * failed load prints the loader's message to stderr and returns false.
 */
#include "commands/open_library.h"

#include <cstdio>
#include <filesystem>

#include "driver/linked_core.h"

namespace host {

std::string DefaultLibrary(const char* argv0) {
#if defined(_WIN32)
  (void)argv0;
  return "Corvalin.dll";  // the loader looks beside the executable first
#else
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(argv0).parent_path();
  std::error_code ec;
  // Looks beside the executable, then one folder up, and the first path that exists wins; if
  // neither exists, the path beside the executable is returned.
  for (const fs::path& p : {dir / "libCorvalin.so", dir / ".." / "libCorvalin.so"}) {
    if (fs::exists(p, ec)) return p.string();
  }
  return (dir / "libCorvalin.so").string();
#endif
}

bool OpenLibrary(const std::string& named, const char* argv0, LoadedLibrary* lib) {
  const Exports* core = LinkedCore();
  if (named.empty() && core != nullptr) {
    lib->UseLinked(*core);
    return true;
  }
  std::string error;
  if (!lib->Load(named.empty() ? DefaultLibrary(argv0) : named, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace host
