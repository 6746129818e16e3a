/*
 * Reads a program file of either format into a ProgramSource, and builds the comments that tie a
 * converted file back to its knitout lines. LoadProgramSource caps the read size and converts the
 * text to cp1252. It then chooses knitout import or ParseProgram. Every fault goes through one
 * refuse path, which either fills the caller's ParseError or prints to stderr. SourceComments
 * reads only what LoadProgramSource stored, and returns empty comments for a knitting program
 * file.
 */
#include "formats/program_source.h"

#include <cstdio>
#include <cstring>

#include "base/text_util.h"
#include "formats/program_file.h"

namespace host {

bool LoadProgramSource(const std::string& path, bool force_knitout, ProgramSource* out, ParseError* fault) {
  // refuse always returns false, so each fault site can return its call; an error with an empty
  // file (the unreadable file) is printed as its bare message rather than through ToString.
  auto refuse = [&](ParseError e) {
    if (fault != nullptr) {
      *fault = std::move(e);
    } else {
      std::fprintf(stderr, "%s\n", e.file.empty() ? e.message.c_str() : e.ToString().c_str());
    }
    return false;
  };
  // One byte past the limit is enough to tell an oversized file without reading it whole.
  auto text = ReadFileBytes(path, kMaxProgramBytes + 1);
  if (!text) return refuse(ParseError{"", 0, 0, path + ": cannot read the file"});
  if (text->size() > kMaxProgramBytes) {
    return refuse(ParseError{path, 1, 1,
                             "the file is larger than " + std::to_string(kMaxProgramBytes) +
                                 " bytes, the most a program file may have"});
  }
  int line = 0, column = 0;
  std::string problem;
  // The conversion rewrites the text in place; on failure, line and column locate where it
  // stopped.
  if (!ProgramTextToCp1252(&*text, &line, &column, &problem)) return refuse(ParseError{path, line, column, problem});
  const std::string& bytes = *text;
  out->path = path;
  // force_knitout skips detection, so a file that detection would not recognise is still imported
  // as knitout.
  out->knitout = force_knitout || LooksLikeKnitout(bytes);
  if (out->knitout) {
    auto imported = ImportKnitout(bytes, path);
    if (auto* e = std::get_if<ParseError>(&imported)) return refuse(std::move(*e));
    out->content = std::move(std::get<KnitoutImport>(imported));
    // With a fault slot, warnings and notes are not printed but stay in out->content for the
    // caller.
    if (fault == nullptr) {
      for (const SourceNote& w : out->content.warnings) std::fprintf(stderr, "%s\n", NoteToString(path, w).c_str());
      for (const SourceNote& n : out->content.notes) std::fprintf(stderr, "%s\n", NoteToString(path, n, "note").c_str());
    }
    return true;
  }
  // Here detection has said no, yet the magic text follows only blanks; such a file is refused
  // with that reason rather than parsed as a knitting program.
  if (const size_t magic = bytes.find(";!knitout-"); magic != std::string::npos &&
      bytes.find_first_not_of(" \t\r\n") == magic) {
    return refuse(ParseError{path, 1, 1, "the knitout magic line ';!knitout-2' must begin the file, with nothing before it",
                             "magic"});
  }
  if (ReadsLikeKnitout(bytes)) {
    return refuse(ParseError{path, 1, 1,
                             "this reads like knitout but lacks the magic line ';!knitout-2' first (a knitting program "
                             "file starts with 'job')",
                             "magic"});
  }
  auto parsed = ParseProgram(bytes, path);
  if (auto* e = std::get_if<ParseError>(&parsed)) return refuse(std::move(*e));
  // Reset so that a ProgramSource reused after a knitout load keeps no old rows, names or notes.
  out->content = KnitoutImport{};
  out->content.program = std::move(std::get<Program>(parsed));
  return true;
}

ProgramComments SourceComments(const ProgramSource& source) {
  ProgramComments c;
  if (!source.knitout) return c;
  const KnitoutImport& k = source.content;
  const int lm = k.program.job.left_margin;
  c.top.push_back("Converted from the knitout program " + source.path + ".");
  // Signed offset as text: plus(-3) gives " - 3", plus(0) gives " + 0".
  auto plus = [](int x) { return x < 0 ? " - " + std::to_string(-x) : " + " + std::to_string(x); };
  // With needle_offset 2 and left_margin 5 this reads "needle position n - 2, column n + 3".
  c.top.push_back("Knitout needle n stands at needle position n" + plus(-k.needle_offset) + ", column n" +
                  plus(lm - k.needle_offset) + ".");
  c.top.push_back("The back bed racks: a row's racking is the knitout racking (its whole part, at a quarter pitch).");
  for (size_t s = 0; s < k.carrier_names.size(); ++s) {
    // Slots count from 1 in carrier_names order, two to a rail: slots 1 and 2 are rail 1, slot 3
    // is rail 2.
    c.top.push_back("carrier " + k.carrier_names[s] + ": slot " + std::to_string(s + 1) + ", rail " +
                    std::to_string((s + 2) / 2));
  }
  for (const std::string& h : k.header_comments) c.top.push_back("header " + h);
  c.rows.reserve(k.rows.size());
  // One entry per imported row, in order, which WriteProgramFile pairs with Row events by their
  // index.
  for (const RowSource& r : k.rows) {
    std::string t = r.first_line == r.last_line ? "knitout line " + std::to_string(r.first_line)
                                                : "knitout lines " + std::to_string(r.first_line) + "-" +
                                                      std::to_string(r.last_line);
    if (r.quarter_pitch) t += ", quarter pitch: racking + 0.25";
    c.rows.push_back(std::move(t));
  }
  return c;
}

}  // namespace host
