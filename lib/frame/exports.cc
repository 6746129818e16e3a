// The export shell: turns the host's blocks into calls on plain values and back. Nothing below
// this file sees a block, and no exception leaves it.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "corvalin.h"
#include "frame/blocks.h"
#include "frame/library.h"
#include "frame/lifecycle.h"
#include "sim/carriers.h"
#include "sim/collision.h"
#include "sim/queries.h"
#include "sim/row_intake.h"
#include "sim/selection.h"
#include "store/coding.h"

// HostMemory turns 32-bit host addresses into pointers and back, and AddressOf narrows a pointer
// to 32 bits. On a wider target that would drop bits, so such a build is refused here.
static_assert(sizeof(void*) == 4, "block addresses are 32-bit: build the exports for 32-bit targets");

namespace corvalin {
namespace {

// The host's memory is our own: a 32-bit address is a pointer.
class HostMemory final : public AddressSpace {
 public:
  // Reads a NUL-terminated text starting at the address. Address 0 yields an empty string instead
  // of being dereferenced.
  std::string Text(uint32_t address) const override {
    return address == 0 ? std::string() : std::string(Pointer<char>(address));
  }
  // Copies exactly `size` bytes from the address. Address 0 yields an empty vector whatever `size`
  // is.
  std::vector<uint8_t> Bytes(uint32_t address, size_t size) const override {
    if (address == 0) return {};
    const uint8_t* p = Pointer<uint8_t>(address);
    return std::vector<uint8_t>(p, p + size);
  }
  // Reads four bytes in the byte order DecodeFixed32 defines; address 0 reads as 0.
  uint32_t Word(uint32_t address) const override {
    return address == 0 ? 0 : DecodeFixed32(Pointer<uint8_t>(address));
  }
  uint32_t AddressOf(const void* pointer) const override {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
  }

  template <typename T>
  static const T* Pointer(uint32_t address) {
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(address));
  }
};

// A stateless reader that every decoder and encoder below gets, so that they never touch host
// pointers themselves.
const HostMemory kMemory;
Library* g_library = nullptr;

// Creates the instance on first use, whether that is at load or at the first export. After
// LibraryUnload has reset the pointer, a later call gets a fresh instance.
Library& Lib() {
  if (g_library == nullptr) g_library = new Library();
  return *g_library;
}

// Turns a host-supplied 32-bit address into a function pointer of type F, the same way Pointer
// does for data.
template <typename F>
F FunctionAt(uint32_t address) {
  return reinterpret_cast<F>(static_cast<uintptr_t>(address));
}

// Wraps each nonzero callback address in a std::function. An address of 0 leaves that function
// empty, and the Library members test for an empty function before calling.
HostCallbacks CallbacksOf(const InitSettings& s) {
  HostCallbacks callbacks;
  callbacks.MessageContext = s.MessageContext;
  if (s.TranslateCallback != 0) {
    auto translate = FunctionAt<T_TranslateCallback>(s.TranslateCallback);
    callbacks.Translate = [translate](const std::string& german) {
      // The callback gets the address of a char* into a writable local copy and may redirect that
      // pointer. The text is copied out after the call, and a null pointer becomes an empty
      // string.
      std::string own = german;
      char* text = own.data();
      translate(&text);
      return std::string(text != nullptr ? text : "");
    };
  }
  if (s.MessageCallback != 0) {
    auto message = FunctionAt<T_MessageCallback>(s.MessageCallback);
    callbacks.Message = [message](uint32_t context, const char* text) { message(context, text); };
  }
  if (s.ProgressCallback != 0) {
    auto progress = FunctionAt<T_ProgressCallback>(s.ProgressCallback);
    callbacks.Progress = [progress](uint8_t mode, uint16_t total, uint16_t position) {
      progress(mode, total, position);
    };
  }
  return callbacks;
}

// Runs an export body; a failure inside (out of memory) ends the call, never the host.
template <typename F>
void Guarded(F&& body) {
  // catch (...) swallows every exception, out-of-memory included, and the export simply returns.
  // If the body throws before WriteBack, nothing written into copy.bytes reaches the host's block.
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

void LibraryLoad() { Guarded([] { Lib(); }); }

// Deleting runs the Library destructor. Resetting the pointer lets Lib() build a new instance if
// an export arrives later.
void LibraryUnload() {
  Guarded([] {
    delete g_library;
    g_library = nullptr;
  });
}

}  // namespace corvalin

using namespace corvalin;

extern "C" {

void CORVALIN_CALL P_DllVersNummer(uint16_t* version) {
  // Writes the version in EncodeFixed16's byte layout rather than as a native uint16_t store. A
  // null pointer is skipped.
  if (version != nullptr) EncodeFixed16(reinterpret_cast<uint8_t*>(version), kVersion);
}

void CORVALIN_CALL P_DllInit(T_InitBlock* block) {
  Guarded([&] {
    // Each export copies the host's block into `copy`, decodes fields by offset from those bytes,
    // and only WriteBack puts bytes into the host's block.
    BlockCopy<sizeof(T_InitBlock)> copy(block);
    InitSettings settings = DecodeInit(copy.bytes, kMemory);
    // The callbacks are built from the same decoded settings, so the addresses and context value
    // come from this init block.
    DllInit(Lib(), settings, CallbacksOf(settings));
  });
}

void CORVALIN_CALL P_DllAddNZeile(T_NZeileBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_NZeileBlock)> copy(block);
    AddNZeile(Lib(), DecodeNZeile(copy.bytes, kMemory));
  });
}

// Ends the needle-section list without any work on the library.
void CORVALIN_CALL P_DllNListeEnde(void) {}

void CORVALIN_CALL P_DllAddNeueZeile(T_NeueZeileBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_NeueZeileBlock)> copy(block);
    AddNeueZeile(Lib(), DecodeNeueZeile(copy.bytes, kMemory));
  });
}

void CORVALIN_CALL P_DllBeginnWs(T_BeginnWsBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_BeginnWsBlock)> copy(block);
    BeginnWs(Lib(), DecodeBeginnWs(copy.bytes, kMemory));
  });
}

void CORVALIN_CALL P_DllEndeWs(T_EndeWsBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_EndeWsBlock)> copy(block);
    // The block is copied but none of its fields are read.
    EndeWs(Lib());
  });
}

void CORVALIN_CALL P_DllAddSelektion(T_SelektionBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_SelektionBlock)> copy(block);
    Library& lib = Lib();
    // The decoder gets the needle count the library holds at this call, which sizes what it reads.
    AddSelektion(lib, DecodeSelektion(copy.bytes, kMemory, lib.job.NeedleCount));
  });
}

void CORVALIN_CALL P_DllAddFsDynamisch(T_FsDynamischBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_FsDynamischBlock)> copy(block);
    Library& lib = Lib();
    AddFsDynamisch(lib, DecodeFsDynamisch(copy.bytes, kMemory, lib.job.NeedleCount));
  });
}

void CORVALIN_CALL P_DllAddFf(T_FfBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_FfBlock)> copy(block);
    CarrierStroke stroke = DecodeFf(copy.bytes);
    // AddFf may change the stroke through the pointer. The stroke is re-encoded into the copy so
    // that the host sees the adjusted values.
    AddFf(Lib(), &stroke);
    EncodeFf(stroke, copy.bytes);
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllFfEndPosChg(T_FfEndPosChgBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_FfEndPosChgBlock)> copy(block);
    FfEndPosChg(Lib(), DecodeFfEndPosChg(copy.bytes));
  });
}

void CORVALIN_CALL P_DllFfEinAus(T_FfEinAusBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_FfEinAusBlock)> copy(block);
    FfEinAus(Lib(), DecodeFixed8(copy.bytes + offsetof(T_FfEinAusBlock, show)));
  });
}

void CORVALIN_CALL P_DllZeileFertig(void) {
  Guarded([] { ZeileFertig(Lib()); });
}

void CORVALIN_CALL P_DllInfoEnde(T_InfoEndeBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_InfoEndeBlock)> copy(block);
    const uint16_t reduce = DecodeFixed16(copy.bytes + offsetof(T_InfoEndeBlock, NeedleDevReduce));
    // The outputs are written only inside the callback: done = 1, then the two counts, then
    // WriteBack. If DllInfoEnde never calls it, the host's block stays as it was sent.
    DllInfoEnde(Lib(), reduce, [&](const InfoEndeResult& result) {
      EncodeFixed8(copy.bytes + offsetof(T_InfoEndeBlock, done), 1);
      EncodeFixed16(copy.bytes + offsetof(T_InfoEndeBlock, DirectionChangeCount),
                    result.DirectionChangeCount);
      EncodeFixed16(copy.bytes + offsetof(T_InfoEndeBlock, BlockCount), result.BlockCount);
      copy.WriteBack(block);
    });
  });
}

void CORVALIN_CALL P_DllShowJacquard(T_ShowJacquardBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_ShowJacquardBlock)> copy(block);
    ShowJacquard(Lib(), DecodeFixed8(copy.bytes + offsetof(T_ShowJacquardBlock, show)),
                 DecodeFixed8(copy.bytes + offsetof(T_ShowJacquardBlock, view)));
  });
}

void CORVALIN_CALL P_DllMschnBild(T_MschnBildBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_MschnBildBlock)> copy(block);
    MschnBild(Lib(), DecodeSigned32(copy.bytes + offsetof(T_MschnBildBlock, column)),
              DecodeSigned32(copy.bytes + offsetof(T_MschnBildBlock, row)));
    // Nothing is encoded into the copy here, so the block goes back with the bytes the host sent.
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllCrashTesten(T_CrashTestenBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_CrashTestenBlock)> copy(block);
    const std::string& report = CrashTesten(Lib(), DecodeCrashTesten(copy.bytes));
    // The host gets the address of the text held by the string CrashTesten returns by reference.
    // That address stays readable only until that string is changed or destroyed.
    EncodeFixed32(copy.bytes + offsetof(T_CrashTestenBlock, report), kMemory.AddressOf(report.c_str()));
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllGetSimHoehe(T_GetSimHoeheBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimHoeheBlock)> copy(block);
    EncodeGetSimHoehe(GetSimHoehe(Lib()), copy.bytes);
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllGetSimInfo(T_GetSimInfoBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimInfoBlock)> copy(block);
    const SimInfoRequest request = DecodeGetSimInfo(copy.bytes);
    SimInfoResult result;
    // The result starts from the request and the host's attribute and flag, so whatever GetSimInfo
    // leaves alone returns unchanged.
    result.DisplayRow = request.DisplayRow;
    result.Attribute = DecodeFixed8(copy.bytes + offsetof(T_GetSimInfoBlock, attribute));
    result.Flag = DecodeFixed8(copy.bytes + offsetof(T_GetSimInfoBlock, flag));
    GetSimInfo(Lib(), request, &result);
    EncodeGetSimInfo(result, kMemory, copy.bytes);
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllGetSimFfInfo(T_GetSimFfInfoBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimFfInfoBlock)> copy(block);
    // The label starts as the host sent it; GetSimFfInfo may replace the rail and letter, and both
    // are written back.
    CarrierLabel label{DecodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, rail)),
                       static_cast<char>(DecodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, letter)))};
    GetSimFfInfo(Lib(), DecodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, slot)), &label);
    EncodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, rail), label.Rail);
    EncodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, letter), static_cast<uint8_t>(label.Letter));
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllGetSimExtras(T_GetSimExtrasBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimExtrasBlock)> copy(block);
    // Outputs that the query leaves alone (the two characters after a length of 0) go back as
    // the host sent them.
    using B = T_GetSimExtrasBlock;
    SimExtrasResult result;
    result.Connector = static_cast<char>(DecodeFixed8(copy.bytes + offsetof(B, connector)));
    result.FrontRacking = static_cast<int8_t>(DecodeFixed8(copy.bytes + offsetof(B, frontRacking)));
    result.BackRacking = static_cast<int8_t>(DecodeFixed8(copy.bytes + offsetof(B, backRacking)));
    // The three short-text bytes are preloaded one by one from consecutive offsets.
    for (int k = 0; k < 3; ++k) result.ShortText[k] = DecodeFixed8(copy.bytes + offsetof(B, shortText) + k);
    GetSimExtras(Lib(), DecodeGetSimExtras(copy.bytes), &result);
    EncodeGetSimExtras(result, copy.bytes);
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllSetFfBar(T_SetFfBarBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_SetFfBarBlock)> copy(block);
    // Only the row is read; the copy is written back without any field changed here.
    SetFfBar(Lib(), DecodeFixed16(copy.bytes + offsetof(T_SetFfBarBlock, row)));
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllGetSimSym(T_GetSimSymBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetSimSymBlock)> copy(block);
    // Hands out the address of the symbol table that SimSymbolTable returns; the host reads the
    // table through it.
    EncodeFixed32(copy.bytes + offsetof(T_GetSimSymBlock, table), kMemory.AddressOf(SimSymbolTable()));
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllGetKommentar(T_GetKommentarBlock* block) {
  Guarded([&] {
    BlockCopy<sizeof(T_GetKommentarBlock)> copy(block);
    const std::string& text =
        DllGetKommentar(Lib(), DecodeFixed16(copy.bytes + offsetof(T_GetKommentarBlock, line)));
    // Hands out the address of the comment text, which stays readable while the returned string is
    // unchanged.
    EncodeFixed32(copy.bytes + offsetof(T_GetKommentarBlock, text), kMemory.AddressOf(text.c_str()));
    copy.WriteBack(block);
  });
}

void CORVALIN_CALL P_DllSpeicherFrei(void) {
  Guarded([] { DllSpeicherFrei(Lib()); });
}

}  // extern "C"

#if defined(_WIN32)
// Process attach and detach; declared here so that only the platform layer sees <windows.h>.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  // Reasons 1 and 0 are process attach and detach; thread attach and detach pass through.
  // Returning 1 lets the load proceed.
  if (reason == 1) LibraryLoad();    // DLL_PROCESS_ATTACH
  if (reason == 0) LibraryUnload();  // DLL_PROCESS_DETACH
  return 1;
}
#else
// On non-Windows targets the loader runs these at shared-object load and unload, in place of
// DllMain.
__attribute__((constructor)) static void OnLoad() { LibraryLoad(); }
__attribute__((destructor)) static void OnUnload() { LibraryUnload(); }
#endif
