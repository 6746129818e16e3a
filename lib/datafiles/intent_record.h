// The intent record of a machine file set's commit: written and flushed beside the set before
// the first rename, removed after the last, so that an interrupted commit can be told and put
// back. Line layout (docs/machine-file-set.md):
//
//   "Corvalin commit 1" CR LF
//   one line per file: kind TAB name TAB new name TAB old name CR LF
//     kind "replace": the file had an old content, kept under the old name; the new content
//                     comes from the new name
//     kind "new":     the file had none (old name empty)
//     kind "drop":    the set leaves the file out; its old content is kept (new name empty)
//   "end " count of the file lines CR LF
//
// Names are file names in the folder of the record. A byte below 32 and '%' in a name are
// written as '%' and two upper-case hexadecimal digits, so no name holds a TAB, CR or LF.
#ifndef CORVALIN_DATAFILES_INTENT_RECORD_H_
#define CORVALIN_DATAFILES_INTENT_RECORD_H_

#include <string>
#include <vector>

namespace corvalin {

struct IntentEntry {
  enum class Kind { kReplace, kNew, kDrop };
  Kind kind = Kind::kNew;
  std::string name;   // the file of the set
  std::string fresh;  // its new content; empty for kDrop
  std::string kept;   // its old content; empty for kNew
};

std::string EncodeIntentRecord(const std::vector<IntentEntry>& entries);
// False for anything but a whole record: a record cut short by a crash while it was written
// has no end line. Names must be plain file names, the new name the file's name and a suffix
// ending in ".TMP", the old name the file's name and ".OLD".
bool DecodeIntentRecord(const std::string& bytes, std::vector<IntentEntry>* entries);

}  // namespace corvalin

#endif  // CORVALIN_DATAFILES_INTENT_RECORD_H_
