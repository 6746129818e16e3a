// Stand-in host: loads the library as the design program does and drives it.
#include <cstdio>
#include <cstring>
#include <string>

#include "library_loader.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: corvalin_host --version LIBRARY\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--version") != 0) return Usage();
  host::LoadedLibrary library;
  std::string error;
  if (!library.Load(argv[2], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  uint16_t version = 0;
  library.exports().P_DllVersNummer(&version);
  std::printf("%s: version %u, 25 exports resolved\n", argv[2], version);
  return 0;
}
