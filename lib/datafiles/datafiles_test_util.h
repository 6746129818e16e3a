// Helpers shared by the tests of the machine data files: a scratch folder, a directory reader
// for the tagged files and a job whose model planes are filled by hand.
#ifndef CORVALIN_DATAFILES_DATAFILES_TEST_UTIL_H_
#define CORVALIN_DATAFILES_DATAFILES_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "job/library.h"
#include "shell/lifecycle.h"
#include "store/coding.h"

namespace corvalin::testing {

// A fresh folder removed at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("corvalin_df_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
             std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Entry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0, Value = 0;
};

struct Directory {
  std::vector<Entry> Entries;
  uint32_t Next = 0;
  bool Ok = false;
  // Value by tag; 0xFFFFFFFF when the tag is missing.
  uint32_t operator[](uint16_t tag) const {
    for (const Entry& e : Entries) {
      if (e.Tag == tag) return e.Value;
    }
    return 0xFFFFFFFFu;
  }
};

inline Directory ReadDirectory(const std::string& file, uint32_t offset) {
  Directory d;
  if (offset > file.size()) return d;
  ByteReader r(file.data() + offset, file.size() - offset);
  uint16_t count = 0;
  if (!r.GetFixed16(&count)) return d;
  for (uint16_t i = 0; i < count; ++i) {
    Entry e;
    if (!r.GetFixed16(&e.Tag) || !r.GetFixed16(&e.Type) || !r.GetFixed32(&e.Count) ||
        !r.GetFixed32(&e.Value)) {
      return d;
    }
    d.Entries.push_back(e);
  }
  d.Ok = r.GetFixed32(&d.Next);
  return d;
}

inline uint32_t U32At(const std::string& s, size_t at) {
  return DecodeFixed32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
inline uint16_t U16At(const std::string& s, size_t at) {
  return DecodeFixed16(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
inline uint8_t ByteAt(const std::string& s, size_t at) { return static_cast<uint8_t>(s[at]); }

// A job with the model image on, `needles` needles and OutputPath `output_path`.
inline std::unique_ptr<Library> ModelJob(uint16_t needles, const std::string& output_path,
                                         HostCallbacks callbacks = HostCallbacks{}) {
  auto lib = std::make_unique<Library>();
  InitSettings s;
  s.NeedleCount = needles;
  s.ModelImageOn = 1;
  s.OutputPath = output_path;
  DllInit(*lib, s, std::move(callbacks));
  return lib;
}

// An asymmetric cell value, so that swapped rows, shifted columns and mirrored sides show.
inline uint8_t CellValue(int plane, uint32_t row, uint32_t cell) {
  return static_cast<uint8_t>((cell * 7 + row * 13 + plane * 31) % 251);
}

// Fills rows 1..rows of a plane with CellValue and sets the model's row count.
inline void FillPlane(Library& lib, T_ModBild& plane, int number, uint16_t rows) {
  const uint32_t width = lib.job.Settings.NeedleCount + 100u;
  for (uint32_t i = 1; i <= rows; ++i) {
    uint8_t* cells = plane.Get(static_cast<uint16_t>(i));
    for (uint32_t c = 0; c < width; ++c) cells[c] = CellValue(number, i, c);
  }
  lib.job.Model.ModelRowCount = rows;
}

}  // namespace corvalin::testing

#endif  // CORVALIN_DATAFILES_DATAFILES_TEST_UTIL_H_
