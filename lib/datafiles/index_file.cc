/*
 * Builds the index file: a file header, then one directory record per data-file number, each
 * linked to the next through its next-record field. ProduceIndexFile writes the first record right
 * after the header. For each further number it walks from the previous record to that record's
 * zero next field, overwrites the field with the sink's current end and appends the new record
 * there. WriteIndexFile does this in a StringSink and hands the bytes to the file set only if
 * ProduceIndexFile succeeded; otherwise it refuses the set.
 */
#include "datafiles/index_file.h"

#include <vector>

#include "util/key_files.h"
#include "job/library.h"
#include "store/coding.h"

namespace corvalin {
namespace {

constexpr uint32_t kResolutionBlock = 16;
// A chain longer than the records ever written is not ours; stop rather than loop.
constexpr int kMaxChainSteps = 16;

// Image records are 400 bytes; the text records 9, 10 and 11 lack the resolutions and are 384
// bytes.
bool IsImageNumber(int number) { return number <= 6; }

// Builds the record that will stand at file offset `d`; every in-record offset is computed from
// `d`, so the caller must write the record exactly there.
std::string IndexRecord(const Library& lib, int number, uint32_t d) {
  const JobState& job = lib.job;
  // Number 2 gets one extra row, e.g. 120 model rows give 121 in ImageLength, RowsPerStrip and
  // StripByteCounts.
  const uint32_t rows = job.Model.ModelRowCount + (number == 2 ? 1u : 0u);
  std::string out;
  PutFixed16(&out, kIndexEntries);
  PutEntry(&out, 273, kTypeLong, 1, static_cast<uint32_t>(number));      // StripOffsets
  PutEntry(&out, 254, kTypeLong, 1, 0);                                  // NewSubfileType
  PutEntry(&out, 256, kTypeLong, 1, job.Model.ModelWidth);               // ImageWidth
  PutEntry(&out, 257, kTypeLong, 1, rows);                               // ImageLength
  PutEntry(&out, 258, kTypeShort, 1, 8);                                 // BitsPerSample
  PutEntry(&out, 259, kTypeShort, 1, 1);                                 // Compression
  PutEntry(&out, 262, kTypeShort, 1, 3);                                 // Photometric
  PutEntry(&out, 277, kTypeShort, 1, 1);                                 // SamplesPerPixel
  PutEntry(&out, 278, kTypeLong, 1, rows);                               // RowsPerStrip
  PutEntry(&out, 279, kTypeLong, 1, job.Model.ModelWidth * rows);        // StripByteCounts
  // The same offsets in every record, although the text records lack the resolutions: the
  // reader of this file expects them so.
  PutEntry(&out, 282, kTypeRational, 1, d + kIndexRecordHead);           // XResolution
  PutEntry(&out, 283, kTypeRational, 1, d + kIndexRecordHead + 8);       // YResolution
  PutEntry(&out, 284, kTypeShort, 1, 1);                                 // PlanarConfiguration
  PutEntry(&out, 296, kTypeShort, 1, 2);                                 // ResolutionUnit
  PutEntry(&out, 317, kTypeShort, 1, 1);                                 // Predictor
  PutEntry(&out, 320, kTypeShort, 768, 0);                               // ColorMap
  // For d = 8 the name field is at 8 + 222 + 16 = 246 and the description at 246 + 81 = 327.
  PutEntry(&out, 269, kTypeShort, kNameFieldSize, d + kIndexRecordHead + kResolutionBlock);
  PutEntry(&out, 270, kTypeShort, kNameFieldSize,
           d + kIndexRecordHead + kResolutionBlock + kNameFieldSize);
  PutFixed32(&out, 0);  // next record: none yet
  if (IsImageNumber(number)) {
    for (int i = 0; i < 2; ++i) {
      PutFixed32(&out, 72);
      PutFixed32(&out, 1);
    }
  }
  out += IndexNameField(job.Settings.OutputPath, number);
  out.append(kNameFieldSize, '\0');  // description
  return out;
}

bool Put(Sink* sink, const std::string& bytes, DiskErrorRecord* error) {
  return WriteData(sink, bytes.data(), bytes.size(), error);
}

// From the record at `record`, follows the chain to its end; leaves the position just behind
// the last record's next-record field.
bool WalkToChainEnd(Sink* sink, uint64_t record, DiskErrorRecord* error) {
  if (!SeekData(sink, record, error)) return false;
  for (int step = 0; step < kMaxChainSteps; ++step) {
    uint8_t count[2] = {0, 0};
    if (!ReadData(sink, count, sizeof(count), error)) return false;
    // The count is taken from the file rather than assumed to be 18, so each step skips exactly
    // that record's entries.
    std::vector<uint8_t> entries(static_cast<size_t>(DecodeFixed16(count)) * kEntrySize);
    if (!ReadData(sink, entries.data(), entries.size(), error)) return false;
    uint8_t next[4] = {0, 0, 0, 0};
    if (!ReadData(sink, next, sizeof(next), error)) return false;
    if (DecodeFixed32(next) == 0) return true;
    if (!SeekData(sink, DecodeFixed32(next), error)) return false;
  }
  return RecordRefusal(error);
}

}  // namespace

std::string IndexNameField(const std::string& output_path, int number) {
  const size_t slash = output_path.find_last_of("\\/:");
  const std::string file_name = slash == std::string::npos ? output_path : output_path.substr(slash + 1);
  const size_t dot = file_name.find('.');
  std::string name;
  if (dot != std::string::npos) {
    // Keeps the file name up to and including its first '.': "A.B.C" with 2 gives "A.D02".
    name = file_name.substr(0, dot + 1) + "D" + ZeroPadded(number, 2);
  } else {
    const std::string written = DataFileName(output_path, number);
    const size_t cut = written.find_last_of("\\/:");
    name = cut == std::string::npos ? written : written.substr(cut + 1);
  }
  // One of the 81 bytes is the length byte, so the name keeps at most 80 characters and its length
  // always fits in that byte.
  if (name.size() > kNameFieldSize - 1) name.resize(kNameFieldSize - 1);
  std::string field;
  PutFixed8(&field, static_cast<uint8_t>(name.size()));
  field += name;
  field.resize(kNameFieldSize, '\0');
  return field;
}

bool ProduceIndexFile(Library& lib, Sink* sink, DiskErrorRecord* error) {
  std::vector<int> numbers = {1, 2, 4, 5, 6, 9};
  // Record 10 exists only with a machine parameter file; 11 always ends the chain.
  if (!lib.job.Settings.MachineParamFile.empty()) numbers.push_back(10);
  numbers.push_back(11);

  std::string head;
  PutFileHeader(&head);
  head += IndexRecord(lib, numbers[0], kFileHeaderSize);
  if (!Put(sink, head, error)) return false;

  uint64_t last = kFileHeaderSize;
  for (size_t i = 1; i < numbers.size(); ++i) {
    if (!WalkToChainEnd(sink, last, error)) return false;
    // The walk stops 4 bytes past the zero next field, so this is that field's offset.
    const uint64_t next_field = DataFilePosition(sink, error) - 4;
    const uint64_t end = DataFileSize(sink, error);
    // Position and size report failure only through `error`, so it is checked before either value
    // is used.
    if (error->Failed) return false;
    uint8_t link[4];
    // For the second record, end = 8 + 400 = 408 goes into the first record's next field, and the
    // new record is built with d = 408 to match.
    EncodeFixed32(link, static_cast<uint32_t>(end));
    if (!SeekData(sink, next_field, error) || !WriteData(sink, link, sizeof(link), error) ||
        !SeekData(sink, end, error) ||
        !Put(sink, IndexRecord(lib, numbers[i], static_cast<uint32_t>(end)), error)) {
      return false;
    }
    last = end;
  }
  return true;
}

bool WriteIndexFile(Library& lib, FileSetWriter* set) {
  DiskErrorRecord* error = &lib.job.Output.DiskError;
  StringSink index;
  if (!ProduceIndexFile(lib, &index, error)) return set->Refuse();
  return set->AddBytes(lib.job.Settings.OutputPath, index.contents());
}

}  // namespace corvalin
