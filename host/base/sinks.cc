/*
 * ReplacingFile writes to "<path>.tmp" and puts it over the target only at Commit. The calls run
 * Open, then Append any number of times, then Commit, and the target changes only if every step
 * succeeded.
 */
#include "base/sinks.h"

#include <filesystem>
#include <system_error>

namespace host {

// A non-null file here means Open succeeded but Commit never ran, so the partial temporary is
// discarded.
ReplacingFile::~ReplacingFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    std::error_code ec;
    std::filesystem::remove(path_ + ".tmp", ec);
  }
}

bool ReplacingFile::Open() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path_);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  file_ = std::fopen((path_ + ".tmp").c_str(), "wb");
  return file_ != nullptr;
}

bool ReplacingFile::Append(const uint8_t* data, size_t size) {
  if (file_ == nullptr || failed_) return false;
  // Once a write falls short, failed_ stays set: later appends write nothing and Commit drops the
  // temporary.
  if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool ReplacingFile::Commit() {
  if (file_ == nullptr) return false;
  // The flush surfaces buffered write errors before the rename can expose the file.
  const bool written = !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  const std::string temp = path_ + ".tmp";
  if (written && closed) std::filesystem::rename(temp, path_, ec);
  // On any failure the temporary goes and the target keeps its old contents.
  if (!written || !closed || ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace host
