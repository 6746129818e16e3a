// The knitout importer on arbitrary text: it must end, stay inside the text and give either a
// program whose rows all have their sources and fit the host's needle limit, or a message with
// a place in the file. The program it gives must come back through the program file.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "formats/knitout.h"
#include "formats/program_file.h"
#include "formats/program_writer.h"
#include "program_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  host::LooksLikeKnitout(text);
  const auto imported = host::ImportKnitout(text, "fuzz.k");
  if (const auto* error = std::get_if<host::ParseError>(&imported)) {
    if (error->message.empty() || error->line < 0 || error->column < 0) __builtin_trap();
    return 0;
  }
  const host::KnitoutImport& result = std::get<host::KnitoutImport>(imported);
  const host::Program& program = result.program;
  if (program.job.needles > host::kMaxNeedles) __builtin_trap();
  size_t rows = 0;
  for (const host::Event& event : program.events) {
    const auto* row = std::get_if<host::Row>(&event);
    if (row == nullptr) continue;
    if (rows >= result.rows.size()) __builtin_trap();  // a row without its source
    const host::RowSource& source = result.rows[rows++];
    // Every line a row names lies within the row's own lines.
    for (int c = 0; c < program.job.needles; ++c) {
      for (bool back : {false, true}) {
        const int line = source.LineAt(back, c);
        if (line != 0 && (line < source.first_line || line > source.last_line)) __builtin_trap();
      }
    }
    if (!row->front.empty() && row->front.size() != program.job.needles) __builtin_trap();
  }
  if (rows != result.rows.size()) __builtin_trap();
  for (const host::SourceNote& note : result.warnings) host::NoteToString("fuzz.k", note);
  for (const host::SourceNote& note : result.notes) host::NoteToString("fuzz.k", note, "note");
  const std::string dump = host::DumpWithoutLines(program);
  const auto again = host::ParseProgram(host::WriteProgramFile(program), "written.kpf");
  if (!std::holds_alternative<host::Program>(again) || host::DumpWithoutLines(std::get<host::Program>(again)) != dump) {
    __builtin_trap();
  }
  return 0;
}
