/*
 * Implements the job layer's library instance. Construction resets the job state and routes block
 * refusals to NoteMemoryRefused, and destruction empties the stores and returns the blocks. The
 * Tell family builds translated messages and sends them through the optional host callbacks.
 */
#include "job/library.h"

#include "job/messages.h"
#include "platform/platform.h"

namespace corvalin {

Library::Library() {
  ResetJobState(&job);
  job.Sim.JacquardViews[0].LastSimRow = 0;  // both views' counters start at 0 at load
  job.Sim.JacquardViews[0].Labels.clear();
  job.Sim.JacquardViews[1].Labels.clear();
  const std::string debug = platform::ExecutableFolder() + "Debug.Txt";
  if (platform::FileExists(debug)) platform::FileRemove(debug);
  // The handler captures `this`; Library cannot be copied or assigned, so the pointer stays tied
  // to this instance.
  groups.SetRefusalHandler([this] { NoteMemoryRefused(); });
}

Library::~Library() { ReleaseMemory(); }

void Library::ReleaseMemory() {
  // The stores are emptied first, while the block groups they were built on still hold their
  // blocks.
  stores.EmptyAll();
  groups.ReleaseBlocks();
}

std::string Library::Translate(const std::string& german) const {
  return host.Translate ? host.Translate(german) : german;
}

void Library::ReportProgress(uint8_t mode, uint16_t total, uint16_t position) const {
  if (host.Progress) host.Progress(mode, total, position);
}

void Library::ShowMessage(const std::string& text) const {
  if (host.Message) host.Message(host.MessageContext, text.empty() ? nullptr : text.c_str());
}

void Library::Tell(const char* german, const std::string& value) const {
  std::string text = Translate(german);
  // The value follows after one blank only when it is not empty, for example the translated text,
  // then " 12".
  if (!value.empty()) text += " " + value;
  ShowMessage(text);
}

void Library::TellLimitOnce(uint8_t limit, const char* german, uint32_t row) {
  // LimitsTold is a bit set; each limit bit is told at most once until a job reset clears the
  // records.
  if ((job.Records.LimitsTold & limit) != 0) return;
  job.Records.LimitsTold = static_cast<uint8_t>(job.Records.LimitsTold | limit);
  Tell(german, std::to_string(row));
}

void Library::TellFileFailure(const char* german, const DiskErrorRecord& failure) const {
  Tell(german, failure.Path + ": " + failure.Reason);
}

void Library::NoteMemoryRefused() {
  // Told once per job; later refusals only find the flag already set.
  if (job.Records.MemoryRefused) return;
  job.Records.MemoryRefused = 1;
  // Before the first row the data of row 1 is missing.
  Tell(messages::kNoMemory, std::to_string(job.Sim.RowCount > 0 ? job.Sim.RowCount : 1));
}

}  // namespace corvalin
