// The one library instance: job state, stores and the host's callbacks. Created at load,
// destroyed at unload; every export works on it.
#ifndef CORVALIN_JOB_LIBRARY_H_
#define CORVALIN_JOB_LIBRARY_H_

#include <cstdint>
#include <functional>
#include <string>

#include "job/job_state.h"
#include "store/block_groups.h"
#include "store/object_set.h"

namespace corvalin {

// The host's three callbacks; an empty function stands for an address of 0.
struct HostCallbacks {
  // Receives the German text, returns the text the host's variable addresses afterwards.
  std::function<std::string(const std::string&)> Translate;
  // Context value first, then the text (nullptr for an empty text).
  std::function<void(uint32_t, const char*)> Message;
  std::function<void(uint8_t, uint16_t, uint16_t)> Progress;
  uint32_t MessageContext = 0;
};

class Library {
 public:
  // Load: empty lists, the stale diagnostic file deleted, block groups and stores created.
  Library();
  // Unload: the memory release runs first.
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The host's translation of a German text, or the text itself without a callback.
  std::string Translate(const std::string& german) const;
  void ReportProgress(uint8_t mode, uint16_t total, uint16_t position) const;
  // Shows a text through the message callback; an empty text goes out as address 0.
  void ShowMessage(const std::string& text) const;
  // Shows the translation of one of the library's messages (job/messages.h), followed by a
  // blank and `value` when that is not empty.
  void Tell(const char* german, const std::string& value = std::string()) const;
  // Tells a 16-bit limit of the job once per job, with the first knitting row it concerns.
  void TellLimitOnce(uint8_t limit, const char* german, uint32_t row);
  // A failed file operation: the translated `german` head, the path and the system's reason.
  void TellFileFailure(const char* german, const DiskErrorRecord& failure) const;

  // Empties the stores and returns all memory blocks; the job state stays.
  void ReleaseMemory();

  // A store could not grow: told once per job, and the job end writes no machine file.
  void NoteMemoryRefused();

  JobState job;
  BlockGroups groups{&job.Records.BlockCount};
  ObjectSet stores{&groups};
  HostCallbacks host;
  std::string CommentResult;    // last text of P_DllGetKommentar
  std::string CollisionReport;  // last report of P_DllCrashTesten
};

}  // namespace corvalin

#endif  // CORVALIN_JOB_LIBRARY_H_
