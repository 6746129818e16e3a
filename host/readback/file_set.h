// Reads a written machine data file set back: the index file with its chained directories, the
// image files with their run-length encoded rows and previews, and the text files. Every read
// is bounds-checked; a damaged file gives a message, never a read outside the bytes.
#ifndef CORVALIN_HOST_FILE_SET_H_
#define CORVALIN_HOST_FILE_SET_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace host {

struct DirectoryEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;  // a 16-bit value stands in the lower half
};

// A directory: its offset, entries and the offset of the next one.
struct Directory {
  uint32_t offset = 0;
  std::vector<DirectoryEntry> entries;
  uint32_t next = 0;
  // The value of `tag`, or `fallback` when the directory lacks it.
  uint32_t Value(uint16_t tag, uint32_t fallback = 0) const;
};

struct IndexRecord {
  Directory directory;
  std::string name;  // the file name field
};

// Reads the index file: the header and the chain of records.
bool ReadIndexFile(const std::string& bytes, std::vector<IndexRecord>* records, std::string* error);

// Expands one encoded row (a byte c >= 192 stands for c - 192 copies of the next byte); false
// when the row does not decode to exactly `width` bytes.
bool DecodeRow(const uint8_t* data, size_t size, size_t width, std::vector<uint8_t>* row, std::string* error);

struct ImageFile {
  Directory main;
  Directory preview;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string bytes;                  // the file; its rows are decoded when asked for
  std::vector<uint32_t> row_offsets;  // where each encoded row starts, file row 1 first
  uint32_t preview_width = 0;
  uint32_t preview_height = 0;
  std::vector<uint8_t> preview_bytes;

  // Decodes file row `index` + 1 into `row` (`width` bytes). Every row was checked when the
  // file was read; false only for an index past the last row.
  bool Row(uint32_t index, std::vector<uint8_t>* row) const;
};

// Reads and checks an image file. Rows stay encoded: a file of any size is held once.
bool ReadImageFile(std::string bytes, ImageFile* image, std::string* error);

// The files of a machine file set named after `index_path` (an index file name with a
// three-letter extension): the index, the five image files, the three text files and, with a
// machine parameter set, the working parameter file and the program file.
std::vector<std::string> MachineFiles(const std::string& index_path, bool with_params);

// Modification times of the files that exist, taken before a job to tell what it wrote.
using FileTimes = std::map<std::string, std::filesystem::file_time_type>;
FileTimes FileTimesOf(const std::vector<std::string>& paths);

// A commit of the set that is under way, or that a process left when it ended: the library's
// intent record beside the index file (its name without the extension, then ".INTENT"). While
// it is there the set's files may be partly old and partly new, so no reader takes the set as
// whole; the next job on the output path puts the older set back. `what` says so and names the
// files the record lists with their new and old names (or that the record is cut short), for a
// message after the index path.
std::string IntentRecordPath(const std::string& index_path);
bool InterruptedCommit(const std::string& index_path, std::string* what);

// The byte-level read-back (inspect --raw): prints the index chain, the image directories and
// the texts. `each_image`, when given, sees each image file that could be read right after its
// directory is printed; false from it makes the result false.
using ImageVisitor =
    std::function<bool(const std::string& path, const ImageFile& image, const char* ext, const char* plane)>;
bool PrintFileSet(const std::string& index_path, const ImageVisitor& each_image = {});

}  // namespace host

#endif  // CORVALIN_HOST_FILE_SET_H_
