// A library with the simulation on and no machine parameter set, and helpers that feed it rows
// through the core operations as the export shell would.
#ifndef CORVALIN_TESTS_UNIT_SIM_FIXTURE_H_
#define CORVALIN_TESTS_UNIT_SIM_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/blocks.h"
#include "job/library.h"
#include "shell/lifecycle.h"
#include "sim/records.h"
#include "sim/row_intake.h"
#include "sim/selection.h"

namespace corvalin {

class SimTest : public ::testing::Test {
 protected:
  // A job of `needles` columns; `adjust` may change the settings before the job starts.
  template <typename Adjust>
  void Start(uint16_t needles, Adjust&& adjust) {
    InitSettings s;
    s.NeedleCount = needles;
    s.SimulationOn = 1;
    s.CombPattern = "01";
    adjust(s);
    HostCallbacks callbacks;
    if (translate_) callbacks.Translate = [](const std::string& t) { return "<" + t + ">"; };
    callbacks.Message = [this](uint32_t, const char* text) {
      messages.push_back(text == nullptr ? std::string() : text);
    };
    DllInit(lib, s, callbacks);
  }
  void Start(uint16_t needles) {
    Start(needles, [](InitSettings&) {});
  }

  // A plain row: no comb, clamp or cutter request.
  static RowHeader Row(char direction) {
    RowHeader r;
    r.Direction = direction;
    r.CombRequest = 255;
    return r;
  }

  // Codes from a text: one character per column, '.' for no action; shorter texts are padded.
  std::vector<uint8_t> Codes(const std::string& text) const {
    std::vector<uint8_t> codes(lib.job.Settings.NeedleCount, 0);
    for (size_t i = 0; i < text.size() && i < codes.size(); ++i) {
      codes[i] = text[i] == '.' ? 0 : static_cast<uint8_t>(text[i]);
    }
    return codes;
  }
  std::vector<uint8_t> Blank() const {
    return std::vector<uint8_t>(lib.job.Settings.NeedleCount, 0);
  }

  // One knitting row: header, then the selection.
  void Knit(const RowHeader& row, std::vector<uint8_t> front, std::vector<uint8_t> back,
            uint16_t change = kNoRackingChange) {
    AddNeueZeile(lib, row);
    Selection sel;
    sel.Front = std::move(front);
    sel.Back = std::move(back);
    sel.RackingChangeNeedle = change;
    AddSelektion(lib, sel);
  }

  uint8_t Symbol(uint16_t row, int column) { return lib.stores.SymbolPlane.Get(row)[column]; }
  uint8_t Colour(uint16_t row, int column) { return lib.stores.ColourPlane.Get(row)[column]; }
  uint8_t Loop(uint16_t row, int column) { return lib.stores.LoopPlane.Get(row)[column]; }
  void SetLoop(uint16_t row, int column, uint8_t slot) {
    lib.stores.LoopPlane.Get(row)[column] = slot;
  }
  int16_t Density(uint16_t row, int column) {
    return DensityRowOf(lib.stores.DensityPlane, row).Get(column);
  }
  RowRecordView Record(uint16_t n) { return RowRecordView(lib.stores.Rows.Get(n)); }
  std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  Library lib;
  bool translate_ = false;
  std::vector<std::string> messages;  // as the message callback received them
};

}  // namespace corvalin

#endif  // CORVALIN_TESTS_UNIT_SIM_FIXTURE_H_
