#include "program/program_text.h"

#include <algorithm>

#include "program/statement_index.h"
#include "util/key_files.h"
#include "job/library.h"

namespace corvalin {
namespace {

std::string WithoutLast(const std::string& text, size_t count) {
  return text.substr(0, text.size() >= count ? text.size() - count : 0);
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string StatementKey(const std::string& statement, char separator) {
  const size_t p = statement.find(separator);  // 0-based; the name is the p characters before
  if (p == std::string::npos || p == 0) return std::string();
  size_t begin = 0;
  size_t end = statement.size();
  while (begin < end && IsBlankOrControl(statement[begin])) ++begin;
  while (end > begin && IsBlankOrControl(statement[end - 1])) --end;
  return statement.substr(begin, std::min(p, end - begin));
}

// Index just past the end of the line that holds `from` (before its CR or LF).
size_t EndOfLine(const std::string& text, size_t from) {
  const size_t end = text.find_first_of("\r\n", from);
  return end == std::string::npos ? text.size() : end;
}

}  // namespace

// Each call removes at least the key, so a loop over the occurrences ends.
void RemoveStatementAt(std::string* text, size_t s, size_t key_length) {
  std::string& t = *text;
  int depth = 0;
  size_t end = std::string::npos;
  for (size_t i = s + 1; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ';' && depth == 0) {
      end = i + 1;
      break;
    }
  }
  // A statement without its ';' ends with its line rather than taking the rest of the program.
  if (end == std::string::npos) end = EndOfLine(t, s + key_length);
  t.erase(s, end - s);

  size_t brace = s;
  while (brace < t.size() && t[brace] == ' ') ++brace;
  if (brace >= t.size() || t[brace] != '{') return;
  int nesting = 1;
  size_t close = std::string::npos;
  for (size_t i = brace + 1; i < t.size(); ++i) {
    if (t[i] == '{') {
      ++nesting;
    } else if (t[i] == '}' && --nesting == 0) {
      close = i + 1;
      break;
    }
  }
  // An unclosed comment is removed to the end of its line, never beyond.
  if (close == std::string::npos) close = EndOfLine(t, brace);
  t.erase(s, close - s);
}

std::string LongStem(const std::string& output_path) { return WithoutLast(output_path, 3); }
std::string ShortStem(const std::string& output_path) { return WithoutLast(output_path, 4); }
std::string WorkingParamFilePath(const std::string& output_path) {
  return LongStem(output_path) + "D10";
}
std::string ProgramFilePath(const std::string& output_path) {
  return LongStem(output_path) + "D45";
}

void EditStatementIn(std::string* text, const std::string& statement, const std::string& anchor,
                     char separator, bool insert) {
  std::string& t = *text;
  const std::string key = StatementKey(statement, separator);
  size_t first = std::string::npos;
  // An empty key names no statement: there is nothing to find and nothing to remove.
  if (!key.empty()) {
    for (size_t s = t.find(key); s != std::string::npos; s = t.find(key)) {
      if (first == std::string::npos) first = s;
      RemoveStatementAt(text, s, key.size());
    }
  }
  std::string piece = statement;
  if (first == std::string::npos) {
    first = anchor.empty() ? std::string::npos : t.find(anchor);
    if (first == std::string::npos) first = 0;
    piece += "\r\n";
  }
  if (!insert) return;
  // Removals after the first can shorten the text in front of its position.
  t.insert(std::min(first, t.size()), piece);
}

const std::string& ProgramText(Library& lib) {
  OutputTexts& texts = lib.job.Texts;
  if (texts.D45Index) {
    texts.D45Text = texts.D45Index->Text();
    texts.D45Index.reset();
  }
  return texts.D45Text;
}

void SetProgramText(Library& lib, std::string text) {
  lib.job.Texts.D45Index.reset();
  lib.job.Texts.D45Text = std::move(text);
}

void EditStatement(Library& lib, const std::string& statement, const std::string& anchor,
                   char separator, bool insert) {
  ProgramText(lib);
  EditStatementIn(&lib.job.Texts.D45Text, statement, anchor, separator, insert);
}

void AddRepeatStatement(Library& lib, uint8_t kind, uint16_t number, uint16_t value,
                        const std::string& comment) {
  JobState& job = lib.job;
  const auto own_family = [](uint8_t family) { return family >= 1 && family <= 3; };
  if (!own_family(job.Settings.MachineFamily) || !own_family(job.Settings.ParamFileFamily)) return;
  uint16_t n = 0;
  if (kind == 1) {
    n = number;
  } else if (kind == 0) {
    n = job.Texts.NextWRegister++;
  }
  if (n == 0) return;
  const std::string statement = "$W" + ZeroPadded(n, 2) + "=" + ZeroPadded(value, 2) + ";  {" + comment + "}";
  // A program may have thousands of needle sections: their statements go into the index, which
  // finds each key without searching the whole text again.
  OutputTexts& texts = job.Texts;
  if (!StatementIndex::IsRepeatStatement(statement)) {
    EditStatement(lib, statement, "$W", '=', true);
    return;
  }
  if (!texts.D45Index) {
    texts.D45Index = std::make_shared<StatementIndex>(std::move(texts.D45Text));
    texts.D45Text.clear();
  }
  texts.D45Index->SetRepeatStatement(statement);
}

}  // namespace corvalin
