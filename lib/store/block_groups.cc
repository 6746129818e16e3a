#include "store/block_groups.h"

namespace corvalin {

uint8_t* BlockGroups::AllocElement(int32_t size, uint8_t group) {
  if (group < 1 || group > kGroupCount || size < 0 || size > kBlockBytes) return nullptr;
  T_SpeicherBlockGruppe& g = groups_[group - 1];
  if (static_cast<int64_t>(size) + g.Used > kBlockBytes) {
    uint8_t* block = platform::BlockAllocate();
    if (block == nullptr) return nullptr;
    ++*block_count_;
    g.Blocks.push_back(block);
    g.Used = 1;
  }
  uint8_t* result = g.Blocks.back() + (g.Used - 1);
  g.Used += size;
  return result;
}

void BlockGroups::ReleaseBlocks() {
  for (T_SpeicherBlockGruppe& g : groups_) {
    for (auto it = g.Blocks.rbegin(); it != g.Blocks.rend(); ++it) platform::BlockFree(*it);
    g.Blocks.clear();
    g.Used = kNoRoom;
  }
}

}  // namespace corvalin
