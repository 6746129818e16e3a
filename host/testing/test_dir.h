// A scratch folder of its own for each test and process: tests of several builds and of the
// same binary run side by side.
#ifndef CORVALIN_HOST_TEST_DIR_H_
#define CORVALIN_HOST_TEST_DIR_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace host {

inline std::filesystem::path ScratchDirOf(const ::testing::TestInfo& info) {
  return std::filesystem::temp_directory_path() /
         ("corvalin_host_" + std::string(info.test_suite_name()) + "_" + info.name() + "_" +
          std::to_string(getpid()));
}

inline std::filesystem::path ScratchDir() {
  return ScratchDirOf(*::testing::UnitTest::GetInstance()->current_test_info());
}

// A passed test's scratch folder goes when the test ends, whatever the test did with it; a
// failed test's stays to be looked at.
class ScratchCleaner : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (info.result() == nullptr || info.result()->Failed()) return;
    std::error_code ec;
    std::filesystem::remove_all(ScratchDirOf(info), ec);
  }
};

inline const bool kScratchCleanerListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchCleaner);
  return true;
}();

}  // namespace host

#endif  // CORVALIN_HOST_TEST_DIR_H_
