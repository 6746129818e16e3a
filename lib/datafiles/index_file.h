// The index file at OutputPath: a little-endian tagged file without picture data whose chained
// directory records list the program's data files by number and name.
#ifndef CORVALIN_DATAFILES_INDEX_FILE_H_
#define CORVALIN_DATAFILES_INDEX_FILE_H_

#include <cstdint>
#include <string>

#include "datafiles/data_file.h"
#include "datafiles/file_set.h"

namespace corvalin {
class Library;

// Record: count 18, 18 entries, next-record offset, for image numbers the resolutions
// 72/1 and 72/1, then the 81-byte name field and the 81-byte description field.
constexpr uint32_t kIndexEntries = 18;
constexpr uint32_t kNameFieldSize = 81;
constexpr uint32_t kIndexRecordHead = 2 + kIndexEntries * kEntrySize + 4;  // 222
constexpr uint32_t kImageRecordSize = kIndexRecordHead + 16 + 2 * kNameFieldSize;  // 400
constexpr uint32_t kTextRecordSize = kIndexRecordHead + 2 * kNameFieldSize;  // 384

// The name field of file `number`: a length byte, the name, zeros up to 81 bytes. The name is
// the file name of OutputPath up to its first '.' and "D" with the two-digit number; a file name
// without '.' gives the name of the file actually written (short stem + ".Dnn"). Names longer
// than 80 characters are cut.
std::string IndexNameField(const std::string& output_path, int number);

// The index file into `sink`; false with `error` set after the first failure.
bool ProduceIndexFile(Library& lib, Sink* sink, DiskErrorRecord* error);

// Adds the index file at OutputPath to the set. The file is made in memory, where its chain of
// records is walked, and written in one piece. False after a failure, recorded in the set and
// lib.job.Output.DiskError.
bool WriteIndexFile(Library& lib, FileSetWriter* set);

}  // namespace corvalin

#endif  // CORVALIN_DATAFILES_INDEX_FILE_H_
