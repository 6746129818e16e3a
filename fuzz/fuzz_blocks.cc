// The block decoders and encoders over a fake host address space, called as the export shell
// calls them: a copy of the host's block of the library's own length, the decoded call, the
// encoded answer written back. The input chooses the calls and their order, every block's bytes
// and declared size (short, exact and oversized: the host block is exactly as long as it says,
// so a copy that reads or writes past it is caught), the host memory that texts and code arrays
// come from, and whether the host has callbacks. The host then reads what the library handed
// back: rows of NeedleCount values, the comment and the collision report.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "corvalin.h"
#include "frame/blocks.h"
#include "frame/library.h"
#include "frame/lifecycle.h"
#include "fuzz_input.h"
#include "job_ops.h"
#include "sim/carriers.h"
#include "sim/collision.h"
#include "sim/queries.h"
#include "sim/row_intake.h"
#include "sim/selection.h"
#include "store/coding.h"

namespace corvalin {
namespace {

// The host's memory: a window of bytes at a fixed address with zeros after it; addresses
// outside it read as zeros. The library's own memory gets addresses of its own.
class FakeMemory final : public AddressSpace {
 public:
  static constexpr uint32_t kBase = 0x00100000;
  static constexpr uint32_t kSize = 1 << 16;

  explicit FakeMemory(const std::string& contents) : bytes_(kSize, 0) {
    std::memcpy(bytes_.data(), contents.data(), std::min<size_t>(contents.size(), kSize - 1));
  }

  std::string Text(uint32_t address) const override {
    if (address == 0 || !Inside(address)) return std::string();
    const char* p = reinterpret_cast<const char*>(bytes_.data()) + (address - kBase);
    return std::string(p, strnlen(p, kSize - (address - kBase)));
  }
  std::vector<uint8_t> Bytes(uint32_t address, size_t size) const override {
    // No request can be longer than two bytes per needle of the widest job.
    if (size > 2 * 65535) __builtin_trap();
    if (address == 0) return {};
    std::vector<uint8_t> out(size, 0);
    for (size_t i = 0; i < size && Inside(address + static_cast<uint32_t>(i)); ++i) {
      out[i] = bytes_[address - kBase + i];
    }
    return out;
  }
  uint32_t Word(uint32_t address) const override {
    const std::vector<uint8_t> b = address == 0 ? std::vector<uint8_t>(4, 0) : Bytes(address, 4);
    return DecodeFixed32(b.data());
  }
  uint32_t AddressOf(const void* pointer) const override {
    if (pointer == nullptr) return 0;
    const uint32_t address = 0x80000000u + static_cast<uint32_t>(library_.size()) * 16;
    library_[address] = pointer;
    return address;
  }
  // What the host reads at an address the library handed out.
  const void* Own(uint32_t address) const {
    const auto it = library_.find(address);
    return it == library_.end() ? nullptr : it->second;
  }
  void Forget() { library_.clear(); }

 private:
  static bool Inside(uint32_t address) { return address >= kBase && address - kBase < kSize; }
  std::vector<uint8_t> bytes_;
  mutable std::map<uint32_t, const void*> library_;
};

// A host block of exactly the length it declares (at least the size field).
class HostBlock {
 public:
  HostBlock(FuzzInput& in, size_t length) {
    const uint8_t choice = in.Byte();
    const size_t declared = choice < 160   ? length
                            : choice < 192 ? in.Byte() % (length + 1)
                            : choice < 224 ? length + 1 + in.Byte() % 64
                                           : in.Word();
    bytes_.resize(std::max<size_t>(declared, 2));
    const std::string fill = in.Bytes(bytes_.size());
    std::memcpy(bytes_.data(), fill.data(), fill.size());
    EncodeFixed16(bytes_.data(), static_cast<uint16_t>(declared));
  }
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  // Puts an address into the field at `offset`, when the block holds it: none, a raw value, or
  // one inside the host's memory.
  void Address(FuzzInput& in, size_t offset) {
    const uint8_t m = in.Byte();
    if (m % 4 == 1 || offset + 4 > bytes_.size()) return;
    EncodeFixed32(bytes_.data() + offset, m % 4 == 0 ? 0 : FakeMemory::kBase + in.Word() % FakeMemory::kSize);
  }

 private:
  std::vector<uint8_t> bytes_;
};

class Session {
 public:
  explicit Session(const std::string& memory) : memory_(memory) {}

  void Call(FuzzInput& in) {
    switch (in.Byte() % 22) {
      case 0: {
        HostBlock h(in, sizeof(T_InitBlock));
        for (size_t at : {8, 12, 17, 28, 32, 36, 57}) h.Address(in, at);
        BlockCopy<sizeof(T_InitBlock)> copy(h.data());
        InitSettings s = DecodeInit(copy.bytes, memory_);
        // No files: the output step has a fuzz target of its own.
        s.OutputPath.clear();
        s.MachineParamFile.clear();
        DllInit(lib_, s, Callbacks(s));
        break;
      }
      case 1: {
        HostBlock h(in, sizeof(T_NZeileBlock));
        h.Address(in, 8);
        BlockCopy<sizeof(T_NZeileBlock)> copy(h.data());
        AddNZeile(lib_, DecodeNZeile(copy.bytes, memory_));
        break;
      }
      case 2: case 3: {
        HostBlock h(in, sizeof(T_NeueZeileBlock));
        for (size_t at : {12, 19, 25, 31, 37, 52}) h.Address(in, at);
        BlockCopy<sizeof(T_NeueZeileBlock)> copy(h.data());
        cells_ += (lib_.job.NeedleCount + 1u) * (1u + lib_.kept.BarRows);
        AddNeueZeile(lib_, DecodeNeueZeile(copy.bytes, memory_));
        break;
      }
      case 4: {
        HostBlock h(in, sizeof(T_BeginnWsBlock));
        h.Address(in, 7);
        BlockCopy<sizeof(T_BeginnWsBlock)> copy(h.data());
        BeginnWs(lib_, DecodeBeginnWs(copy.bytes, memory_));
        break;
      }
      case 5: {
        HostBlock h(in, sizeof(T_EndeWsBlock));
        BlockCopy<sizeof(T_EndeWsBlock)> copy(h.data());
        EndeWs(lib_);
        break;
      }
      case 6: case 7: {
        HostBlock h(in, sizeof(T_SelektionBlock));
        h.Address(in, 2);
        h.Address(in, 6);
        BlockCopy<sizeof(T_SelektionBlock)> copy(h.data());
        const Selection s = DecodeSelektion(copy.bytes, memory_, lib_.job.NeedleCount);
        if ((!s.Front.empty() && s.Front.size() != lib_.job.NeedleCount) ||
            (!s.Back.empty() && s.Back.size() != lib_.job.NeedleCount)) {
          __builtin_trap();
        }
        AddSelektion(lib_, s);
        break;
      }
      case 8: {
        HostBlock h(in, sizeof(T_FsDynamischBlock));
        h.Address(in, 4);
        BlockCopy<sizeof(T_FsDynamischBlock)> copy(h.data());
        const DynamicDensityRow d = DecodeFsDynamisch(copy.bytes, memory_, lib_.job.NeedleCount);
        if (!d.Values.empty() && d.Values.size() != lib_.job.NeedleCount) __builtin_trap();
        AddFsDynamisch(lib_, d);
        break;
      }
      case 9: case 10: {
        HostBlock h(in, sizeof(T_FfBlock));
        BlockCopy<sizeof(T_FfBlock)> copy(h.data());
        CarrierStroke stroke = DecodeFf(copy.bytes);
        AddFf(lib_, &stroke);
        EncodeFf(stroke, copy.bytes);
        copy.WriteBack(h.data());
        break;
      }
      case 11: {
        HostBlock h(in, sizeof(T_FfEndPosChgBlock));
        BlockCopy<sizeof(T_FfEndPosChgBlock)> copy(h.data());
        FfEndPosChg(lib_, DecodeFfEndPosChg(copy.bytes));
        break;
      }
      case 12: {
        HostBlock h(in, sizeof(T_FfEinAusBlock));
        BlockCopy<sizeof(T_FfEinAusBlock)> copy(h.data());
        FfEinAus(lib_, DecodeFixed8(copy.bytes + offsetof(T_FfEinAusBlock, show)));
        HostBlock b(in, sizeof(T_SetFfBarBlock));
        BlockCopy<sizeof(T_SetFfBarBlock)> bar(b.data());
        SetFfBar(lib_, DecodeFixed16(bar.bytes + offsetof(T_SetFfBarBlock, row)));
        bar.WriteBack(b.data());
        break;
      }
      case 13:
        ZeileFertig(lib_);
        break;
      case 14: {
        HostBlock h(in, sizeof(T_ShowJacquardBlock));
        BlockCopy<sizeof(T_ShowJacquardBlock)> copy(h.data());
        ShowJacquard(lib_, DecodeFixed8(copy.bytes + offsetof(T_ShowJacquardBlock, show)),
                     DecodeFixed8(copy.bytes + offsetof(T_ShowJacquardBlock, view)));
        break;
      }
      case 15: {
        HostBlock h(in, sizeof(T_MschnBildBlock));
        BlockCopy<sizeof(T_MschnBildBlock)> copy(h.data());
        MschnBild(lib_, DecodeSigned32(copy.bytes + offsetof(T_MschnBildBlock, column)),
                  DecodeSigned32(copy.bytes + offsetof(T_MschnBildBlock, row)));
        copy.WriteBack(h.data());
        break;
      }
      case 16: {
        HostBlock h(in, sizeof(T_CrashTestenBlock));
        BlockCopy<sizeof(T_CrashTestenBlock)> copy(h.data());
        const std::string& report = CrashTesten(lib_, DecodeCrashTesten(copy.bytes));
        EncodeFixed32(copy.bytes + offsetof(T_CrashTestenBlock, report), memory_.AddressOf(report.c_str()));
        copy.WriteBack(h.data());
        ReadText(copy.bytes + offsetof(T_CrashTestenBlock, report));
        break;
      }
      case 17: {
        HostBlock h(in, sizeof(T_GetSimHoeheBlock));
        BlockCopy<sizeof(T_GetSimHoeheBlock)> copy(h.data());
        EncodeGetSimHoehe(GetSimHoehe(lib_), copy.bytes);
        copy.WriteBack(h.data());
        break;
      }
      case 18: {
        HostBlock h(in, sizeof(T_GetSimInfoBlock));
        BlockCopy<sizeof(T_GetSimInfoBlock)> copy(h.data());
        const SimInfoRequest request = DecodeGetSimInfo(copy.bytes);
        SimInfoResult result;
        result.DisplayRow = request.DisplayRow;
        result.Attribute = DecodeFixed8(copy.bytes + offsetof(T_GetSimInfoBlock, attribute));
        result.Flag = DecodeFixed8(copy.bytes + offsetof(T_GetSimInfoBlock, flag));
        // A row the library does not supply leaves its field as the host sent it.
        using B = T_GetSimInfoBlock;
        const size_t rows[4] = {offsetof(B, symbolRow), offsetof(B, colourRow), offsetof(B, loopRow),
                                offsetof(B, densityRow)};
        uint32_t sent[4];
        for (int k = 0; k < 4; ++k) sent[k] = DecodeFixed32(copy.bytes + rows[k]);
        GetSimInfo(lib_, request, &result);
        memory_.Forget();
        EncodeGetSimInfo(result, memory_, copy.bytes);
        copy.WriteBack(h.data());
        // The host reads NeedleCount values from each row it got.
        for (int k = 0; k < 4; ++k) {
          if (DecodeFixed32(copy.bytes + rows[k]) == sent[k]) continue;
          ReadRow(copy.bytes + rows[k], (k == 3 ? 2u : 1u) * lib_.job.NeedleCount);
        }
        break;
      }
      case 19: {
        HostBlock h(in, sizeof(T_GetSimFfInfoBlock));
        BlockCopy<sizeof(T_GetSimFfInfoBlock)> copy(h.data());
        CarrierLabel label{DecodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, rail)),
                           static_cast<char>(DecodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, letter)))};
        GetSimFfInfo(lib_, DecodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, slot)), &label);
        EncodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, rail), label.Rail);
        EncodeFixed8(copy.bytes + offsetof(T_GetSimFfInfoBlock, letter), static_cast<uint8_t>(label.Letter));
        copy.WriteBack(h.data());
        break;
      }
      case 20: {
        HostBlock h(in, sizeof(T_GetSimExtrasBlock));
        BlockCopy<sizeof(T_GetSimExtrasBlock)> copy(h.data());
        using B = T_GetSimExtrasBlock;
        SimExtrasResult result;
        result.Connector = static_cast<char>(DecodeFixed8(copy.bytes + offsetof(B, connector)));
        result.FrontRacking = static_cast<int8_t>(DecodeFixed8(copy.bytes + offsetof(B, frontRacking)));
        result.BackRacking = static_cast<int8_t>(DecodeFixed8(copy.bytes + offsetof(B, backRacking)));
        for (int k = 0; k < 3; ++k) result.ShortText[k] = DecodeFixed8(copy.bytes + offsetof(B, shortText) + k);
        GetSimExtras(lib_, DecodeGetSimExtras(copy.bytes), &result);
        EncodeGetSimExtras(result, copy.bytes);
        copy.WriteBack(h.data());
        break;
      }
      case 21: {
        switch (in.Byte() % 4) {
          case 0: {
            HostBlock h(in, sizeof(T_GetKommentarBlock));
            BlockCopy<sizeof(T_GetKommentarBlock)> copy(h.data());
            const std::string& text =
                DllGetKommentar(lib_, DecodeFixed16(copy.bytes + offsetof(T_GetKommentarBlock, line)));
            EncodeFixed32(copy.bytes + offsetof(T_GetKommentarBlock, text), memory_.AddressOf(text.c_str()));
            copy.WriteBack(h.data());
            ReadText(copy.bytes + offsetof(T_GetKommentarBlock, text));
            break;
          }
          case 1: {
            HostBlock h(in, sizeof(T_GetSimSymBlock));
            BlockCopy<sizeof(T_GetSimSymBlock)> copy(h.data());
            EncodeFixed32(copy.bytes + offsetof(T_GetSimSymBlock, table), memory_.AddressOf(SimSymbolTable()));
            copy.WriteBack(h.data());
            ReadRow(copy.bytes + offsetof(T_GetSimSymBlock, table), 1024);
            break;
          }
          case 2:
            DllSpeicherFrei(lib_);
            break;
          case 3: {
            HostBlock h(in, sizeof(T_InfoEndeBlock));
            BlockCopy<sizeof(T_InfoEndeBlock)> copy(h.data());
            const uint16_t reduce = DecodeFixed16(copy.bytes + offsetof(T_InfoEndeBlock, NeedleDevReduce));
            DllInfoEnde(lib_, reduce, [&](const InfoEndeResult& result) {
              EncodeFixed8(copy.bytes + offsetof(T_InfoEndeBlock, done), 1);
              EncodeFixed16(copy.bytes + offsetof(T_InfoEndeBlock, DirectionChangeCount), result.DirectionChangeCount);
              EncodeFixed16(copy.bytes + offsetof(T_InfoEndeBlock, BlockCount), result.BlockCount);
              copy.WriteBack(h.data());
            });
            break;
          }
        }
        break;
      }
    }
  }

  // Rows times needles sent: the work of the job so far.
  uint64_t cells() const { return cells_; }

 private:
  // The host's callbacks when the block names any: a translation from the host's memory
  // (empty, short or long), messages whose text is checked, progress.
  HostCallbacks Callbacks(const InitSettings& s) {
    HostCallbacks c;
    c.MessageContext = s.MessageContext;
    if (s.TranslateCallback != 0) {
      c.Translate = [this, seed = s.TranslateCallback](const std::string& german) {
        return memory_.Text(FakeMemory::kBase + (seed + german.size() * 131) % FakeMemory::kSize);
      };
    }
    if (s.MessageCallback != 0) {
      c.Message = [context = s.MessageContext](uint32_t got, const char* text) {
        // Context as set; no text at all rather than an empty one.
        if (got != context || (text != nullptr && text[0] == '\0')) __builtin_trap();
        (void)std::strlen(text == nullptr ? "" : text);
      };
    }
    if (s.ProgressCallback != 0) c.Progress = [](uint8_t, uint16_t, uint16_t) {};
    return c;
  }

  void ReadRow(const uint8_t* field, size_t size) {
    const uint32_t address = DecodeFixed32(field);
    if (address == 0) return;
    const auto* row = static_cast<const uint8_t*>(memory_.Own(address));
    if (row == nullptr) __builtin_trap();  // an address the library never handed out
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + row[i]);
  }

  void ReadText(const uint8_t* field) {
    const auto* text = static_cast<const char*>(memory_.Own(DecodeFixed32(field)));
    if (text == nullptr) __builtin_trap();
    (void)std::strlen(text);
  }

  FakeMemory memory_;
  Library lib_;
  uint64_t cells_ = 0;
};

}  // namespace
}  // namespace corvalin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvalin::FuzzInput in(data, size);
  corvalin::HostMemoryLimit memory;
  corvalin::Session session(in.Bytes(in.Word() % 4096));
  int calls = 0;
  while (!in.empty() && ++calls < 500 && session.cells() < (4u << 20)) session.Call(in);
  return 0;
}
