// Data-file access for the machine data output: a byte sink with file and memory backings, the
// operations that record their outcome in one DiskErrorRecord, the row encoding of image rows
// and the buffered writer that strings encoded rows into one strip.
#ifndef CORVALIN_DATAFILES_DATA_FILE_H_
#define CORVALIN_DATAFILES_DATA_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "job/job_state.h"
#include "platform/platform.h"
#include "program/program_text.h"

namespace corvalin {

// Error classes of DiskErrorRecord.
constexpr uint16_t kErrorClassFile = 10;     // a file operation failed
constexpr uint16_t kErrorClassRefused = 20;  // the data does not fit the file format
constexpr uint16_t kErrorClassBusy = 30;     // another writer held the set's lock; Path names it

// A seekable byte sink that can also be read back. Writing past the end extends it.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual platform::Status Write(const void* data, size_t size) = 0;
  // Fewer bytes than asked for at the end of the data is not a failure.
  virtual platform::Status Read(void* buffer, size_t size, size_t* read) = 0;
  virtual platform::Status Seek(uint64_t offset) = 0;
  virtual platform::Status Length(uint64_t* length) = 0;
  virtual uint64_t Position() const = 0;
};

// The bytes in memory; never fails.
class StringSink : public Sink {
 public:
  platform::Status Write(const void* data, size_t size) override;
  platform::Status Read(void* buffer, size_t size, size_t* read) override;
  platform::Status Seek(uint64_t offset) override;
  platform::Status Length(uint64_t* length) override;
  uint64_t Position() const override { return position_; }

  const std::string& contents() const { return contents_; }

 private:
  std::string contents_;
  uint64_t position_ = 0;
};

// An open platform file; closes it on destruction.
class FileSink : public Sink {
 public:
  explicit FileSink(platform::File* file) : file_(file) {}
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  platform::Status Write(const void* data, size_t size) override;
  platform::Status Read(void* buffer, size_t size, size_t* read) override;
  platform::Status Seek(uint64_t offset) override;
  platform::Status Length(uint64_t* length) override;
  uint64_t Position() const override { return position_; }
  // Puts what was written on the disk.
  platform::Status Sync();
  // Closes the file. Later calls fail.
  platform::Status Close();

 private:
  platform::File* file_;
  uint64_t position_ = 0;
};

// The data-file operations. Each first clears `error`, then records its own failure with the
// system's error value, the file and the system's text; each returns false on failure.
void ClearDiskError(DiskErrorRecord* error);
// Records a failed file call (class 10); false, for `return RecordFailure(...)`.
bool RecordFailure(DiskErrorRecord* error, const platform::Status& status);
// Records data that the file format cannot hold (class 20, code 1).
bool RecordRefusal(DiskErrorRecord* error);
// Creates the file empty when missing and opens it for reading and writing; nullptr on failure.
std::unique_ptr<FileSink> OpenDataFile(const std::string& path, DiskErrorRecord* error);
bool ReadData(Sink* sink, void* buffer, size_t size, DiskErrorRecord* error);
bool WriteData(Sink* sink, const void* data, size_t size, DiskErrorRecord* error);
bool SeekData(Sink* sink, uint64_t offset, DiskErrorRecord* error);
// Moves to the end and returns that position (0 on failure).
uint64_t DataFileSize(Sink* sink, DiskErrorRecord* error);
uint64_t DataFilePosition(Sink* sink, DiskErrorRecord* error);
bool CloseData(FileSink* file, DiskErrorRecord* error);

// Row encoding. A run of n equal bytes b becomes b itself (n = 1, b < 63), or the count byte
// 192 + n before b (n <= 63), or pairs 255, b of 63 bytes each and the rest by the same rules.
// So a byte of 63 or more never stands alone, and the output is at most twice the input.
std::string EncodeRow(const uint8_t* row, size_t size);
// Expands an encoded row: c >= 192 stands for c - 192 copies of the byte after it. False when a
// count byte has no byte after it.
bool DecodeRow(const uint8_t* encoded, size_t size, std::string* row);

constexpr size_t kStripBufferSize = 1024;

// One strip under construction: every row as a 16-bit length L and L encoded bytes.
struct RowWriter {
  uint8_t Active = 0;  // rows are taken only while 1
  Sink* Handle = nullptr;
  uint8_t Buffer[kStripBufferSize] = {};
  uint16_t Fill = 0;
  uint8_t Fresh = 1;
  uint16_t RowLength = 0;
  uint32_t Total = 0;  // strip bytes produced, length fields included
};

// Encodes RowLength bytes of `row` and appends them; a failed write stops the row and leaves the
// failure in `error`.
void AddRow(RowWriter* writer, const uint8_t* row, DiskErrorRecord* error);
// Writes the bytes still held in the buffer.
bool FinishStrip(RowWriter* writer, DiskErrorRecord* error);

// A 12-byte directory entry: tag, type, count, value or offset. A 16-bit value stands in the
// lower half of the last field.
constexpr size_t kEntrySize = 2 + 2 + 4 + 4;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;
void PutEntry(std::string* dst, uint16_t tag, uint16_t type, uint32_t count, uint32_t value);

// "II", 42 and the offset 8 of the first directory.
constexpr size_t kFileHeaderSize = 2 + 2 + 4;
void PutFileHeader(std::string* dst);

// The short stem (program_text.h) + ".D" + the two-digit file number.
std::string DataFileName(const std::string& output_path, int number);

}  // namespace corvalin

#endif  // CORVALIN_DATAFILES_DATA_FILE_H_
