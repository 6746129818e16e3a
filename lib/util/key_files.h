// Key-line parameter files, whole-file helpers and small text tools shared by the job start
// and the machine program.
#ifndef CORVALIN_UTIL_KEY_FILES_H_
#define CORVALIN_UTIL_KEY_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace corvalin {

// Value of the last line of `text` that begins with `key`: the text after the line's first
// separator (at most 256 characters), without one trailing ';'. Empty when no line matches.
std::string ReadKeyIn(const std::string& text, const std::string& key, char separator);
// The same on a file; empty when the file is missing or cannot be read.
std::string ReadKey(const std::string& path, const std::string& key, char separator);

// Gives every line of `text` that begins with the key of `key_line` (its text before the
// separator, trailing blanks removed) the new value, keeping the line's own spacing; appends
// `key_line` when no line matched. Every line comes out with CR LF.
void WriteKeyLineIn(std::string* text, const std::string& key_line, char separator);
// The same on a file, replaced in one step through a temporary file beside it, so a failure
// leaves it exactly as it was; a file that exists but cannot be read is not touched. Returns
// false on failure.
bool WriteKeyLine(const std::string& path, const std::string& key_line, char separator);

// Copies source over target through a temporary file beside it, so a failed copy leaves the
// target as it was; without a source no target is left behind. A target that is the source
// itself is left as it is. False on failure.
bool CopyFileOver(const std::string& source, const std::string& target);

// The whole file as raw bytes; on failure `content` is empty and the status tells why.
platform::Status ReadWholeFile(const std::string& path, std::string* content);
// The whole file as raw bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Writes `content` as the whole file, replacing it in one step (temporary file beside it).
// On failure the old file stays as it was. Returns false on failure.
bool WriteWholeFile(const std::string& path, const std::string& content);

// Two spellings of one file as far as the paths show: on Windows case and separator do not
// matter.
bool SamePath(const std::string& a, const std::string& b);

// The path with the extension of its file name (from the last '.' on) replaced.
std::string ChangeExtension(const std::string& path, const std::string& extension);

// Lines of a text split at CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string& text);

bool IsWholeNumber(const std::string& text);
// Decimal text right-aligned in `width`, leading blanks as '0' (-5 in 3 gives "0-5").
std::string ZeroPadded(int32_t value, uint8_t width);
// Sign first, then ZeroPadded(|value|, width - 1): 7 in 3 gives "+07".
std::string SignedZeroPadded(int32_t value, uint8_t width);
int SignOf(int16_t value);
void SwapWords(uint16_t* a, uint16_t* b);
// 1 to 5 by the machine name, 0 for an unknown name.
uint8_t MachineFamilyOf(const std::string& name);
std::string UpperCase(std::string text);

}  // namespace corvalin

#endif  // CORVALIN_UTIL_KEY_FILES_H_
