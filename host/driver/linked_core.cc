// The core linked into a 64-bit host: the library's block shell over an address space that
// resolves the host's block address fields through the host's own table (block_address.h).
#include "driver/linked_core.h"

#include <cstring>
#include <string>
#include <vector>

#include "driver/block_address.h"
#include "job/library.h"
#include "shell/block_shell.h"
#include "shell/procedures.h"
#include "store/coding.h"

namespace host {
namespace {

// Serves the block shell's 32-bit addresses from the host's address table. An address the table
// does not know reads as empty text, no bytes or a zero word, and a write to it is dropped.
class TableMemory final : public corvalin::AddressSpace {
 public:
  std::string Text(uint32_t address) const override {
    // Read up to the terminating zero of the host's string.
    const char* text = Pointer<char>(address);
    return text != nullptr ? std::string(text) : std::string();
  }
  std::vector<uint8_t> Bytes(uint32_t address, size_t size) const override {
    const uint8_t* bytes = Pointer<uint8_t>(address);
    // Copies `size` bytes from the start of the block the table resolves.
    return bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
  }
  uint32_t Word(uint32_t address) const override {
    const uint8_t* bytes = Pointer<uint8_t>(address);
    // The four bytes at the address, decoded by the core's own 32-bit decoding.
    return bytes != nullptr ? corvalin::DecodeFixed32(bytes) : 0;
  }
  // Maps a host pointer back to the address the table gave it, so results the shell hands out
  // point into host memory.
  uint32_t AddressOf(const void* pointer) const override { return Address(pointer); }
  void Write(uint32_t address, const uint8_t* data, size_t size) override {
    // Only the host's own blocks are written back, and the host made them writable.
    if (void* to = const_cast<void*>(PointerAt(address))) std::memcpy(to, data, size);
  }
};

corvalin::HostCallbacks CallbacksOf(const corvalin::InitSettings& settings) {
  // The callbacks resolve the host function addresses in `settings` through the same table as the
  // memory.
  return corvalin::HostFunctionCallbacks(settings, PointerAt);
}

// One library object for the process, as the loaded library has.
struct Instance {
  TableMemory memory;
  corvalin::Library library;
  // Members are built in declaration order: procedures takes the library, and the shell takes
  // procedures and memory, so this order must stay.
  corvalin::Procedures procedures{library};
  corvalin::BlockShell shell{procedures, memory, CallbacksOf};
};

corvalin::BlockShell& Core() {
  // Never deleted, so no destructor runs at process exit while the host may still call in; C++
  // builds a function-local static only once, even when threads race to it.
  static Instance* instance = new Instance();  // lives as long as the process, as a loaded library does
  return instance->shell;
}

// Each entry point turns its pointer into a table address and forwards it to the shell's procedure
// of the same name; procedures without a block forward no argument.
void CORVALIN_CALL VersNummer(uint16_t* version) { Core().VersNummer(Address(version)); }
void CORVALIN_CALL Init(T_InitBlock* block) { Core().Init(Address(block)); }
void CORVALIN_CALL AddNZeile(T_NZeileBlock* block) { Core().AddNZeile(Address(block)); }
void CORVALIN_CALL NListeEnde() { Core().NListeEnde(); }
void CORVALIN_CALL AddNeueZeile(T_NeueZeileBlock* block) { Core().AddNeueZeile(Address(block)); }
void CORVALIN_CALL BeginnWs(T_BeginnWsBlock* block) { Core().BeginnWs(Address(block)); }
void CORVALIN_CALL EndeWs(T_EndeWsBlock* block) { Core().EndeWs(Address(block)); }
void CORVALIN_CALL AddSelektion(T_SelektionBlock* block) { Core().AddSelektion(Address(block)); }
void CORVALIN_CALL AddFsDynamisch(T_FsDynamischBlock* block) { Core().AddFsDynamisch(Address(block)); }
void CORVALIN_CALL AddFf(T_FfBlock* block) { Core().AddFf(Address(block)); }
void CORVALIN_CALL FfEndPosChg(T_FfEndPosChgBlock* block) { Core().FfEndPosChg(Address(block)); }
void CORVALIN_CALL FfEinAus(T_FfEinAusBlock* block) { Core().FfEinAus(Address(block)); }
void CORVALIN_CALL ZeileFertig() { Core().ZeileFertig(); }
void CORVALIN_CALL InfoEnde(T_InfoEndeBlock* block) { Core().InfoEnde(Address(block)); }
void CORVALIN_CALL ShowJacquard(T_ShowJacquardBlock* block) { Core().ShowJacquard(Address(block)); }
void CORVALIN_CALL MschnBild(T_MschnBildBlock* block) { Core().MschnBild(Address(block)); }
void CORVALIN_CALL CrashTesten(T_CrashTestenBlock* block) { Core().CrashTesten(Address(block)); }
void CORVALIN_CALL GetSimHoehe(T_GetSimHoeheBlock* block) { Core().GetSimHoehe(Address(block)); }
void CORVALIN_CALL GetSimInfo(T_GetSimInfoBlock* block) { Core().GetSimInfo(Address(block)); }
void CORVALIN_CALL GetSimFfInfo(T_GetSimFfInfoBlock* block) { Core().GetSimFfInfo(Address(block)); }
void CORVALIN_CALL GetSimExtras(T_GetSimExtrasBlock* block) { Core().GetSimExtras(Address(block)); }
void CORVALIN_CALL SetFfBar(T_SetFfBarBlock* block) { Core().SetFfBar(Address(block)); }
void CORVALIN_CALL GetSimSym(T_GetSimSymBlock* block) { Core().GetSimSym(Address(block)); }
void CORVALIN_CALL GetKommentar(T_GetKommentarBlock* block) { Core().GetKommentar(Address(block)); }
void CORVALIN_CALL SpeicherFrei() { Core().SpeicherFrei(); }

// Matches each entry point to its Exports field by hand, so a procedure added to the export list
// also needs a field assignment here.
Exports MakeExports() {
  Exports e;
  e.P_DllVersNummer = &VersNummer;
  e.P_DllInit = &Init;
  e.P_DllAddNZeile = &AddNZeile;
  e.P_DllNListeEnde = &NListeEnde;
  e.P_DllAddNeueZeile = &AddNeueZeile;
  e.P_DllBeginnWs = &BeginnWs;
  e.P_DllEndeWs = &EndeWs;
  e.P_DllAddSelektion = &AddSelektion;
  e.P_DllAddFsDynamisch = &AddFsDynamisch;
  e.P_DllAddFf = &AddFf;
  e.P_DllFfEndPosChg = &FfEndPosChg;
  e.P_DllFfEinAus = &FfEinAus;
  e.P_DllZeileFertig = &ZeileFertig;
  e.P_DllInfoEnde = &InfoEnde;
  e.P_DllShowJacquard = &ShowJacquard;
  e.P_DllMschnBild = &MschnBild;
  e.P_DllCrashTesten = &CrashTesten;
  e.P_DllGetSimHoehe = &GetSimHoehe;
  e.P_DllGetSimInfo = &GetSimInfo;
  e.P_DllGetSimFfInfo = &GetSimFfInfo;
  e.P_DllGetSimExtras = &GetSimExtras;
  e.P_DllSetFfBar = &SetFfBar;
  e.P_DllGetSimSym = &GetSimSym;
  e.P_DllGetKommentar = &GetKommentar;
  e.P_DllSpeicherFrei = &SpeicherFrei;
  return e;
}

}  // namespace

const Exports* LinkedCore() {
  // Built on the first call; every caller gets the same pointer, which stays valid for the life of
  // the process.
  static const Exports exports = MakeExports();
  return &exports;
}

}  // namespace host
