/*
 * Checks that paths written inside a program stay within a chosen folder, and resolves the machine
 * parameter file and the index file from them. PathLeavingFolder first rejects a path by its text
 * alone: empty, absolute, containing ':', naming a device, or climbing above the top with '..'. It
 * splits the path with Names for this. It then compares the weakly canonical folder and target
 * with Inside, so that a link cannot lead elsewhere. ResolveProgramPaths applies this to the job's
 * machine_file, which it rewrites in place, then to the output, and builds its error prefix with
 * Where.
 */
#include "formats/program_paths.h"

#include <filesystem>
#include <vector>

#include "base/text_util.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Splits on both '/' and '\' and keeps empty names: "a//b/" gives {"a", "", "b", ""}, and an empty
// path gives one empty name, so callers must skip empty names.
std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names(1);
  for (const char c : path) {
    if (c == '/' || c == '\\') {
      names.emplace_back();
    } else {
      names.back() += c;
    }
  }
  return names;
}

// Upper case for ASCII only, whatever the locale, so bytes above 0x7F of a cp1252 name pass
// unchanged.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// Windows opens a device for these names, with any extension ("NUL.D10", "com1.idx").
bool IsDeviceName(const std::string& name) {
  // The stem ends at the first '.', so "com1.idx" gives "COM1", and a name with no dot is taken
  // whole; trailing blanks are then dropped, so "NUL .txt" is still "NUL".
  std::string stem = Upper(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$") {
    return true;
  }
  // Only the digits 1 to 9 match: "COM0" and "COM10" are not devices here.
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// Compares whole names, not characters, so "/a/bc" is not taken to lie inside "/a/b"; a target
// equal to root counts as inside.
bool Inside(const fs::path& root, const fs::path& target) {
  auto t = target.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++t) {
    if (r->empty()) continue;  // the empty name after a trailing separator
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

// A trailing separator marks a folder even if it does not exist yet; otherwise only an existing
// directory counts, and a failed lookup reads as "not a folder".
bool NamesFolder(const std::string& path) {
  if (path.empty()) return false;
  if (path.back() == '/' || path.back() == '\\') return true;
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A bare name such as "prog.txt" has an empty parent, so "." (the working folder) stands in.
std::string FolderOfProgram(const std::string& program_path) {
  const std::string folder = fs::path(program_path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// A column of 0 or less is left out: ("p.txt", 7, 0) gives "p.txt:7: ".
std::string Where(const std::string& program_path, int line, int column) {
  std::string at = program_path + ":" + std::to_string(line);
  if (column > 0) at += ":" + std::to_string(column);
  return at + ": ";
}

}  // namespace

std::string PathLeavingFolder(const std::string& folder, const std::string& written) {
  if (written.empty()) return "an empty path";
  if (written[0] == '/' || written[0] == '\\') return "an absolute path";
  if (written.find(':') != std::string::npos) return "a drive, a device or a stream (':')";
  // depth counts names below the folder: "a/../b" goes 1, 0, 1 and passes, while "a/../../b"
  // reaches -1 and fails, even though a later name would bring it back.
  int depth = 0;
  for (const std::string& name : Names(written)) {
    if (name == "..") {
      if (--depth < 0) return "'..' leads out of the folder";
    } else if (!name.empty() && name != ".") {
      if (IsDeviceName(name)) return "\"" + name + "\" names a device";
      ++depth;
    }
  }
  // "." or "a/.." end at depth 0.
  if (depth == 0) return "it names the folder itself, not a file in it";
  // A link inside the folder may point anywhere: the path as the system will follow it.
  std::error_code ec;
  // weakly_canonical follows links for the part that exists and only normalises the rest, so an
  // output file not written yet can still be checked.
  const fs::path root = fs::weakly_canonical(fs::path(folder.empty() ? "." : folder), ec);
  if (ec) return "";  // a folder that cannot be looked at holds no link either
  const fs::path target = fs::weakly_canonical(root / fs::path(written), ec);
  if (ec) return "";
  if (!Inside(root, target)) return "a link leads out of the folder (to " + target.string() + ")";
  return "";
}

bool ResolveProgramPaths(const std::string& program_path, const PathRoots& roots, const std::string& default_name,
                         JobHeader* job, std::string* output_path, std::string* error) {
  const std::string program_folder = FolderOfProgram(program_path);
  if (!job->machine_file.empty()) {
    // With --params given, the machine file is checked against that folder and not against the
    // program's.
    const bool named = !roots.params.empty();
    const std::string folder = named ? roots.params : program_folder;
    const std::string why = PathLeavingFolder(folder, job->machine_file);
    if (!why.empty()) {
      *error = Where(program_path, job->machine_file_line, job->machine_file_column) + "the machine parameter file \"" +
               Cp1252ToUtf8(job->machine_file) + "\" must be named from " +
               (named ? "the --params folder " + folder : "the program's folder " + program_folder) + ": " + why +
               (named ? "" : "; a folder of parameter sets elsewhere is named with --params DIR");
      return false;
    }
    // The joined, normalised path replaces the program's text, so later users need not know the
    // program's folder.
    job->machine_file = (fs::path(folder) / fs::path(job->machine_file)).lexically_normal().string();
  }

  // --output naming a file wins over the program's own `output`, which is then neither checked nor
  // used.
  const bool output_is_file = !roots.output.empty() && !NamesFolder(roots.output);
  if (output_is_file) {
    *output_path = roots.output;  // the person's own: the program's `output` gives way
    return true;
  }
  const bool named = !roots.output.empty();
  const std::string folder = named ? roots.output : program_folder;
  if (job->output.empty()) {
    *output_path = named ? (fs::path(folder) / default_name).string() : "out/" + default_name;
    return true;
  }
  const std::string why = PathLeavingFolder(folder, job->output);
  if (!why.empty()) {
    *error = Where(program_path, job->output_line, job->output_column) + "the output \"" + Cp1252ToUtf8(job->output) +
             "\" must be named from " + (named ? "the --output folder " + folder : "the program's folder " + program_folder) +
             ": " + why + (named ? "" : "; machine files elsewhere are named with --output");
    return false;
  }
  *output_path = (fs::path(folder) / fs::path(job->output)).lexically_normal().string();
  return true;
}

}  // namespace host
