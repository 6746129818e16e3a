// Small text and file helpers of the stand-in host.
#ifndef CORVALIN_HOST_TEXT_UTIL_H_
#define CORVALIN_HOST_TEXT_UTIL_H_

#include <optional>
#include <string>

namespace host {

// The library's texts are Windows-1252 bytes; the terminal wants UTF-8.
std::string Cp1252ToUtf8(const std::string& text);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

// Writes the file through a temporary beside it and renames it into place, so that a failed
// write never leaves a half-written file where a whole one stood. Creates missing folders.
bool WriteFileReplacing(const std::string& path, const std::string& bytes);

}  // namespace host

#endif  // CORVALIN_HOST_TEXT_UTIL_H_
