// Where produced bytes and pixel rows go: a string, or a file that replaces its target whole.
#ifndef CORVALIN_HOST_BASE_SINKS_H_
#define CORVALIN_HOST_BASE_SINKS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

// Where produced bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Append(const uint8_t* data, size_t size) = 0;
};

class StringSink : public ByteSink {
 public:
  bool Append(const uint8_t* data, size_t size) override {
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

// A file written under "<path>.tmp" and renamed over `path` by Commit(), so that a failed or
// abandoned write never leaves a half-written file where a whole one stood. Creates missing
// folders. The temporary is removed when the object goes without a commit.
class ReplacingFile : public ByteSink {
 public:
  explicit ReplacingFile(std::string path) : path_(std::move(path)) {}
  ~ReplacingFile() override;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool Open();
  bool Append(const uint8_t* data, size_t size) override;
  bool Append(const std::string& text) {
    return Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  bool Commit();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Receives a picture's pixel rows, top first, 3 bytes (R, G, B) per pixel.
class PixelRows {
 public:
  virtual ~PixelRows() = default;
  virtual bool AddRow(const uint8_t* rgb) = 0;
};

}  // namespace host

#endif  // CORVALIN_HOST_BASE_SINKS_H_
