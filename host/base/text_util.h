// Small text and file helpers of the stand-in host.
#ifndef CORVALIN_HOST_TEXT_UTIL_H_
#define CORVALIN_HOST_TEXT_UTIL_H_

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The library's texts are Windows-1252 bytes; the terminal wants UTF-8.
std::string Cp1252ToUtf8(const std::string& text);

// A program file's text as the library's Windows-1252 bytes. A leading UTF-8 byte-order mark
// is dropped and the text after it must be UTF-8; without the mark, text that is valid UTF-8 is
// taken as UTF-8 and any other text as Windows-1252 already. False, with the 1-based line and
// column (in characters) of the fault, for a character that Windows-1252 cannot hold or a
// malformed sequence.
bool ProgramTextToCp1252(const std::string& text, std::string* out, int* line, int* column, std::string* problem);
// The same over the text itself, which needs no second copy (the bytes never grow).
bool ProgramTextToCp1252(std::string* text, int* line, int* column, std::string* problem);

// The whole file, or nothing when it cannot be read or cannot be held in memory. At most
// `max_bytes` bytes are read: a caller with a size limit passes one more than the limit and
// tells a file that exceeds it by its length, without reading it whole.
std::optional<std::string> ReadFileBytes(const std::string& path,
                                         uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

// Writes the file through a temporary beside it and renames it into place, so that a failed
// write never leaves a half-written file where a whole one stood. Creates missing folders.
// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> SplitLines(const std::string& text);

bool WriteFileReplacing(const std::string& path, const std::string& bytes);

}  // namespace host

#endif  // CORVALIN_HOST_TEXT_UTIL_H_
