// The job flow: job start, the hand-over of finished rows to the model image, job end, memory
// release and the queries on the job as a whole.
#ifndef CORVALIN_SHELL_LIFECYCLE_H_
#define CORVALIN_SHELL_LIFECYCLE_H_

#include <cstdint>
#include <string>

#include "shell/blocks.h"
#include "job/library.h"

namespace corvalin {

constexpr uint16_t kVersion = 36;

// Starts a job with the host's settings; `callbacks` replace the previous job's.
void DllInit(Library& lib, const InitSettings& settings, HostCallbacks callbacks);

// Reads the counters for the host, then finishes the job: the last row into the model image,
// the finishing steps, the program end and the machine data files. `reply` runs with the
// counters before the finishing starts, so the host gets its block back at once.
template <typename Reply>
void DllInfoEnde(Library& lib, uint16_t needle_dev_reduce, Reply&& reply);
InfoEndeResult InfoEndeBegin(Library& lib, uint16_t needle_dev_reduce);
void InfoEndeFinish(Library& lib);

// A new knitting row: the previous one, now finished, goes into the model image, then the
// row intake takes the header.
void AddNeueZeile(Library& lib, const RowHeader& row);

// Empties the stores and returns all memory blocks; the job state stays.
void DllSpeicherFrei(Library& lib);

// Line `line` (1-based) of the comments, or of the shown jacquard view's labels; the empty text
// out of range. The result stays valid until the next call.
const std::string& DllGetKommentar(Library& lib, uint16_t line);

// The 1024-byte symbol table handed to the host.
const uint8_t* SimSymbolTable();

template <typename Reply>
void DllInfoEnde(Library& lib, uint16_t needle_dev_reduce, Reply&& reply) {
  reply(InfoEndeBegin(lib, needle_dev_reduce));
  InfoEndeFinish(lib);
}

}  // namespace corvalin

#endif  // CORVALIN_SHELL_LIFECYCLE_H_
