/*
 * Edits the program and parameter tables at job start. ApplyStartStatements sets and removes
 * program statements through EditStatement, depending on the design and parameter set families.
 * LoadSpeedTable and LoadDensityRegisters fill fixed arrays from parenthesised list values of the
 * working parameter text. EnterSpeed later overwrites one speed entry. The list and number helpers
 * are lenient: bad items become 0 instead of failing.
 */
#include "program/start_statements.h"

#include <array>

#include "util/key_files.h"
#include "job/library.h"
#include "program/program_text.h"

namespace corvalin {
namespace {

std::string Plain(uint16_t value) { return std::to_string(value); }

// Items of a parenthesised list value "(a,b,...)": the first and last character go, every item
// is followed by ','. Calls `take` for at most `limit` items, in order.
template <typename Take>
void ForListItems(std::string value, size_t limit, Take&& take) {
  // "(5,6)" becomes "5,6,", which gives the items "5" and "6". A missing key gives an empty value
  // that becomes ",", so there is exactly one empty item.
  value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
  value += ',';
  size_t start = 0;
  for (size_t i = 0; i < limit; ++i) {
    const size_t comma = value.find(',', start);
    if (comma == std::string::npos) break;
    take(i, value.substr(start, comma - start));
    start = comma + 1;
  }
}

// An item as a 16-bit decimal number; blanks around it are allowed, and anything else (an
// empty item, a sign, a letter, a value above 65535) counts as 0.
uint16_t DecimalOrZero(const std::string& item) {
  const size_t begin = item.find_first_not_of(' ');
  if (begin == std::string::npos) return 0;
  const size_t end = item.find_last_not_of(' ') + 1;
  uint32_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const char c = item[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // The check after each digit keeps the uint32_t value at most 65535 * 10 + 9, so it cannot
    // overflow before the check.
    if (value > 65535) return 0;
  }
  return static_cast<uint16_t>(value);
}

void LoadRegisters(const std::string& params, const char* key, std::array<uint16_t, 20>* table) {
  // 65535 marks entries that had no list item. Items that are present but are not numbers become
  // 0.
  table->fill(65535);
  ForListItems(ReadKeyIn(params, key, ':'), table->size(),
               [&](size_t k, const std::string& item) { (*table)[k] = DecimalOrZero(item); });
}

bool OwnFamily23(uint8_t family) { return family == 2 || family == 3; }

}  // namespace

void ApplyStartStatements(Library& lib, uint16_t tz, uint16_t tz_u, uint16_t tz_n, uint16_t kopp,
                          const std::string& program_name, uint16_t wa) {
  JobState& job = lib.job;
  job.Texts.SpeedPercent = tz;
  // Both families must be 2 or 3. A mixed pair such as 1 and 2 falls through to the set 4 test.
  if (OwnFamily23(job.Settings.MachineFamily) && OwnFamily23(job.Settings.ParamFileFamily)) {
    // "$WA=" is placed in front of "&W", while the speed statements are placed in front of "$W".
    EditStatement(lib, "$WA=" + Plain(wa) + ";", "&W", '=', true);
    EditStatement(lib, "$TZ=" + Plain(tz) + ";", "$W", '=', true);
    for (const char* removed : {"$Y=11;", "$A_2=11;", "$A_3=11;", "$A_4=11;", "$A_5=11;",
                                "$A_02=11;", "$A_03=11;", "$A_04=11;", "$A_05=11;", "$A_19=11;"}) {
      // With insert false, each statement is only removed. The key is the text up to '=', so for
      // "$Y=11;" any "$Y=" statement goes, whatever its value.
      EditStatement(lib, removed, "", '=', false);
    }
    if (job.Settings.ParamFileFamily == 3) {
      EditStatement(lib, "$TZ_U=" + Plain(tz_u) + ";", "$W", '=', true);
      EditStatement(lib, "$TZ_N=" + Plain(tz_n) + ";", "$W", '=', true);
      EditStatement(lib, "$Name=0; {" + program_name + "}", "$W", '=', true);
      // A kopp of 0 writes nothing and leaves any "$Kopp=" already in the program.
      if (kopp > 0) EditStatement(lib, "$Kopp=" + Plain(kopp) + ";", "$W", '=', true);
    }
  } else if (job.Settings.ParamFileFamily == 4) {
    // Removing first means the later insert finds no occurrence. "$Y=15;" therefore always goes in
    // front of "$FF_COLOR" rather than in the place of an old "$Y=" statement.
    EditStatement(lib, "$Y=15;", "", '=', false);
    EditStatement(lib, "$Y=15;", "$FF_COLOR", '=', true);
  }
}

void LoadSpeedTable(Library& lib) {
  std::array<uint16_t, 10>& table = lib.job.Texts.SpeedTable;
  table.fill(0);
  // For set family 4 the table stays all zero, whatever the SPEED line holds.
  if (lib.job.Settings.ParamFileFamily == 4) return;
  ForListItems(ReadKeyIn(lib.job.Texts.D10Text, "!SPEED", ':'), table.size(),
               [&](size_t i, const std::string& item) { table[i] = DecimalOrZero(item); });
}

void EnterSpeed(Library& lib, uint8_t slot, uint16_t speed) {
  std::array<uint16_t, 10>& table = lib.job.Texts.SpeedTable;
  // A slot of 10 or above is ignored.
  if (slot < table.size()) table[slot] = speed;
}

void LoadDensityRegisters(Library& lib) {
  LoadRegisters(lib.job.Texts.D10Text, "!KULIERVARFRONT", &lib.job.Texts.FrontDensityRegisters);
  LoadRegisters(lib.job.Texts.D10Text, "!KULIERVARBACK", &lib.job.Texts.BackDensityRegisters);
}

}  // namespace corvalin
