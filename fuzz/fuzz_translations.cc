// The host's translation table reader on arbitrary text: it must end, stay inside the text and
// give either a table or a message with a place in the file.
#include <cstdint>
#include <string>
#include <variant>

#include "formats/translation_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = host::ParseTranslationTable(text, "fuzz.txt");
  if (const auto* error = std::get_if<host::ParseError>(&parsed)) {
    if (error->message.empty() || error->line < 1) __builtin_trap();
    return 0;
  }
  // Every text of a table comes from between two quotes: no entry can be longer than the file.
  for (const auto& [from, to] : std::get<host::TranslationTable>(parsed)) {
    if (from.size() > size || to.size() > size) __builtin_trap();
  }
  return 0;
}
