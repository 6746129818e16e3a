/*
 * Hands out element memory from five groups of platform blocks, cutting each element by bumping a
 * 1-based position through the newest block and opening a new block when a request does not fit.
 * Every refusal reaches the optional handler before nullptr comes back.
 */
#include "store/block_groups.h"

namespace corvalin {

uint8_t* BlockGroups::AllocElement(int32_t size, uint8_t group) {
  if (group < 1 || group > kGroupCount || size < 0 || size > kBlockBytes) return Refused();
  T_SpeicherBlockGruppe& g = groups_[group - 1];
  if (static_cast<int64_t>(size) + g.Used > kBlockBytes) {
    uint8_t* block = platform::BlockAllocate();
    if (block == nullptr) return Refused();
    // Held at the limit: the host reads the count, and a wrapped one would hide blocks.
    if (*block_count_ < 65535) ++*block_count_;
    g.Blocks.push_back(block);
    g.Used = 1;
  }
  // Used is 1-based, so the first element of a fresh block starts at byte 0.
  uint8_t* result = g.Blocks.back() + (g.Used - 1);
  g.Used += size;
  return result;
}

uint8_t* BlockGroups::Refused() {
  if (on_refusal_) on_refusal_();
  return nullptr;
}

void BlockGroups::ReleaseBlocks() {
  for (T_SpeicherBlockGruppe& g : groups_) {
    for (auto it = g.Blocks.rbegin(); it != g.Blocks.rend(); ++it) platform::BlockFree(*it);
    g.Blocks.clear();
    g.Used = kNoRoom;
  }
}

}  // namespace corvalin
