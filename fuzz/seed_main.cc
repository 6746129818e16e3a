// Runs a fuzz target once over every seed file named on the command line (or every file of a
// named folder), so the seeds run as ordinary tests without a fuzzing engine.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) runs += RunFile(entry.path());
    } else {
      runs += RunFile(path);
    }
  }
  // A fixed pseudo-random sweep besides the seeds, so the test means something without them.
  uint32_t state = 12345;
  std::vector<uint8_t> bytes(2048);
  for (int k = 0; k < 300; ++k) {
    for (uint8_t& b : bytes) {
      state = state * 1103515245u + 12345u;
      b = static_cast<uint8_t>(state >> 16);
    }
    LLVMFuzzerTestOneInput(bytes.data(), 64 + (state % bytes.size()));
    ++runs;
  }
  std::printf("%d inputs ran\n", runs);
  return 0;
}
