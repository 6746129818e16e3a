// The host's knitting program parser on arbitrary text: it must end, stay inside the text and
// either give a program or a message with a place in the file. A program it gives must come
// back unchanged through the program writer, so that what the host writes it can read again.
#include <cstdint>
#include <string>
#include <variant>

#include "formats/program_file.h"
#include "formats/program_writer.h"
#include "program_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = host::ParseProgram(text, "fuzz.kpf");
  if (const auto* error = std::get_if<host::ParseError>(&parsed)) {
    if (error->message.empty() || error->line < 1 || error->column < 1) __builtin_trap();
    error->ToString();
    return 0;
  }
  const host::Program& program = std::get<host::Program>(parsed);
  const std::string dump = host::DumpWithoutLines(program);
  const auto again = host::ParseProgram(host::WriteProgramFile(program), "written.kpf");
  if (!std::holds_alternative<host::Program>(again) || host::DumpWithoutLines(std::get<host::Program>(again)) != dump) {
    __builtin_trap();  // the writer wrote what the parser does not read back the same
  }
  return 0;
}
