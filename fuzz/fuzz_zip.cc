// The installer's zip reader and inflater on arbitrary bytes, read both as an archive and as a
// raw deflate stream: they must end, stay inside their buffers, never produce more than the
// size they were given, and never throw.
#include <cstdint>
#include <span>
#include <vector>

#include "unzip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  std::vector<uint8_t> out;

  // The names the seed archives hold; mutated directories keep finding them.
  static const char* const kNames[] = {"Stored.Txt", "Fixed.Txt",    "Dynamic.Txt",
                                       "Zeros.Bin",  "Vk900.Exe",    "Wortab.Txt",
                                       "Brem.Pal",   "Corvalin.Dll", "Memshare.Dll"};
  for (const char* name : kNames) setup::ExtractFromZip(in, name, &out);

  // As a stream: whatever it produces under a generous limit, a limit one byte smaller must
  // refuse, and no limit is ever passed.
  constexpr size_t kLimit = 1 << 20;
  const setup::ZipError whole = setup::Inflate(in, kLimit, &out);
  if (out.size() > kLimit) __builtin_trap();
  if (whole == setup::ZipError::kNone && !out.empty()) {
    const size_t produced = out.size();
    if (setup::Inflate(in, produced - 1, &out) != setup::ZipError::kCorrupt ||
        out.size() > produced - 1) {
      __builtin_trap();
    }
  }
  return 0;
}
