// The export shell over a fake host address space: BlockShell, as exports.cc runs it over the
// process's memory, with every block, text and array in memory the input fills. The input
// chooses the calls and their order, every block's bytes and declared size (short, exact and
// oversized; each block is a region of exactly its declared length, so a read or write past it
// is caught), the host memory that texts and code arrays come from, and whether the host has
// callbacks. The host then reads what the library handed back: rows of NeedleCount values, the
// comment, the collision report and the symbol table.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corvalin.h"
#include "fuzz_input.h"
#include "job/library.h"
#include "job_ops.h"
#include "job_output.h"
#include "shell/block_shell.h"
#include "shell/blocks.h"
#include "shell/procedures.h"
#include "store/coding.h"

namespace corvalin {
namespace {

// The host's memory: a window of bytes the input fills (texts and arrays), the blocks of the
// calls, each a region of its own exact length, and the library's memory under addresses
// handed out on request. Addresses in none of these read as zeros, as a host would crash.
class FuzzMemory final : public AddressSpace {
 public:
  static constexpr uint32_t kBase = 0x00100000;
  static constexpr uint32_t kSize = 1 << 16;
  static constexpr uint32_t kBlock = 0x00400000;

  // Texts hold no folder separators: an output path the input makes stays in the current
  // folder, which is a folder of this process.
  explicit FuzzMemory(const std::string& contents) : window_(kSize, 0) {
    std::memcpy(window_.data(), contents.data(), std::min<size_t>(contents.size(), kSize - 1));
    for (uint8_t& b : window_) b = b == '/' || b == '\\' ? '_' : b;
  }

  // A host block of exactly `bytes`; its address.
  uint32_t AddBlock(std::vector<uint8_t> bytes) {
    blocks_[kBlock] = std::move(bytes);
    return kBlock;
  }
  const std::vector<uint8_t>& Block() const { return blocks_.at(kBlock); }

  std::string Text(uint32_t address) const override {
    if (address == 0) return std::string();
    if (const void* p = Own(address)) return std::string(static_cast<const char*>(p));
    if (!InWindow(address)) return std::string();
    const char* p = reinterpret_cast<const char*>(window_.data()) + (address - kBase);
    return std::string(p, strnlen(p, kSize - (address - kBase)));
  }
  std::vector<uint8_t> Bytes(uint32_t address, size_t size) const override {
    // No request is longer than two bytes per needle of the widest job.
    if (size > 2 * 65535) __builtin_trap();
    if (address == 0) return {};
    if (const void* p = Own(address)) {
      const auto* b = static_cast<const uint8_t*>(p);
      return std::vector<uint8_t>(b, b + size);
    }
    if (const auto it = blocks_.find(address); it != blocks_.end()) {
      if (size > it->second.size()) __builtin_trap();  // read past the host's block
      return std::vector<uint8_t>(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(size));
    }
    std::vector<uint8_t> out(size, 0);
    for (size_t i = 0; i < size && InWindow(address + static_cast<uint32_t>(i)); ++i) out[i] = window_[address - kBase + i];
    return out;
  }
  uint32_t Word(uint32_t address) const override {
    const std::vector<uint8_t> b = address == 0 ? std::vector<uint8_t>(4, 0) : Bytes(address, 4);
    return DecodeFixed32(b.data());
  }
  uint32_t AddressOf(const void* pointer) const override {
    if (pointer == nullptr) return 0;
    const uint32_t address = 0x80000000u + static_cast<uint32_t>(own_.size()) * 16;
    own_[address] = pointer;
    return address;
  }
  void Write(uint32_t address, const uint8_t* data, size_t size) override {
    if (const auto it = blocks_.find(address); it != blocks_.end()) {
      if (size > it->second.size()) __builtin_trap();  // write past the host's block
      std::memcpy(it->second.data(), data, size);
      return;
    }
    if (!InWindow(address) || address - kBase + size > kSize) __builtin_trap();  // the library writes only blocks
    std::memcpy(window_.data() + (address - kBase), data, size);
  }

  // What the host reads at an address the library handed out.
  const void* Own(uint32_t address) const {
    const auto it = own_.find(address);
    return it == own_.end() ? nullptr : it->second;
  }

 private:
  static bool InWindow(uint32_t address) { return address >= kBase && address - kBase < kSize; }
  std::vector<uint8_t> window_;
  std::map<uint32_t, std::vector<uint8_t>> blocks_;
  mutable std::map<uint32_t, const void*> own_;
};

// The bytes of a host block, of exactly the length it declares (at least the size field).
std::vector<uint8_t> HostBlock(FuzzInput& in, size_t length) {
  const uint8_t choice = in.Byte();
  const size_t declared = choice < 160   ? length
                          : choice < 192 ? in.Byte() % (length + 1)
                          : choice < 224 ? length + 1 + in.Byte() % 64
                                         : in.Word();
  std::vector<uint8_t> bytes(std::max<size_t>(declared, 2));
  const std::string fill = in.Bytes(bytes.size());
  std::memcpy(bytes.data(), fill.data(), fill.size());
  EncodeFixed16(bytes.data(), static_cast<uint16_t>(declared));
  return bytes;
}

// Puts an address into the field at `offset`, when the block holds it: none, a raw value, or
// one inside the host's window.
void Address(FuzzInput& in, std::vector<uint8_t>* block, size_t offset) {
  const uint8_t m = in.Byte();
  if (m % 4 == 1 || offset + 4 > block->size()) return;
  EncodeFixed32(block->data() + offset, m % 4 == 0 ? 0 : FuzzMemory::kBase + in.Word() % FuzzMemory::kSize);
}

class Session {
 public:
  explicit Session(const std::string& window)
      : memory_(window), procedures_(lib_), shell_(procedures_, memory_, [this](const InitSettings& s) {
          return Callbacks(s);
        }) {}

  void Call(FuzzInput& in) {
    const uint8_t kind = in.Byte() % 26;
    switch (kind) {
      case 0: Run(in, sizeof(T_InitBlock), {8, 12, 17, 28, 32, 36, 57}, &BlockShell::Init); break;
      case 1: Run(in, sizeof(T_NZeileBlock), {8}, &BlockShell::AddNZeile); break;
      case 2: case 3:
        cells_ += (lib_.job.Settings.NeedleCount + 1u) * (1u + lib_.job.Settings.BarRows);
        Run(in, sizeof(T_NeueZeileBlock), {12, 19, 25, 31, 37, 52}, &BlockShell::AddNeueZeile);
        break;
      case 4: Run(in, sizeof(T_BeginnWsBlock), {7}, &BlockShell::BeginnWs); break;
      case 5: Run(in, sizeof(T_EndeWsBlock), {}, &BlockShell::EndeWs); break;
      case 6: case 7: Run(in, sizeof(T_SelektionBlock), {2, 6}, &BlockShell::AddSelektion); break;
      case 8: Run(in, sizeof(T_FsDynamischBlock), {4}, &BlockShell::AddFsDynamisch); break;
      case 9: case 10: Run(in, sizeof(T_FfBlock), {}, &BlockShell::AddFf); break;
      case 11: Run(in, sizeof(T_FfEndPosChgBlock), {}, &BlockShell::FfEndPosChg); break;
      case 12: Run(in, sizeof(T_FfEinAusBlock), {}, &BlockShell::FfEinAus); break;
      case 13: shell_.ZeileFertig(); break;
      case 14: Run(in, sizeof(T_ShowJacquardBlock), {}, &BlockShell::ShowJacquard); break;
      case 15: Run(in, sizeof(T_MschnBildBlock), {}, &BlockShell::MschnBild); break;
      case 16:
        if (Run(in, sizeof(T_CrashTestenBlock), {}, &BlockShell::CrashTesten)) {
          ReadText(offsetof(T_CrashTestenBlock, report));
        }
        break;
      case 17: Run(in, sizeof(T_GetSimHoeheBlock), {}, &BlockShell::GetSimHoehe); break;
      case 18: GetSimInfo(in); break;
      case 19: Run(in, sizeof(T_GetSimFfInfoBlock), {}, &BlockShell::GetSimFfInfo); break;
      case 20: Run(in, sizeof(T_GetSimExtrasBlock), {}, &BlockShell::GetSimExtras); break;
      case 21: Run(in, sizeof(T_SetFfBarBlock), {}, &BlockShell::SetFfBar); break;
      case 22:
        if (Run(in, sizeof(T_GetKommentarBlock), {}, &BlockShell::GetKommentar)) {
          ReadText(offsetof(T_GetKommentarBlock, text));
        }
        break;
      case 23:
        if (Run(in, sizeof(T_GetSimSymBlock), {}, &BlockShell::GetSimSym)) {
          ReadRow(offsetof(T_GetSimSymBlock, table), 1024);
        }
        break;
      case 24:
        if (in.Byte() % 4 == 0) shell_.SpeicherFrei();
        break;
      case 25:
        if (in.Byte() % 2 == 0) {
          Run(in, sizeof(T_InfoEndeBlock), {}, &BlockShell::InfoEnde);
        } else {
          shell_.VersNummer(in.Byte() % 2 == 0 ? 0 : FuzzMemory::kBase + in.Word() % (FuzzMemory::kSize - 2));
        }
        break;
    }
  }

  // Rows times needles sent: the work of the job so far.
  uint64_t cells() const { return cells_; }

 private:
  // Builds the block (address 0 now and then), calls the shell on it; true when the block
  // holds the whole of the library's length, so that every output field reached the host.
  bool Run(FuzzInput& in, size_t length, std::initializer_list<size_t> addresses, void (BlockShell::*call)(uint32_t)) {
    if (in.Byte() == 0xA5) {
      (shell_.*call)(0);
      return false;
    }
    std::vector<uint8_t> block = HostBlock(in, length);
    for (size_t at : addresses) Address(in, &block, at);
    sent_ = block;
    (shell_.*call)(memory_.AddBlock(std::move(block)));
    return DecodeFixed16(sent_.data()) >= length;
  }

  void GetSimInfo(FuzzInput& in) {
    if (!Run(in, sizeof(T_GetSimInfoBlock), {}, &BlockShell::GetSimInfo)) return;
    // A row the library does not supply leaves its field as the host sent it; the host reads
    // NeedleCount values from each row it got.
    using B = T_GetSimInfoBlock;
    const size_t rows[4] = {offsetof(B, symbolRow), offsetof(B, colourRow), offsetof(B, loopRow), offsetof(B, densityRow)};
    for (int k = 0; k < 4; ++k) {
      if (DecodeFixed32(memory_.Block().data() + rows[k]) == DecodeFixed32(sent_.data() + rows[k])) continue;
      ReadRow(rows[k], (k == 3 ? 2u : 1u) * lib_.job.Settings.NeedleCount);
    }
  }

  // The host's callbacks when the settings name any: a translation from the host's window
  // (empty, short or long), messages whose text is checked, progress.
  HostCallbacks Callbacks(const InitSettings& s) {
    HostCallbacks c;
    c.MessageContext = s.MessageContext;
    if (s.TranslateCallback != 0) {
      c.Translate = [this, seed = s.TranslateCallback](const std::string& german) {
        return memory_.Text(FuzzMemory::kBase + (seed + german.size() * 131) % FuzzMemory::kSize);
      };
    }
    if (s.MessageCallback != 0) {
      c.Message = [context = s.MessageContext](uint32_t got, const char* text) {
        // Context as set; no text at all rather than an empty one.
        if (got != context || (text != nullptr && text[0] == '\0')) __builtin_trap();
      };
    }
    if (s.ProgressCallback != 0) c.Progress = [](uint8_t, uint16_t, uint16_t) {};
    return c;
  }

  void ReadRow(size_t field, size_t size) {
    const uint32_t address = DecodeFixed32(memory_.Block().data() + field);
    if (address == 0) return;
    const auto* row = static_cast<const uint8_t*>(memory_.Own(address));
    if (row == nullptr) __builtin_trap();  // an address the library never handed out
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + row[i]);
  }

  void ReadText(size_t field) {
    const auto* text = static_cast<const char*>(memory_.Own(DecodeFixed32(memory_.Block().data() + field)));
    if (text == nullptr) __builtin_trap();
    (void)std::strlen(text);
  }

  FuzzMemory memory_;
  Library lib_;
  Procedures procedures_;
  BlockShell shell_;
  std::vector<uint8_t> sent_;
  uint64_t cells_ = 0;
};

}  // namespace
}  // namespace corvalin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool moved = [] {
    const std::filesystem::path dir = corvalin::FuzzFolder() / "blocks";
    std::filesystem::create_directories(dir);
    return chdir(dir.c_str()) == 0;
  }();
  if (!moved) __builtin_trap();
  corvalin::FuzzInput in(data, size);
  corvalin::HostMemoryLimit memory;
  corvalin::Session session(in.Bytes(in.Word() % 4096));
  int calls = 0;
  while (!in.empty() && ++calls < 500 && session.cells() < (4u << 20)) session.Call(in);
  return 0;
}
