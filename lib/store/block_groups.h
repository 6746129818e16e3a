// Element memory: five groups of 1 MiB blocks, cut by a pointer bump and returned only as a
// whole.
#ifndef CORVALIN_STORE_BLOCK_GROUPS_H_
#define CORVALIN_STORE_BLOCK_GROUPS_H_

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace corvalin {

constexpr int32_t kBlockBytes = static_cast<int32_t>(platform::kBlockSize);
// `Used` of a group without room: its next allocation opens a block.
constexpr int32_t kNoRoom = kBlockBytes + 1;
constexpr int kGroupCount = 5;

struct T_SpeicherBlockGruppe {
  int32_t Used = kNoRoom;        // 1-based position of the next free byte of the last block
  std::vector<uint8_t*> Blocks;  // oldest first
};

class BlockGroups {
 public:
  // `block_count` counts the blocks obtained; the job start resets it.
  explicit BlockGroups(uint16_t* block_count) : block_count_(block_count) {}
  ~BlockGroups() { ReleaseBlocks(); }
  BlockGroups(const BlockGroups&) = delete;
  BlockGroups& operator=(const BlockGroups&) = delete;

  // Address of `size` fresh bytes of group 1..5, or nullptr when the system refuses a block
  // (the group then stays without room, so the next request asks again) or the size cannot be
  // cut from one block; the refusal handler hears of every such refusal.
  // Invariant: an element never straddles two blocks; one that would end on a block's last
  // byte opens a new block.
  uint8_t* AllocElement(int32_t size, uint8_t group);

  void ReleaseBlocks();

  // Called for every refused element; its users decide what to tell and what to skip.
  void SetRefusalHandler(std::function<void()> handler) { on_refusal_ = std::move(handler); }

  const T_SpeicherBlockGruppe& group(uint8_t number) const { return groups_[number - 1]; }
  // For tests of the block end.
  void SetUsedForTest(uint8_t number, int32_t used) { groups_[number - 1].Used = used; }

 private:
  uint8_t* Refused();

  T_SpeicherBlockGruppe groups_[kGroupCount];
  uint16_t* block_count_;
  std::function<void()> on_refusal_;
};

}  // namespace corvalin

#endif  // CORVALIN_STORE_BLOCK_GROUPS_H_
