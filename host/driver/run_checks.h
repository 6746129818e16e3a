// Checks around a job that the host makes without the library: before the job, whether the
// program's used width fits the image files; after it, whether the machine file set on disk is
// complete and was written by this job.
#ifndef CORVALIN_HOST_RUN_CHECKS_H_
#define CORVALIN_HOST_RUN_CHECKS_H_

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/program.h"
#include "readback/file_set.h"

namespace host {

// A file row of the image files holds at most 1282 bytes: 300 control bytes and this many
// needles of the used range.
inline constexpr int kMaxModelWidth = 982;

struct WidthCheck {
  bool fits = true;
  int row = 0;     // the program's row (1-based, as in the file) that first passes the limit
  int line = 0;    // its line in the program file
  int column = 0;  // the column that widened the used range past the limit
  int low = 0;     // the used range of columns with that row
  int high = 0;
  int left_margin = 0;  // columns left of needle 0
  std::string ToString() const;  // what passes, for a message
};

// The used width of the model as the library will find it at the least: the columns in which
// rows that surely enter the model select anything. Rows the library inserts (comb, clamp and
// cutter rows) can only widen it, so a row found here to pass `limit` does pass it.
WidthCheck CheckModelWidth(const Program& program, int limit = kMaxModelWidth);

struct FileProblem {
  std::string path;
  std::string reason;
};

// What keeps the set on disk from being the whole set of this job: files missing, empty or
// left unchanged since `before`; an index that cannot be read or names a file that is missing.
// Empty when the set is complete.
std::vector<FileProblem> CheckFileSet(const std::string& index_path, bool with_params, const FileTimes& before);

}  // namespace host

#endif  // CORVALIN_HOST_RUN_CHECKS_H_
