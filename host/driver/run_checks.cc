#include "driver/run_checks.h"

#include <algorithm>
#include <set>

#include "base/text_util.h"
#include "readback/file_set.h"

namespace host {
namespace {

// Codes that select nothing for the model image.
bool Selects(uint8_t code) { return code != 0 && code != kReceiveCode && code != 126; }

bool InsertsRow(const Row& row) {
  const bool clamps = std::any_of(std::begin(row.clamps), std::end(row.clamps), [](char c) { return c != ' '; });
  return row.comb != kNoCombRequest || clamps || row.cutter_sides != 0;
}

// The entry of an index record that holds the number of the file it stands for.
constexpr uint16_t kTagFileNumber = 273;

// The library keeps at most this many rows, its own inserted rows among them.
constexpr int kMaxRows = 65535;

// An index file is a few kilobytes; anything far larger is not one.
constexpr uintmax_t kMaxIndexBytes = 1 << 20;

}  // namespace

std::string WidthCheck::ToString() const {
  return "row " + std::to_string(row) + " (line " + std::to_string(line) + ") selects column " +
         std::to_string(column) + " (needle " + std::to_string(column - left_margin) +
         "), so the used range becomes columns " + std::to_string(low) + " to " +
         std::to_string(high) + ", " + std::to_string(high - low + 1) + " needles: the image files hold at most " +
         std::to_string(kMaxModelWidth);
}

WidthCheck CheckModelWidth(const Program& program, int limit) {
  WidthCheck check;
  const JobHeader& job = program.job;
  if (!job.model_image) return check;
  // Without the simulation, rows outside the output range or excluded from it stay out of the
  // model; which those are depends on counters the library keeps, so such rows are left out.
  const bool all_rows_kept = job.simulation || (job.first_output_row == 0 && job.last_output_row == 0);
  int inserted = 0;
  for (const Event& e : program.events) {
    if (const auto* row = std::get_if<Row>(&e)) inserted += InsertsRow(*row) ? 1 : 0;
  }
  const int needles = job.needles;
  int low = -1, high = -1;  // the used range so far; none yet
  int number = 0;
  for (const Event& e : program.events) {
    const auto* row = std::get_if<Row>(&e);
    if (row == nullptr) continue;
    ++number;
    if (number + inserted > kMaxRows) break;
    if (!all_rows_kept || (!job.simulation && row->exclude)) continue;
    // The library clears the codes on one side of a racking change column after the row.
    int from = 0, to = needles;
    const int change = row->racking_change & 0x7FFF;
    if (row->racking_change != kNoRackingChange && change <= needles) {
      if ((row->racking_change & 0x8000) != 0) {
        to = change;
      } else {
        from = change;
      }
    }
    auto selects = [&](int c) {
      const uint8_t f = static_cast<size_t>(c) < row->front.size() ? row->front[c] : 0;
      const uint8_t b = static_cast<size_t>(c) < row->back.size() ? row->back[c] : 0;
      return Selects(f) || Selects(b);
    };
    // From both ends inwards: the margins are all that is read of most rows.
    int first = from;
    while (first < to && !selects(first)) ++first;
    int last = to - 1;
    while (last > first && !selects(last)) --last;
    if (first >= to) last = -1;
    if (last <= 0) continue;  // nothing, or column 0 alone, leaves the range as it was
    const int new_low = low < 0 ? first : std::min(low, first);
    const int new_high = std::max(high, last);
    if (new_high - new_low + 1 > limit) {
      check.fits = false;
      check.left_margin = job.left_margin;
      check.row = number;
      check.line = row->line;
      check.column = new_high > high ? last : first;
      check.low = new_low;
      check.high = new_high;
      return check;
    }
    low = new_low;
    high = new_high;
  }
  return check;
}

std::vector<FileProblem> CheckFileSet(const std::string& index_path, bool with_params, const FileTimes& before) {
  namespace fs = std::filesystem;
  std::vector<FileProblem> problems;
  std::vector<std::string> files = MachineFiles(index_path, with_params);
  std::set<std::string> named_missing;
  std::string interrupted;
  if (InterruptedCommit(index_path, &interrupted)) {
    problems.push_back({index_path, interrupted});
  }

  // The files the index names must stand beside it.
  std::error_code ec;
  const uintmax_t index_size = fs::file_size(index_path, ec);
  if (!ec && index_size <= kMaxIndexBytes) {
    if (const auto bytes = ReadFileBytes(index_path)) {
      std::vector<IndexRecord> records;
      std::string error;
      if (!ReadIndexFile(*bytes, &records, &error)) {
        problems.push_back({index_path, "cannot be read back: " + error});
      }
      const fs::path dir = fs::path(index_path).parent_path();
      for (const IndexRecord& rec : records) {
        if (rec.name.empty()) {
          problems.push_back({index_path, "has a record without a file name"});
          continue;
        }
        std::string name = rec.name;
        // Record 4 names ".D04", while the image of plane 4 is written to ".D03".
        if (rec.directory.Value(kTagFileNumber) == 4 && name.size() > 3 && name.compare(name.size() - 3, 3, "D04") == 0) {
          name.replace(name.size() - 2, 2, "03");
        }
        const std::string path = (dir / name).string();
        if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
        if (!fs::is_regular_file(path, ec)) named_missing.insert(path);
      }
    }
  } else if (!ec) {
    problems.push_back({index_path, "is " + std::to_string(index_size) + " bytes long, too long for an index file"});
  }

  for (const std::string& path : files) {
    if (!fs::is_regular_file(path, ec)) {
      problems.push_back({path, named_missing.count(path) != 0 ? "missing, though the index names it" : "missing"});
      continue;
    }
    const auto it = before.find(path);
    const auto written = fs::last_write_time(path, ec);
    if (it != before.end() && !ec && written == it->second) {
      problems.push_back({path, "not written by this job (left from an earlier one)"});
    } else if (fs::file_size(path, ec) == 0) {
      problems.push_back({path, "empty"});
    }
  }
  return problems;
}

}  // namespace host
