/*
 * Most methods forward to the free function of the same name on the held Library; the class keeps
 * no state of its own beyond that reference. Methods whose functions write through a pointer take
 * the host's block by value, let the function fill it and return the copy. Fields the function
 * leaves alone therefore come back as they were sent. InfoEnde runs the end in two halves, so the
 * optional reply sees the counters before the finishing steps start.
 */
#include "shell/procedures.h"

#include <utility>

#include "shell/lifecycle.h"
#include "sim/carriers.h"
#include "sim/collision.h"
#include "sim/queries.h"
#include "sim/row_intake.h"
#include "sim/selection.h"

namespace corvalin {

uint16_t Procedures::VersNummer() { return kVersion; }

void Procedures::Init(const InitSettings& settings, HostCallbacks callbacks) {
  DllInit(lib_, settings, std::move(callbacks));
}

void Procedures::AddNZeile(const NeedleSectionRequest& section) { corvalin::AddNZeile(lib_, section); }

void Procedures::AddNeueZeile(const RowHeader& row) { corvalin::AddNeueZeile(lib_, row); }

void Procedures::BeginnWs(const RepeatStart& repeat) { corvalin::BeginnWs(lib_, repeat); }

void Procedures::EndeWs() { corvalin::EndeWs(lib_); }

void Procedures::AddSelektion(const Selection& selection) {
  corvalin::AddSelektion(lib_, selection);
}

void Procedures::AddFsDynamisch(const DynamicDensityRow& densities) {
  corvalin::AddFsDynamisch(lib_, densities);
}

// The function fills the chosen slot and the entry index into this local copy, which is then
// returned.
CarrierStroke Procedures::AddFf(CarrierStroke stroke) {
  corvalin::AddFf(lib_, &stroke);
  return stroke;
}

void Procedures::FfEndPosChg(const EndPositionChange& change) { corvalin::FfEndPosChg(lib_, change); }

void Procedures::FfEinAus(uint8_t show) { corvalin::FfEinAus(lib_, show); }

void Procedures::ZeileFertig() { corvalin::ZeileFertig(lib_); }

InfoEndeResult Procedures::InfoEnde(uint16_t needle_dev_reduce,
                                    const std::function<void(const InfoEndeResult&)>& reply) {
  const InfoEndeResult result = InfoEndeBegin(lib_, needle_dev_reduce);
  // An empty std::function is skipped, so callers may leave out the reply.
  if (reply) reply(result);
  InfoEndeFinish(lib_);
  return result;
}

void Procedures::ShowJacquard(uint8_t show, uint8_t view) {
  corvalin::ShowJacquard(lib_, show, view);
}

void Procedures::MschnBild(int32_t column, int32_t row) { corvalin::MschnBild(lib_, column, row); }

const std::string& Procedures::CrashTesten(const CollisionRequest& request) {
  return corvalin::CrashTesten(lib_, request);
}

SimHeight Procedures::GetSimHoehe() { return corvalin::GetSimHoehe(lib_); }

SimInfoResult Procedures::GetSimInfo(const SimInfoRequest& request, SimInfoResult sent) {
  // DisplayRow is copied from the request before the query runs, so it comes back in the result
  // even when the query sets nothing else.
  sent.DisplayRow = request.DisplayRow;
  corvalin::GetSimInfo(lib_, request, &sent);
  return sent;
}

CarrierLabel Procedures::GetSimFfInfo(uint8_t slot, CarrierLabel sent) {
  corvalin::GetSimFfInfo(lib_, slot, &sent);
  return sent;
}

SimExtrasResult Procedures::GetSimExtras(const SimExtrasRequest& request, SimExtrasResult sent) {
  corvalin::GetSimExtras(lib_, request, &sent);
  return sent;
}

void Procedures::SetFfBar(uint16_t row) { corvalin::SetFfBar(lib_, row); }

const uint8_t* Procedures::GetSimSym() { return SimSymbolTable(); }

const std::string& Procedures::GetKommentar(uint16_t line) { return DllGetKommentar(lib_, line); }

void Procedures::SpeicherFrei() { DllSpeicherFrei(lib_); }

}  // namespace corvalin
