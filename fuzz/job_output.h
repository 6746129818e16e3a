// The output step of a fuzzed job on a real disk: a folder of this process holds the machine
// file set from one input to the next (each job replaces the older set or leaves it), and after
// each job end the set is read back with the host's readers. The job end must leave either the
// whole new set, readable, or the older set untouched and a message saying why.
#ifndef CORVALIN_FUZZ_JOB_OUTPUT_H_
#define CORVALIN_FUZZ_JOB_OUTPUT_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "driver/run_checks.h"
#include "job/library.h"
#include "readback/file_set.h"
#include "shell/lifecycle.h"

namespace corvalin {

// A folder of this process, removed at exit; in memory where the system has such a folder, as
// the output step flushes every file it writes to the disk.
inline const std::filesystem::path& FuzzFolder() {
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string name = (base / "corvalin-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(FuzzFolder(), ec);
    });
    return std::filesystem::path(name);
  }();
  return folder;
}

// Counts the library's messages; a job end that writes no set must tell why.
struct MessageCount {
  int count = 0;
  HostCallbacks Callbacks(std::string translation = std::string()) {
    HostCallbacks c;
    c.Message = [this](uint32_t, const char*) { ++count; };
    c.Progress = [](uint8_t, uint16_t, uint16_t) {};
    if (!translation.empty()) {
      // A host whose translations differ in length from the German texts.
      c.Translate = [translation](const std::string& german) {
        return german.size() % 3 == 0 ? std::string() : german.size() % 3 == 1 ? translation : german + translation;
      };
    }
    return c;
  }
};

// Ends the job with the output step on and checks what it left on disk.
// A fuzzed parameter set may be empty, and its working copies then are too (`fuzzed_params`).
inline void EndJobAndCheck(Library& lib, const std::string& index_path, bool with_params, uint16_t reduce,
                           MessageCount* messages, bool fuzzed_params = false) {
  const std::vector<std::string> files = host::MachineFiles(index_path, false);
  const host::FileTimes before = host::FileTimesOf(files);
  const bool writes = lib.job.Settings.ModelImageOn && lib.job.Sim.RowCount > 0;
  const int told_before = messages->count;
  DllInfoEnde(lib, reduce, [](const InfoEndeResult&) {});
  const bool told = messages->count > told_before;
  const host::FileTimes after = host::FileTimesOf(files);

  // Never a mixed set: every file new, or every file as it was.
  size_t changed = 0;
  for (const std::string& path : files) {
    const auto b = before.find(path);
    const auto a = after.find(path);
    if ((b == before.end()) != (a == after.end()) || (a != after.end() && a->second != b->second)) ++changed;
  }
  if (changed != 0 && changed != files.size()) __builtin_trap();
  if (changed == 0) {
    // Nothing written: right without a model image or rows, else the library said why.
    if (writes && !told) __builtin_trap();
    return;
  }
  if (!writes) __builtin_trap();  // a job without rows must leave the older set
  const std::string stem = index_path.substr(0, index_path.size() - 3);
  for (const host::FileProblem& problem : host::CheckFileSet(index_path, with_params, before)) {
    if (fuzzed_params && problem.reason == "empty" && (problem.path == stem + "D10" || problem.path == stem + "D45")) {
      continue;
    }
    std::fprintf(stderr, "%s: %s\n", problem.path.c_str(), problem.reason.c_str());
    __builtin_trap();
  }

  // The host's readers take every file the library wrote.
  std::string error;
  std::vector<host::IndexRecord> records;
  const auto index = host::ReadFileBytes(index_path);
  if (!index || !host::ReadIndexFile(*index, &records, &error)) {
    std::fprintf(stderr, "%s: %s\n", index_path.c_str(), error.c_str());
    __builtin_trap();
  }
  const std::string base = index_path.substr(0, index_path.size() - 3);
  for (const char* ext : {"D01", "D02", "D03", "D05", "D06"}) {
    auto bytes = host::ReadFileBytes(base + ext);
    host::ImageFile image;
    if (!bytes || !host::ReadImageFile(std::move(*bytes), &image, &error)) {
      std::fprintf(stderr, "%s%s: %s\n", base.c_str(), ext, error.c_str());
      __builtin_trap();
    }
    std::vector<uint8_t> row;
    for (uint32_t r = 0; r < image.height; ++r) {
      if (!image.Row(r, &row) || row.size() != image.width) __builtin_trap();
    }
  }
}

}  // namespace corvalin

#endif  // CORVALIN_FUZZ_JOB_OUTPUT_H_
