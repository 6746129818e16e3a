// Stand-in for the outside unzip tool in the installer tests. Command form:
//   Pkunzip.Exe [-o] ARCHIVE TARGETDIR FILE
// extracts FILE (found by name, ignoring letter case and folders in the archive) into
// TARGETDIR; "-o" allows overwriting an existing file. Exit code 0 on success, 1 with a message
// on stderr when the archive or the file is missing or damaged or the target cannot be written.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "unzip/zip_reader.h"

namespace {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buffer[1 << 16];
  size_t n = 0;
  bool ok = true;
  try {
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
      out->insert(out->end(), buffer, buffer + n);
    }
    ok = std::ferror(f) == 0;
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::fclose(f);
  return ok;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Writes beside the target first: a failed write leaves the old file as it was, never half a
// new one.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  const std::string temporary = path + ".$$$";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return false;
  bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  written = std::fclose(f) == 0 && written;
  if (written && ReplaceFile(temporary, path)) return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool overwrite = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" || a == "-O") {
      overwrite = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "Pkunzip: unknown option %s\n", a.c_str());
      return 2;
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: Pkunzip [-o] ARCHIVE TARGETDIR FILE\n");
    return 2;
  }
  const std::string& archive = args[0];
  std::string target = args[1];
  const std::string& name = args[2];

  std::vector<uint8_t> zip;
  if (!ReadFileBytes(archive, &zip)) {
    std::fprintf(stderr, "Pkunzip: cannot read %s\n", archive.c_str());
    return 1;
  }
  std::vector<uint8_t> data;
  if (const setup::ZipError e = setup::ExtractFromZip(zip, name, &data); e != setup::ZipError::kNone) {
    std::fprintf(stderr, "Pkunzip: %s: %s\n", name.c_str(), setup::ZipErrorText(e));
    return 1;
  }
  if (!target.empty() && target.back() != '\\' && target.back() != '/') target += '\\';
  const std::string path = target + name;
  if (!overwrite) {
    if (std::FILE* existing = std::fopen(path.c_str(), "rb")) {
      std::fclose(existing);
      std::fprintf(stderr, "Pkunzip: %s exists (use -o)\n", path.c_str());
      return 1;
    }
  }
  if (!WriteFileBytes(path, data)) {
    std::fprintf(stderr, "Pkunzip: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("  inflating: %s\n", path.c_str());
  return 0;
}
