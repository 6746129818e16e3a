/*
 * Carries each host call across the block boundary. A method copies its fixed-size parameter block
 * out of the AddressSpace with BlockCopy, decodes it through shell/blocks.h and calls Procedures.
 * For blocks with outputs, it encodes the results into the copy and writes the copy back in one
 * piece. Most bodies run inside Guarded, so a thrown failure ends only that call and raises the
 * swallowed-failure count. HostFunctionCallbacks turns the host's callback addresses from the Init
 * block into functions for Procedures.
 */
#include "shell/block_shell.h"

#include <atomic>
#include <string>

#include "corvalin.h"

namespace corvalin {
namespace {

// Only a counter, so relaxed order is enough: no other data is published with it.
std::atomic<uint32_t> g_swallowed{0};

// The address space hands out object pointers; a callback is called through a function pointer.
template <typename Function>
Function AsFunction(const void* address) {
  return reinterpret_cast<Function>(const_cast<void*>(address));
}

}  // namespace

// It runs inside Guarded's catch handler, and Guarded is noexcept, so it must not throw.
void CountSwallowedFailure() noexcept { g_swallowed.fetch_add(1, std::memory_order_relaxed); }

uint32_t SwallowedFailures() { return g_swallowed.load(std::memory_order_relaxed); }

void BlockShell::VersNummer(uint32_t variable) {
  Guarded([&] {
    // Address 0 means the host passed no variable, so nothing is encoded or written.
    if (variable == 0) return;
    uint8_t bytes[2];
    EncodeVersNummer(Procedures::VersNummer(), bytes);
    memory_.Write(variable, bytes, sizeof bytes);
  });
}

void BlockShell::Init(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_InitBlock)> copy(memory_, block);
    const InitSettings settings = DecodeInit(copy.bytes, memory_);
    // Without a callback maker the job starts with empty callbacks.
    procedures_.Init(settings, callbacks_ ? callbacks_(settings) : HostCallbacks{});
  });
}

void BlockShell::AddNZeile(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_NZeileBlock)> copy(memory_, block);
    procedures_.AddNZeile(DecodeNZeile(copy.bytes, memory_));
  });
}

void BlockShell::NListeEnde() { procedures_.NListeEnde(); }

void BlockShell::AddNeueZeile(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_NeueZeileBlock)> copy(memory_, block);
    procedures_.AddNeueZeile(DecodeNeueZeile(copy.bytes, memory_));
  });
}

void BlockShell::BeginnWs(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_BeginnWsBlock)> copy(memory_, block);
    procedures_.BeginnWs(DecodeBeginnWs(copy.bytes, memory_));
  });
}

void BlockShell::EndeWs(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_EndeWsBlock)> copy(memory_, block);
    procedures_.EndeWs();
  });
}

void BlockShell::AddSelektion(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_SelektionBlock)> copy(memory_, block);
    // The decoder reads as many code bytes per bed as Procedures reports needles.
    procedures_.AddSelektion(DecodeSelektion(copy.bytes, memory_, procedures_.NeedleCount()));
  });
}

void BlockShell::AddFsDynamisch(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_FsDynamischBlock)> copy(memory_, block);
    procedures_.AddFsDynamisch(
        DecodeFsDynamisch(copy.bytes, memory_, procedures_.NeedleCount()));
  });
}

void BlockShell::AddFf(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_FfBlock)> copy(memory_, block);
    // The block is both input and output: the stroke returned by Procedures overwrites the same
    // fields, and the whole copy goes back.
    EncodeFf(procedures_.AddFf(DecodeFf(copy.bytes)), copy.bytes);
    copy.WriteBack(memory_);
  });
}

void BlockShell::FfEndPosChg(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_FfEndPosChgBlock)> copy(memory_, block);
    procedures_.FfEndPosChg(DecodeFfEndPosChg(copy.bytes));
  });
}

void BlockShell::FfEinAus(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_FfEinAusBlock)> copy(memory_, block);
    procedures_.FfEinAus(DecodeFfEinAus(copy.bytes));
  });
}

void BlockShell::ZeileFertig() {
  Guarded([&] { procedures_.ZeileFertig(); });
}

void BlockShell::InfoEnde(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_InfoEndeBlock)> copy(memory_, block);
    // The host gets its block back before the finishing steps start.
    procedures_.InfoEnde(DecodeInfoEnde(copy.bytes), [&](const InfoEndeResult& result) {
      EncodeInfoEnde(result, copy.bytes);
      copy.WriteBack(memory_);
    });
  });
}

void BlockShell::ShowJacquard(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_ShowJacquardBlock)> copy(memory_, block);
    const JacquardRequest request = DecodeShowJacquard(copy.bytes);
    procedures_.ShowJacquard(request.Show, request.View);
  });
}

void BlockShell::MschnBild(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_MschnBildBlock)> copy(memory_, block);
    const ColumnRowRequest request = DecodeMschnBild(copy.bytes);
    procedures_.MschnBild(request.Column, request.Row);
    copy.WriteBack(memory_);
  });
}

void BlockShell::CrashTesten(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_CrashTestenBlock)> copy(memory_, block);
    const std::string& report = procedures_.CrashTesten(DecodeCrashTesten(copy.bytes));
    // The host receives the report as the 32-bit address that AddressOf gives for its text.
    EncodeCrashTesten(memory_.AddressOf(report.c_str()), copy.bytes);
    copy.WriteBack(memory_);
  });
}

void BlockShell::GetSimHoehe(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimHoeheBlock)> copy(memory_, block);
    // The block holds only outputs, so nothing is decoded; the height figures go straight into the
    // copy.
    EncodeGetSimHoehe(procedures_.GetSimHoehe(), copy.bytes);
    copy.WriteBack(memory_);
  });
}

void BlockShell::GetSimInfo(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimInfoBlock)> copy(memory_, block);
    const SimInfoResult result =
        procedures_.GetSimInfo(DecodeGetSimInfo(copy.bytes), DecodeGetSimInfoOutputs(copy.bytes));
    EncodeGetSimInfo(result, memory_, copy.bytes);
    copy.WriteBack(memory_);
  });
}

void BlockShell::GetSimFfInfo(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimFfInfoBlock)> copy(memory_, block);
    const CarrierLabelQuery query = DecodeGetSimFfInfo(copy.bytes);
    // The carrier label from the block is the query, and the answer is written back over it.
    EncodeGetSimFfInfo(procedures_.GetSimFfInfo(query.Slot, query.Label), copy.bytes);
    copy.WriteBack(memory_);
  });
}

void BlockShell::GetSimExtras(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimExtrasBlock)> copy(memory_, block);
    // Outputs that the query leaves alone (the two characters after a length of 0) go back as
    // the host sent them.
    const SimExtrasResult result = procedures_.GetSimExtras(
        DecodeGetSimExtras(copy.bytes), DecodeGetSimExtrasOutputs(copy.bytes));
    EncodeGetSimExtras(result, copy.bytes);
    copy.WriteBack(memory_);
  });
}

void BlockShell::SetFfBar(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_SetFfBarBlock)> copy(memory_, block);
    procedures_.SetFfBar(DecodeSetFfBar(copy.bytes));
    copy.WriteBack(memory_);
  });
}

void BlockShell::GetSimSym(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimSymBlock)> copy(memory_, block);
    // GetSimSym is called without the instance, so no job state is read.
    EncodeGetSimSym(memory_.AddressOf(Procedures::GetSimSym()), copy.bytes);
    copy.WriteBack(memory_);
  });
}

void BlockShell::GetKommentar(uint32_t block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetKommentarBlock)> copy(memory_, block);
    const std::string& text = procedures_.GetKommentar(DecodeGetKommentar(copy.bytes));
    EncodeGetKommentar(memory_.AddressOf(text.c_str()), copy.bytes);
    copy.WriteBack(memory_);
  });
}

void BlockShell::SpeicherFrei() {
  Guarded([&] { procedures_.SpeicherFrei(); });
}

HostCallbacks HostFunctionCallbacks(const InitSettings& s, const void* (*function_at)(uint32_t address)) {
  HostCallbacks callbacks;
  callbacks.MessageContext = s.MessageContext;
  // function_at gives null for an empty address, and that callback then stays unset.
  if (auto translate = AsFunction<T_TranslateCallback>(function_at(s.TranslateCallback))) {
    callbacks.Translate = [translate](const std::string& german) {
      // The host gets a pointer to a private copy of the text and may replace it with its own. The
      // result is copied out before own is destroyed, and a null pointer gives an empty text.
      std::string own = german;
      char* text = own.data();
      translate(&text);
      return std::string(text != nullptr ? text : "");
    };
  }
  if (auto message = AsFunction<T_MessageCallback>(function_at(s.MessageCallback))) {
    callbacks.Message = [message](uint32_t context, const char* text) { message(context, text); };
  }
  if (auto progress = AsFunction<T_ProgressCallback>(function_at(s.ProgressCallback))) {
    callbacks.Progress = [progress](uint8_t mode, uint16_t total, uint16_t position) {
      progress(mode, total, position);
    };
  }
  return callbacks;
}

}  // namespace corvalin
