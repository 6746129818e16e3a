// The procedures on the host's parameter blocks: each method takes the 32-bit address of its
// block in an AddressSpace, decodes it (shell/blocks.h), calls Procedures and writes the
// outputs back. exports.cc runs it over the process's own memory; tests and fuzzers run it
// over an address space of their own, on any pointer width.
//
// No exception leaves a method: a failure inside (out of memory) ends the call, never the
// host, and is counted in SwallowedFailures().
#ifndef CORVALIN_SHELL_BLOCK_SHELL_H_
#define CORVALIN_SHELL_BLOCK_SHELL_H_

#include <cstdint>
#include <functional>

#include "shell/blocks.h"
#include "job/library.h"
#include "shell/procedures.h"

namespace corvalin {

// Failures swallowed by the shell since the process started; stays 0 in a sound run.
uint32_t SwallowedFailures();
void CountSwallowedFailure() noexcept;

// Runs a body of the shell; a failure inside ends the call and is counted.
template <typename F>
void Guarded(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    CountSwallowedFailure();
  }
}

// The host's callbacks of a job start, for a host whose callback addresses `function_at` turns
// into functions of this process (null: no callback).
HostCallbacks HostFunctionCallbacks(const InitSettings& settings, const void* (*function_at)(uint32_t address));

class BlockShell {
 public:
  // Makes the host's callbacks of a job start from the three addresses and the context of
  // its settings.
  using CallbackMaker = std::function<HostCallbacks(const InitSettings&)>;

  BlockShell(Procedures& procedures, AddressSpace& memory, CallbackMaker callbacks)
      : procedures_(procedures), memory_(memory), callbacks_(std::move(callbacks)) {}

  // `variable`: the address of the host's 16-bit variable (0: nothing is written).
  void VersNummer(uint32_t variable);
  void Init(uint32_t block);
  void AddNZeile(uint32_t block);
  void NListeEnde();
  void AddNeueZeile(uint32_t block);
  void BeginnWs(uint32_t block);
  void EndeWs(uint32_t block);
  void AddSelektion(uint32_t block);
  void AddFsDynamisch(uint32_t block);
  void AddFf(uint32_t block);
  void FfEndPosChg(uint32_t block);
  void FfEinAus(uint32_t block);
  void ZeileFertig();
  void InfoEnde(uint32_t block);
  void ShowJacquard(uint32_t block);
  void MschnBild(uint32_t block);
  void CrashTesten(uint32_t block);
  void GetSimHoehe(uint32_t block);
  void GetSimInfo(uint32_t block);
  void GetSimFfInfo(uint32_t block);
  void GetSimExtras(uint32_t block);
  void SetFfBar(uint32_t block);
  void GetSimSym(uint32_t block);
  void GetKommentar(uint32_t block);
  void SpeicherFrei();

 private:
  Procedures& procedures_;
  AddressSpace& memory_;
  CallbackMaker callbacks_;
};

}  // namespace corvalin

#endif  // CORVALIN_SHELL_BLOCK_SHELL_H_
