// The 25 procedures of the library on decoded values, over one Library. The export shell
// decodes the host's blocks and calls these; a host linked with the core may call them
// directly. Each method carries the name of its export without the "P_Dll" prefix, and its
// request and result types are the decoded blocks of shell/blocks.h.
//
// Call order, limits and the meaning of every value are those of the exports
// (docs/host-guide.md). Addresses that the exports hand out become pointers and references
// here, valid as long as the export's address would be.
#ifndef CORVALIN_SHELL_PROCEDURES_H_
#define CORVALIN_SHELL_PROCEDURES_H_

#include <cstdint>
#include <functional>
#include <string>

#include "shell/blocks.h"
#include "job/library.h"

namespace corvalin {

class Procedures {
 public:
  // The library's version number, as P_DllVersNummer returns it.
  static uint16_t VersNummer();

  explicit Procedures(Library& library) : lib_(library) {}

  // Starts a job; `callbacks` (empty functions for none) replace those of the previous job.
  void Init(const InitSettings& settings, HostCallbacks callbacks);
  void AddNZeile(const NeedleSectionRequest& section);
  void NListeEnde() {}
  void AddNeueZeile(const RowHeader& row);
  void BeginnWs(const RepeatStart& repeat);
  void EndeWs();
  // `selection` holds NeedleCount codes per bed, or none for a bed without codes.
  void AddSelektion(const Selection& selection);
  void AddFsDynamisch(const DynamicDensityRow& densities);
  // Returns the stroke with the chosen slot and the entry index.
  CarrierStroke AddFf(CarrierStroke stroke);
  void FfEndPosChg(const EndPositionChange& change);
  void FfEinAus(uint8_t show);
  void ZeileFertig();
  // Finishes the job. `reply` runs with the counters before the finishing steps start, as the
  // export hands its block back then; the counters are also returned.
  InfoEndeResult InfoEnde(uint16_t needle_dev_reduce,
                          const std::function<void(const InfoEndeResult&)>& reply = {});
  void ShowJacquard(uint8_t show, uint8_t view);
  void MschnBild(int32_t column, int32_t row);
  // Valid until the next call.
  const std::string& CrashTesten(const CollisionRequest& request);
  SimHeight GetSimHoehe();
  // `sent` holds the outputs as the host sent them; the query returns them where it sets none.
  SimInfoResult GetSimInfo(const SimInfoRequest& request, SimInfoResult sent = {});
  CarrierLabel GetSimFfInfo(uint8_t slot, CarrierLabel sent = {});
  SimExtrasResult GetSimExtras(const SimExtrasRequest& request, SimExtrasResult sent = {});
  void SetFfBar(uint16_t row);
  // The 1024-byte symbol table; constant data of the library.
  static const uint8_t* GetSimSym();
  // Valid until the next call.
  const std::string& GetKommentar(uint16_t line);
  void SpeicherFrei();

  // The current job's needle count: the length of the code and density arrays of a row.
  uint16_t NeedleCount() const { return lib_.job.Settings.NeedleCount; }
  const Library& library() const { return lib_; }

 private:
  Library& lib_;
};

}  // namespace corvalin

#endif  // CORVALIN_SHELL_PROCEDURES_H_
