#include "datafiles/data_file.h"

#include <algorithm>
#include <cstring>

#include "frame/key_files.h"
#include "platform/platform.h"
#include "store/coding.h"

namespace corvalin {
namespace {

// The platform layer reports failure without a value of its own.
constexpr uint16_t kNoPlatformCode = 1;

bool Fail(DiskErrorRecord* error, uint16_t error_class = kErrorClassFile) {
  error->Failed = 1;
  error->ErrorClass = error_class;
  error->ErrorCode = kNoPlatformCode;
  return false;
}

constexpr uint8_t kRunByte = 192;   // count bytes are 192 + n
constexpr size_t kLongestRun = 63;  // 255 = 192 + 63
constexpr uint8_t kLoneLimit = 63;  // bytes below stand alone

void PutRun(std::string* out, uint8_t b, size_t n) {
  for (size_t full = n / kLongestRun; full > 0; --full) {
    PutFixed8(out, kRunByte + kLongestRun);
    PutFixed8(out, b);
  }
  const size_t rest = n % kLongestRun;
  if (rest == 0) return;
  if (rest == 1 && b < kLoneLimit) {
    PutFixed8(out, b);
    return;
  }
  PutFixed8(out, static_cast<uint8_t>(kRunByte + rest));
  PutFixed8(out, b);
}

}  // namespace

bool StringSink::Write(const void* data, size_t size) {
  const size_t at = static_cast<size_t>(position_);
  if (contents_.size() < at + size) contents_.resize(at + size, '\0');
  if (size > 0) std::memcpy(&contents_[at], data, size);
  position_ += size;
  return true;
}

bool StringSink::Read(void* buffer, size_t size, size_t* read) {
  const size_t at = static_cast<size_t>(std::min<uint64_t>(position_, contents_.size()));
  *read = std::min(size, contents_.size() - at);
  if (*read > 0) std::memcpy(buffer, contents_.data() + at, *read);
  position_ = at + *read;
  return true;
}

bool StringSink::Seek(uint64_t offset) {
  position_ = offset;
  return true;
}

bool StringSink::Length(uint64_t* length) {
  *length = contents_.size();
  return true;
}

FileSink::~FileSink() { Close(); }

bool FileSink::Write(const void* data, size_t size) {
  if (!platform::FileWrite(file_, data, size)) return false;
  position_ += size;
  return true;
}

bool FileSink::Read(void* buffer, size_t size, size_t* read) {
  if (!platform::FileRead(file_, buffer, size, read)) return false;
  position_ += *read;
  return true;
}

bool FileSink::Seek(uint64_t offset) {
  if (!platform::FileSeek(file_, offset)) return false;
  position_ = offset;
  return true;
}

bool FileSink::Length(uint64_t* length) { return platform::FileLength(file_, length); }

bool FileSink::Close() {
  if (file_ == nullptr) return false;
  const bool ok = platform::FileClose(file_);
  file_ = nullptr;
  return ok;
}

void ClearDiskError(DiskErrorRecord* error) { *error = DiskErrorRecord{}; }

std::unique_ptr<FileSink> OpenDataFile(const std::string& path, DiskErrorRecord* error) {
  ClearDiskError(error);
  platform::File* file = platform::FileExists(path)
                             ? platform::FileOpen(path, platform::OpenMode::kReadWrite)
                             : platform::FileOpen(path, platform::OpenMode::kCreate);
  if (file == nullptr) {
    Fail(error);
    return nullptr;
  }
  return std::make_unique<FileSink>(file);
}

bool ReadData(Sink* sink, void* buffer, size_t size, DiskErrorRecord* error) {
  ClearDiskError(error);
  size_t read = 0;
  return sink->Read(buffer, size, &read) || Fail(error);
}

bool WriteData(Sink* sink, const void* data, size_t size, DiskErrorRecord* error) {
  ClearDiskError(error);
  return sink->Write(data, size) || Fail(error);
}

bool SeekData(Sink* sink, uint64_t offset, DiskErrorRecord* error) {
  ClearDiskError(error);
  return sink->Seek(offset) || Fail(error);
}

uint64_t DataFileSize(Sink* sink, DiskErrorRecord* error) {
  ClearDiskError(error);
  uint64_t length = 0;
  if (!sink->Length(&length) || !sink->Seek(length)) {
    Fail(error);
    return 0;
  }
  return length;
}

uint64_t DataFilePosition(Sink* sink, DiskErrorRecord* error) {
  ClearDiskError(error);
  return sink->Position();
}

bool CloseData(FileSink* file, DiskErrorRecord* error) {
  ClearDiskError(error);
  return file->Close() || Fail(error);
}

void WriteDataFileReplacing(const std::string& path, DiskErrorRecord* error,
                            const std::function<bool(Sink*)>& produce) {
  // Appended rather than swapped in, so the temporary can never be the target itself.
  const std::string temporary = path + ".TMP";
  // A leftover temporary would keep its tail: opening does not truncate.
  ClearDiskError(error);
  if (path.empty()) {
    Fail(error);
    return;
  }
  if (platform::FileExists(temporary) && !platform::FileRemove(temporary)) {
    Fail(error);
    return;
  }
  std::unique_ptr<FileSink> file = OpenDataFile(temporary, error);
  if (file == nullptr) return;
  bool ok = produce(file.get()) && error->Failed == 0;
  if (ok) {
    ok = CloseData(file.get(), error);
  } else {
    file->Close();  // the failure already recorded is the one to report
  }
  if (ok && !platform::FileReplace(temporary, path)) ok = Fail(error);
  if (!ok) platform::FileRemove(temporary);
}

std::string EncodeRow(const uint8_t* row, size_t size) {
  std::string out;
  out.reserve(2 * size);
  size_t i = 0;
  while (i < size) {
    size_t j = i + 1;
    while (j < size && row[j] == row[i]) ++j;
    PutRun(&out, row[i], j - i);
    i = j;
  }
  return out;
}

bool DecodeRow(const uint8_t* encoded, size_t size, std::string* row) {
  row->clear();
  for (size_t i = 0; i < size; ++i) {
    if (encoded[i] < kRunByte) {
      PutFixed8(row, encoded[i]);
      continue;
    }
    if (i + 1 >= size) return false;
    row->append(encoded[i] - kRunByte, static_cast<char>(encoded[i + 1]));
    ++i;
  }
  return true;
}

void AddRow(RowWriter* writer, const uint8_t* row, DiskErrorRecord* error) {
  if (writer->Active != 1) return;
  const std::string encoded = EncodeRow(row, writer->RowLength);
  if (writer->Fresh == 1) {
    writer->Fresh = 0;
    writer->Fill = 0;
  }
  // Rows are at most 2 * 65535 bytes encoded; the writers keep them far below 65536.
  uint8_t length[2];
  EncodeFixed16(length, static_cast<uint16_t>(encoded.size()));
  auto emit = [&](uint8_t byte) {
    ++writer->Total;
    if (writer->Fill == kStripBufferSize) {
      if (!WriteData(writer->Handle, writer->Buffer, kStripBufferSize, error)) return false;
      writer->Fill = 0;
    }
    writer->Buffer[writer->Fill++] = byte;
    return true;
  };
  if (!emit(length[0]) || !emit(length[1])) return;
  for (char c : encoded) {
    if (!emit(static_cast<uint8_t>(c))) return;
  }
}

bool FinishStrip(RowWriter* writer, DiskErrorRecord* error) {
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
  PutFixed32(dst, 8);
}

std::string DataFileName(const std::string& output_path, int number) {
  return ShortStem(output_path) + ".D" + ZeroPadded(number, 2);
}

}  // namespace corvalin
