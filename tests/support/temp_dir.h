// A fresh folder under the system's temporary folder for one test, removed with everything in
// it when the object goes; plus small file helpers for tests that work through real files.
#ifndef CORVALIN_TESTS_SUPPORT_TEMP_DIR_H_
#define CORVALIN_TESTS_SUPPORT_TEMP_DIR_H_

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace corvalin::testing {

class TempDir {
 public:
  // Below `base`, the system's temporary folder unless given.
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (;;) {
      path_ = base / ("corvalin-test-" + std::to_string(random()) + "-" +
                      std::to_string(counter++));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Full path of `name` inside the folder.
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The file's bytes; "<missing>" when it does not exist, so a comparison shows the difference.
inline std::string ReadFile(const std::string& path) {
  if (!std::filesystem::exists(path)) return "<missing>";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A folder in memory where the system has one (so that tests making thousands of files do not
// wait on the disk), else the system's temporary folder.
inline std::filesystem::path MemoryTempBase() {
#ifndef _WIN32
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
#endif
  return std::filesystem::temp_directory_path();
}

// The folder of the sample parameter sets in the source tree.
inline std::filesystem::path SampleParamsDir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "samples" /
         "params";
}

}  // namespace corvalin::testing

#endif  // CORVALIN_TESTS_SUPPORT_TEMP_DIR_H_
