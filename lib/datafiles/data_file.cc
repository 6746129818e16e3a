/*
 * Reads and writes the data files through a Sink, which may be a platform file or an in-memory
 * string, and records each operation's outcome in a DiskErrorRecord. It also run-length encodes
 * image rows and writes them into strips through a 1024-byte RowWriter buffer. EncodeRow finds
 * each run with RunEnd, and AddRow frames every encoded row with a 16-bit length. A flush happens
 * only when a full buffer must take another byte, so FinishStrip has to be called to write the
 * last part of a strip.
 */
#include "datafiles/data_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "util/key_files.h"
#include "store/coding.h"

namespace corvalin {
namespace {

constexpr uint8_t kRunByte = 192;   // count bytes are 192 + n
constexpr size_t kLongestRun = 63;  // 255 = 192 + 63
constexpr uint8_t kLoneLimit = 63;  // bytes below stand alone

// The end of the run of row[i] that starts at i. Eight bytes are compared at a time with the
// run's byte repeated: read as a little-endian word, byte k of the row is bits 8k to 8k + 7, so
// the lowest differing bit names the first byte that ends the run.
size_t RunEnd(const uint8_t* row, size_t i, size_t size) {
  const uint8_t b = row[i];
  // Multiplying by 0x01 repeated in every byte copies b into all eight bytes of the word.
  const uint64_t repeated = 0x0101010101010101ull * b;
  size_t j = i + 1;
  // Whole words are compared while eight bytes remain, and the loop below finishes the rest byte
  // by byte.
  for (; j + 8 <= size; j += 8) {
    const uint64_t word =
        DecodeFixed32(row + j) | static_cast<uint64_t>(DecodeFixed32(row + j + 4)) << 32;
    const uint64_t differs = word ^ repeated;
    // For example, if bytes j and j+1 match b and byte j+2 differs, the lowest set bit lies in
    // bits 16 to 23, so j+2 is returned.
    if (differs != 0) return j + static_cast<size_t>(std::countr_zero(differs)) / 8;
  }
  while (j < size && row[j] == b) ++j;
  return j;
}

}  // namespace

platform::Status StringSink::Write(const void* data, size_t size) {
  const size_t at = static_cast<size_t>(position_);
  // A write past the end first fills the gap with zero bytes. With no data the write is skipped,
  // so writing at the end leaves the string as it is.
  if (contents_.size() < at + size) contents_.resize(at + size, '\0');
  if (size > 0) std::memcpy(&contents_[at], data, size);
  position_ += size;
  return platform::Status();
}

platform::Status StringSink::Read(void* buffer, size_t size, size_t* read) {
  // The position is clamped to the string's length, so a read after seeking past the end returns 0
  // bytes and moves the position back to the end.
  const size_t at = static_cast<size_t>(std::min<uint64_t>(position_, contents_.size()));
  *read = std::min(size, contents_.size() - at);
  if (*read > 0) std::memcpy(buffer, contents_.data() + at, *read);
  position_ = at + *read;
  return platform::Status();
}

platform::Status StringSink::Seek(uint64_t offset) {
  position_ = offset;
  return platform::Status();
}

platform::Status StringSink::Length(uint64_t* length) {
  *length = contents_.size();
  return platform::Status();
}

FileSink::~FileSink() {
  // Close sets file_ to null, so a file that was closed explicitly is not closed again here.
  if (file_ != nullptr) Close();
}

platform::Status FileSink::Write(const void* data, size_t size) {
  platform::Status status = platform::FileWrite(file_, data, size);
  // The position moves only on success, so a failed write leaves Position where it was.
  if (status.ok()) position_ += size;
  return status;
}

platform::Status FileSink::Read(void* buffer, size_t size, size_t* read) {
  platform::Status status = platform::FileRead(file_, buffer, size, read);
  if (status.ok()) position_ += *read;
  return status;
}

platform::Status FileSink::Seek(uint64_t offset) {
  platform::Status status = platform::FileSeek(file_, offset);
  if (status.ok()) position_ = offset;
  return status;
}

platform::Status FileSink::Length(uint64_t* length) { return platform::FileLength(file_, length); }

platform::Status FileSink::Sync() { return platform::FileSync(file_); }

platform::Status FileSink::Close() {
  platform::File* file = file_;
  // file_ is cleared before the close call, so even a failed close leaves no handle for a second
  // close.
  file_ = nullptr;
  return platform::FileClose(file);
}

void ClearDiskError(DiskErrorRecord* error) { *error = DiskErrorRecord{}; }

bool RecordFailure(DiskErrorRecord* error, const platform::Status& status) {
  error->Failed = 1;
  error->ErrorClass = kErrorClassFile;
  // System codes above 65535 are clamped to fit the 16-bit field.
  error->ErrorCode = static_cast<uint16_t>(std::min<uint32_t>(status.code(), 65535));
  error->Path = status.path();
  error->Reason = status.Reason();
  // This does not clear the record first; every caller clears it on entry, so the fields come only
  // from this status.
  return false;
}

bool RecordRefusal(DiskErrorRecord* error) {
  ClearDiskError(error);
  error->Failed = 1;
  error->ErrorClass = kErrorClassRefused;
  error->ErrorCode = 1;
  return false;
}

std::unique_ptr<FileSink> OpenDataFile(const std::string& path, DiskErrorRecord* error) {
  ClearDiskError(error);
  platform::File* file = nullptr;
  const platform::Status status =
      platform::FileOpen(path, platform::FileExists(path) ? platform::OpenMode::kReadWrite
                                                          : platform::OpenMode::kCreate,
                         &file);
  if (!status.ok()) {
    RecordFailure(error, status);
    return nullptr;
  }
  return std::make_unique<FileSink>(file);
}

bool ReadData(Sink* sink, void* buffer, size_t size, DiskErrorRecord* error) {
  ClearDiskError(error);
  size_t read = 0;
  const platform::Status status = sink->Read(buffer, size, &read);
  // The number of bytes actually read is discarded, so a short read at the end of the data counts
  // as success.
  return status.ok() || RecordFailure(error, status);
}

bool WriteData(Sink* sink, const void* data, size_t size, DiskErrorRecord* error) {
  ClearDiskError(error);
  const platform::Status status = sink->Write(data, size);
  return status.ok() || RecordFailure(error, status);
}

bool SeekData(Sink* sink, uint64_t offset, DiskErrorRecord* error) {
  ClearDiskError(error);
  const platform::Status status = sink->Seek(offset);
  return status.ok() || RecordFailure(error, status);
}

uint64_t DataFileSize(Sink* sink, DiskErrorRecord* error) {
  ClearDiskError(error);
  uint64_t length = 0;
  platform::Status status = sink->Length(&length);
  // The seek to the end makes later writes append after the current data.
  if (status.ok()) status = sink->Seek(length);
  if (!status.ok()) {
    RecordFailure(error, status);
    return 0;
  }
  return length;
}

uint64_t DataFilePosition(Sink* sink, DiskErrorRecord* error) {
  ClearDiskError(error);
  // Position cannot fail, so the error record is only cleared.
  return sink->Position();
}

bool CloseData(FileSink* file, DiskErrorRecord* error) {
  ClearDiskError(error);
  const platform::Status status = file->Close();
  return status.ok() || RecordFailure(error, status);
}

std::string EncodeRow(const uint8_t* row, size_t size) {
  std::string out;
  out.reserve(2 * size);
  // The encoding goes through a small buffer that is appended whenever it is full: a copy per
  // few hundred bytes, and no zero-filled room for the longest encoding.
  char buffer[256];
  char* at = buffer;
  // The flush check sits at the top of the pair loop and runs before the break, so a final pair or
  // lone byte always has room after it.
  char* const last_pair = buffer + sizeof buffer - 2;  // the last place with room for a pair
  for (size_t i = 0; i < size;) {
    const size_t j = RunEnd(row, i, size);
    const uint8_t b = row[i];
    // Pairs of 63 until the rest is 1 to 63, which is one pair or a lone byte below 63.
    size_t n = j - i;
    for (;; n -= kLongestRun) {
      // at is past last_pair when fewer than two bytes are free.
      if (at > last_pair) {
        out.append(buffer, static_cast<size_t>(at - buffer));
        at = buffer;
      }
      // For example, a run of 130 bytes of 24 gives 255,24 and 255,24 and then breaks with n = 4,
      // which becomes 196,24.
      if (n <= kLongestRun) break;
      *at++ = static_cast<char>(kRunByte + kLongestRun);
      *at++ = static_cast<char>(b);
    }
    // A lone byte of 63 or more still gets the count 193. So only a byte below 63 with n equal to
    // 1 is written bare.
    if (n > 1 || b >= kLoneLimit) *at++ = static_cast<char>(kRunByte + n);
    *at++ = static_cast<char>(b);
    i = j;
  }
  out.append(buffer, static_cast<size_t>(at - buffer));
  return out;
}

bool DecodeRow(const uint8_t* encoded, size_t size, std::string* row) {
  // On failure, the row keeps what was decoded before the cut-off count byte.
  row->clear();
  for (size_t i = 0; i < size; ++i) {
    if (encoded[i] < kRunByte) {
      PutFixed8(row, encoded[i]);
      continue;
    }
    if (i + 1 >= size) return false;
    // The count 192 appends zero copies but still consumes the byte after it.
    row->append(encoded[i] - kRunByte, static_cast<char>(encoded[i + 1]));
    ++i;
  }
  return true;
}

void AddRow(RowWriter* writer, const uint8_t* row, DiskErrorRecord* error) {
  // Only the value 1 enables the writer, so any other value, such as 2, ignores the row.
  if (writer->Active != 1) return;
  const std::string encoded = EncodeRow(row, writer->RowLength);
  // On the first row of a strip, whatever the buffer still holds is dropped.
  if (writer->Fresh == 1) {
    writer->Fresh = 0;
    writer->Fill = 0;
  }
  // Rows are at most 2 * 65535 bytes encoded; the writers keep them far below 65536.
  uint8_t length[2];
  EncodeFixed16(length, static_cast<uint16_t>(encoded.size()));
  auto emit = [&](uint8_t byte) {
    // Total goes up before the flush is tried, so a byte lost to a failed write is still counted.
    ++writer->Total;
    // A full buffer is written only when another byte arrives, so after an exact fill nothing
    // reaches the sink yet.
    if (writer->Fill == kStripBufferSize) {
      if (!WriteData(writer->Handle, writer->Buffer, kStripBufferSize, error)) return false;
      writer->Fill = 0;
    }
    writer->Buffer[writer->Fill++] = byte;
    return true;
  };
  // A failed write ends the row at once; the rest of its bytes are neither buffered nor counted.
  if (!emit(length[0]) || !emit(length[1])) return;
  for (char c : encoded) {
    if (!emit(static_cast<uint8_t>(c))) return;
  }
}

bool FinishStrip(RowWriter* writer, DiskErrorRecord* error) {
  // With an empty buffer nothing is written, and `error` is left untouched.
  if (writer->Fill == 0) return true;
  return WriteData(writer->Handle, writer->Buffer, writer->Fill, error);
}

void PutEntry(std::string* dst, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  PutFixed16(dst, tag);
  PutFixed16(dst, type);
  PutFixed32(dst, count);
  PutFixed32(dst, value);
}

void PutFileHeader(std::string* dst) {
  PutFixed8(dst, 'I');
  PutFixed8(dst, 'I');
  PutFixed16(dst, 42);
  // The offset 8 equals kFileHeaderSize, so the first directory comes right after the header.
  PutFixed32(dst, 8);
}

std::string DataFileName(const std::string& output_path, int number) {
  return ShortStem(output_path) + ".D" + ZeroPadded(number, 2);
}

}  // namespace corvalin
