// The 25 exports: thunks that hand the host's block addresses to the block shell over the
// process's own memory. Nothing here decodes a block.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvalin.h"
#include "shell/blocks.h"
#include "job/library.h"
#include "shell/block_shell.h"
#include "shell/procedures.h"
#include "store/coding.h"

// AddressSpace carries addresses as uint32_t. On a wider pointer, the casts in HostMemory and
// AddressOf would drop the upper half, so the build stops here instead.
static_assert(sizeof(void*) == 4, "block addresses are 32-bit: build the exports for 32-bit targets");

namespace corvalin {
namespace {

// The host's memory is our own: a 32-bit address is a pointer.
class HostMemory final : public AddressSpace {
 public:
  // The text runs up to the first NUL byte. Address 0 gives the empty text without a read.
  std::string Text(uint32_t address) const override {
    return address == 0 ? std::string() : std::string(Pointer<char>(address));
  }
  // Exactly `size` bytes are copied, starting at the address. Only address 0 is turned away.
  std::vector<uint8_t> Bytes(uint32_t address, size_t size) const override {
    if (address == 0) return {};
    const uint8_t* p = Pointer<uint8_t>(address);
    return std::vector<uint8_t>(p, p + size);
  }
  // The word is read through DecodeFixed32, the same decoder the blocks use, and not through a
  // uint32_t pointer.
  uint32_t Word(uint32_t address) const override {
    return address == 0 ? 0 : DecodeFixed32(Pointer<uint8_t>(address));
  }
  uint32_t AddressOf(const void* pointer) const override {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
  }
  // There is no check for address 0 here; BlockCopy::WriteBack returns before it calls this for
  // address 0.
  void Write(uint32_t address, const uint8_t* data, size_t size) override {
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), data, size);
  }

  template <typename T>
  static const T* Pointer(uint32_t address) {
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(address));
  }
};

// The callback addresses of the job start are functions of this process.
const void* FunctionAt(uint32_t address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

// BlockShell gets this function and applies it to the decoded init settings. The callback
// addresses from the init block then become function pointers through FunctionAt.
HostCallbacks CallbacksOf(const InitSettings& s) { return HostFunctionCallbacks(s, FunctionAt); }

// The one library of the process, from load to unload.
struct Instance {
  // Members are built in declaration order: procedures needs library, and shell needs procedures
  // and memory. Moving one up would hand a constructor an object that is not built yet. They are
  // destroyed in reverse order.
  HostMemory memory;
  Library library;
  Procedures procedures{library};
  BlockShell shell{procedures, memory, CallbacksOf};
};

Instance* g_instance = nullptr;

// The shell, made at load or at the first call; nullptr when even that failed.
BlockShell* Shell() noexcept {
  // new either yields the whole Instance or throws before the assignment, so g_instance is never
  // set to a half-built instance. After a failure, the next call tries again.
  Guarded([] {
    if (g_instance == nullptr) g_instance = new Instance();
  });
  // A null result makes each export below return without doing anything.
  return g_instance == nullptr ? nullptr : &g_instance->shell;
}

// Turns the host's typed block pointer into the 32-bit address that the shell then reads and
// writes through HostMemory.
uint32_t AddressOf(const void* block) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
}

}  // namespace

// The shell is built at load. If that fails, Shell() tries again at the first export call.
void LibraryLoad() { Guarded([] { Shell(); }); }

void LibraryUnload() {
  Guarded([] {
    // Clearing the pointer after the delete makes a call that comes after unload build a fresh
    // instance instead of using the freed one.
    delete g_instance;
    g_instance = nullptr;
  });
}

}  // namespace corvalin

using namespace corvalin;

extern "C" {

// This export passes the address of a 16-bit variable, not of a block with a size word.
void CORVALIN_CALL P_DllVersNummer(uint16_t* version) {
  if (BlockShell* s = Shell()) s->VersNummer(AddressOf(version));
}

void CORVALIN_CALL P_DllInit(T_InitBlock* block) {
  if (BlockShell* s = Shell()) s->Init(AddressOf(block));
}

void CORVALIN_CALL P_DllAddNZeile(T_NZeileBlock* block) {
  if (BlockShell* s = Shell()) s->AddNZeile(AddressOf(block));
}

// The exports without a block hand nothing over and just forward the call.
void CORVALIN_CALL P_DllNListeEnde(void) {
  if (BlockShell* s = Shell()) s->NListeEnde();
}

void CORVALIN_CALL P_DllAddNeueZeile(T_NeueZeileBlock* block) {
  if (BlockShell* s = Shell()) s->AddNeueZeile(AddressOf(block));
}

void CORVALIN_CALL P_DllBeginnWs(T_BeginnWsBlock* block) {
  if (BlockShell* s = Shell()) s->BeginnWs(AddressOf(block));
}

void CORVALIN_CALL P_DllEndeWs(T_EndeWsBlock* block) {
  if (BlockShell* s = Shell()) s->EndeWs(AddressOf(block));
}

void CORVALIN_CALL P_DllAddSelektion(T_SelektionBlock* block) {
  if (BlockShell* s = Shell()) s->AddSelektion(AddressOf(block));
}

void CORVALIN_CALL P_DllAddFsDynamisch(T_FsDynamischBlock* block) {
  if (BlockShell* s = Shell()) s->AddFsDynamisch(AddressOf(block));
}

void CORVALIN_CALL P_DllAddFf(T_FfBlock* block) {
  if (BlockShell* s = Shell()) s->AddFf(AddressOf(block));
}

void CORVALIN_CALL P_DllFfEndPosChg(T_FfEndPosChgBlock* block) {
  if (BlockShell* s = Shell()) s->FfEndPosChg(AddressOf(block));
}

void CORVALIN_CALL P_DllFfEinAus(T_FfEinAusBlock* block) {
  if (BlockShell* s = Shell()) s->FfEinAus(AddressOf(block));
}

void CORVALIN_CALL P_DllZeileFertig(void) {
  if (BlockShell* s = Shell()) s->ZeileFertig();
}

void CORVALIN_CALL P_DllInfoEnde(T_InfoEndeBlock* block) {
  if (BlockShell* s = Shell()) s->InfoEnde(AddressOf(block));
}

void CORVALIN_CALL P_DllShowJacquard(T_ShowJacquardBlock* block) {
  if (BlockShell* s = Shell()) s->ShowJacquard(AddressOf(block));
}

void CORVALIN_CALL P_DllMschnBild(T_MschnBildBlock* block) {
  if (BlockShell* s = Shell()) s->MschnBild(AddressOf(block));
}

void CORVALIN_CALL P_DllCrashTesten(T_CrashTestenBlock* block) {
  if (BlockShell* s = Shell()) s->CrashTesten(AddressOf(block));
}

void CORVALIN_CALL P_DllGetSimHoehe(T_GetSimHoeheBlock* block) {
  if (BlockShell* s = Shell()) s->GetSimHoehe(AddressOf(block));
}

void CORVALIN_CALL P_DllGetSimInfo(T_GetSimInfoBlock* block) {
  if (BlockShell* s = Shell()) s->GetSimInfo(AddressOf(block));
}

void CORVALIN_CALL P_DllGetSimFfInfo(T_GetSimFfInfoBlock* block) {
  if (BlockShell* s = Shell()) s->GetSimFfInfo(AddressOf(block));
}

void CORVALIN_CALL P_DllGetSimExtras(T_GetSimExtrasBlock* block) {
  if (BlockShell* s = Shell()) s->GetSimExtras(AddressOf(block));
}

void CORVALIN_CALL P_DllSetFfBar(T_SetFfBarBlock* block) {
  if (BlockShell* s = Shell()) s->SetFfBar(AddressOf(block));
}

void CORVALIN_CALL P_DllGetSimSym(T_GetSimSymBlock* block) {
  if (BlockShell* s = Shell()) s->GetSimSym(AddressOf(block));
}

void CORVALIN_CALL P_DllGetKommentar(T_GetKommentarBlock* block) {
  if (BlockShell* s = Shell()) s->GetKommentar(AddressOf(block));
}

void CORVALIN_CALL P_DllSpeicherFrei(void) {
  if (BlockShell* s = Shell()) s->SpeicherFrei();
}

}  // extern "C"

#if defined(_WIN32)
// Process attach and detach; declared here so that only the platform layer sees <windows.h>.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  // Other reasons, such as thread attach and detach, do nothing. Returning 1 lets the load go on.
  if (reason == 1) LibraryLoad();    // DLL_PROCESS_ATTACH
  if (reason == 0) LibraryUnload();  // DLL_PROCESS_DETACH
  return 1;
}
#else
// On other platforms, these attributes run the same load and unload steps when the shared object
// is loaded and unloaded.
__attribute__((constructor)) static void OnLoad() { LibraryLoad(); }
__attribute__((destructor)) static void OnUnload() { LibraryUnload(); }
#endif
