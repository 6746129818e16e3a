/*
 * Writes the closing key lines of the parameter text D10Text, plus the speed statements of the
 * program text, choosing the lines by machine family and parameter-set family. WriteProgramEnd
 * reads CarriersUsed for both the intarsia groups and the colour line, and pads it to 24 places in
 * the job itself, so carriers must be recorded through AddCarrierUsed beforehand. Speeds are
 * normalised before the !SPEED line is built, so that line carries percentages.
 */
#include "program/program_end.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "job/library.h"
#include "job/symbol_alphabet.h"
#include "program/program_text.h"
#include "util/key_files.h"

namespace corvalin {
namespace {

// AddCarrierUsed stops recording once the list holds this many entries.
constexpr size_t kCarriersUsedMax = 23;

bool IsOneOf(uint8_t value, std::initializer_list<uint8_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Speeds as percentages of the largest; for family 1 sets of at least 100. Sets of families 2
// and 3 also get the largest speed as "$TZ=".
void NormaliseSpeeds(Library& lib) {
  std::array<uint16_t, 10>& table = lib.job.Texts.SpeedTable;
  const uint8_t set = lib.job.Settings.ParamFileFamily;
  uint32_t largest = *std::max_element(table.begin(), table.end());
  if (set == 2 || set == 3) {
    EditStatement(lib, "$TZ=" + ZeroPadded(static_cast<int32_t>(largest), 3) + ";", "$W", '=',
                  true);
  }
  // Family 1 never scales speeds up: a largest speed of 80 is raised to 100, so the entries stay
  // as they are. For set 2, an entry of 40 becomes 50. The $TZ= statement above carries the
  // largest speed before this raise.
  if (set == 1) largest = std::max<uint32_t>(largest, 100);
  // All speeds 0: nothing to scale, the entries stay 0.
  if (largest == 0) return;
  for (uint16_t& entry : table) entry = static_cast<uint16_t>(entry * 100u / largest);
}

void WriteSpeedTableStatement(Library& lib) {
  WriteKeyLineIn(&lib.job.Texts.D10Text, "!SPEED          :(10,11,12,1,2,3,4,5,6,7);", ':');
  std::string statement = "$TZ_TAB=";
  // Only entries 3..9 are written, each as hundredths: 150 gives " 1.50".
  for (int i = 3; i <= 9; ++i) {
    const uint16_t entry = lib.job.Texts.SpeedTable[i];
    statement.append(" ").append(std::to_string(entry / 100)).append(".");
    statement.append(ZeroPadded(entry % 100, 2)).append(",");
  }
  statement.back() = ';';
  EditStatement(lib, statement, "$W", '=', true);
}

// Carriers by rail, in order of first use: those that come in from the right are appended
// marked with bit 7, those from the left are put in front. A slot that is unknown, unused or on
// a rail outside 1..8 takes no letter.
std::array<std::string, 8> IntarsiaGroups(const JobState& job) {
  std::array<std::string, 8> groups;
  int letter = 0;
  for (const char x : job.Texts.CarriersUsed) {
    // Slot 0 is stored as 'a'. Slot 0 and any slot past kCarrierSlotCount are skipped, and slot n
    // reads CarrierSlots[n - 1].
    const int slot = static_cast<unsigned char>(x) - 97;
    if (slot < 1 || slot > kCarrierSlotCount) continue;
    const CarrierSlot& s = job.Sim.CarrierSlots[slot - 1];
    if (s.Side != 'R' && s.Side != 'L') continue;
    if (s.Rail < 1 || s.Rail > 8) continue;
    std::string& group = groups[s.Rail - 1];
    // Letters count only the carriers that passed the checks, so skipped slots leave no gaps in
    // the letters.
    const char c = SymbolLetter(letter++);
    if (s.Side == 'R') {
      group += static_cast<char>(static_cast<unsigned char>(c) + 128);
    } else {
      // Left carriers go in front, so the carrier used last from the left comes first.
      group.insert(group.begin(), c);
    }
  }
  return groups;
}

}  // namespace

void WriteProgramEnd(Library& lib) {
  JobState& job = lib.job;
  std::string* params = &job.Texts.D10Text;
  const uint8_t design = job.Settings.MachineFamily;
  const uint8_t set = job.Settings.ParamFileFamily;
  const bool design_2_to_5 = design >= 2 && design <= 5;

  // The needle count is the model width plus 200.
  WriteKeyLineIn(params, "!NEEDLE:" + std::to_string(job.Model.ModelWidth + 200u) + ";", ':');

  if (IsOneOf(design, {4, 5}) && IsOneOf(set, {1, 2, 3})) NormaliseSpeeds(lib);

  // Set 4 gets the $TZ_TAB statement and a fixed !SPEED line in place of the listed !SPEED line
  // below.
  if (design_2_to_5 && set == 4) WriteSpeedTableStatement(lib);

  if (design_2_to_5 && IsOneOf(set, {1, 2, 3, 5})) {
    std::string line = "!SPEED:(";
    for (const uint16_t entry : lib.job.Texts.SpeedTable) line += std::to_string(entry) + ",";
    line.back() = ')';
    WriteKeyLineIn(params, line + ";", ':');
  }

  if (set == 2) {
    WriteKeyLineIn(params, "!TAKEDOWN       :(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19);", ':');
  }

  for (const char* option :
       {"!FDFLEAVEINPOS  :(999);", "!STARTVARIANTE  :(11);", "!FFDOUBLECTRL   :0;",
        "!COLOR-KULABW   :(.);", "!COLOR-KULABW   :(.);", "!KICKSTITCHW    :(1);",
        "!TRTAKEDOWN     :(.);", "!INTARPOSMERK   :(0);", "!RINGELAUTO     :0;"}) {
    WriteKeyLineIn(params, option, ':');
  }

  if (!job.Sim.YarnLine.empty())
    WriteKeyLineIn(params, "!YARNLINE       :" + job.Sim.YarnLine + ";", ':');

  const std::array<std::string, 8> groups = IntarsiaGroups(job);
  if (design_2_to_5 && IsOneOf(set, {2, 3, 4, 5})) {
    std::string line = "!INTARSIALINE   :(";
    // Builds, for example, "1:(ab),2:(),...,8:()". The trailing comma is dropped before the line
    // is closed.
    for (int r = 1; r <= 8; ++r) line += std::to_string(r) + ":(" + groups[r - 1] + "),";
    line.pop_back();
    WriteKeyLineIn(params, line + ");", ':');
    WriteKeyLineIn(params, "!FFSEQUENZ      :1;", ':');
  }

  // Pads the job's own list with '.' up to 24 places. From then on AddCarrierUsed adds nothing,
  // since the list holds at least 23 entries.
  if (job.Texts.CarriersUsed.size() < 24) job.Texts.CarriersUsed.resize(24, '.');
  WriteKeyLineIn(params, "!COLOR-GARNCOL  :(" + job.Texts.CarriersUsed.substr(0, 24) + ");", ':');
}

void AddCarrierUsed(Library& lib, uint8_t slot) {
  std::string& used = lib.job.Texts.CarriersUsed;
  // Slot 0 is stored as 'a', and IntarsiaGroups skips that letter.
  if (used.size() < kCarriersUsedMax) used.push_back(static_cast<char>(97 + slot));
}

}  // namespace corvalin
