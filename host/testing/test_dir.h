// A scratch folder of its own for each test and process: tests of several builds and of the
// same binary run side by side.
#ifndef CORVALIN_HOST_TEST_DIR_H_
#define CORVALIN_HOST_TEST_DIR_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace host {

inline std::filesystem::path ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::temp_directory_path() /
         ("corvalin_host_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
          std::to_string(getpid()));
}

}  // namespace host

#endif  // CORVALIN_HOST_TEST_DIR_H_
