/*
 * Checks the element stores and the block groups they draw memory from: creation order and
 * defaults, index clamping, Delete moving contents while Rearrange moves addresses, allocation at
 * a block's end, refused blocks, and the planes of an ObjectSet. Every store in a test shares the
 * fixture's groups. Platform fault injection makes the system refuse blocks.
 */
#include "store/objekt_var.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "store/coding.h"
#include "store/object_set.h"

namespace corvalin {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  // Disarms even when a test stops early, so a sticky refusal never reaches the next test.
  void TearDown() override { platform::FaultDisarm(); }
  // The groups raise this for each block they obtain; a release leaves it unchanged.
  uint16_t block_count_ = 0;
  BlockGroups groups_{&block_count_};
};

// Records each element whose defaults are written, so that creation order and single
// preparation show.
class CountingStore : public T_ObjektVar {
 public:
  explicit CountingStore(BlockGroups* g) : T_ObjektVar(g) { ElementSize = 4; }
  std::vector<uint16_t> order;

 protected:
  void SetDefaults(uint16_t index, uint8_t* element) override { order.push_back(index); }
};

// Get(5) prepares elements 1 to 5 ascending and element 0 last; a second Get(5) returns the same
// address without calling SetDefaults again.
TEST_F(StoreTest, GetCreatesMissingElementsAscendingThenElementZero) {
  CountingStore store(&groups_);
  EXPECT_EQ(store.Count, 0);
  uint8_t* five = store.Get(5);
  EXPECT_EQ(store.Count, 5);
  EXPECT_EQ(store.order, (std::vector<uint16_t>{1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(store.Get(5), five);  // no second creation, same address
  EXPECT_EQ(store.order.size(), 6u);
}

// MaxIndex 255 lifts 0 to 1 and lowers 1000 to 255, so Count grows to 255.
TEST_F(StoreTest, IndexZeroAndOverlargeIndicesAreClamped) {
  T_ObjektVar store(&groups_);  // MaxIndex 255
  EXPECT_EQ(store.Get(0), store.Get(1));
  EXPECT_EQ(store.Count, 1);
  uint8_t* last = store.Get(1000);
  EXPECT_EQ(store.Count, 255);
  EXPECT_EQ(last, store.Get(255));
}

// MaxIndex lies above the 16-bit Count, yet SetCount(65535) still reaches the full word range.
TEST_F(StoreTest, StoresAboveWordRangeStillEndAtWordRange) {
  T_StrickZeile rows(&groups_);
  EXPECT_EQ(rows.MaxIndex, 16777215u);
  rows.SetCount(65535);
  EXPECT_EQ(rows.Count, 65535);
}

// Each new row copies the row before it as that row stands at that moment, then resets the
// position word at offset 2 of every 6-byte entry to 32767.
TEST_F(StoreTest, SimFfStartsAsCopyOfPreviousWithPositionsReset) {
  T_SimFf store(&groups_);
  store.Get(3);
  for (uint16_t i = 1; i <= 3; ++i) {
    const uint8_t* e = store.Get(i);
    for (uint32_t k = 0; k < T_SimFf::kEntries; ++k) {
      ASSERT_EQ(DecodeFixed16(e + 6 * k + 2), 32767) << "element " << i << " entry " << k;
      ASSERT_EQ(DecodeFixed16(e + 6 * k), 0);
      ASSERT_EQ(e[6 * k + 4], 0);
      ASSERT_EQ(e[6 * k + 5], 0);
    }
  }
  uint8_t* third = store.Get(3);
  EncodeFixed16(third + 6 * 10, 1234);      // field at offset 0 of entry 10
  EncodeFixed16(third + 6 * 10 + 2, 99);    // position: reset in the copy
  third[6 * 10 + 4] = 7;
  uint8_t* second = store.Get(2);
  EncodeFixed16(second + 6 * 20, 555);      // written after 3 exists: must not reach 4

  // Row 4 is created now from row 3: offset 0 and byte 4 of entry 10 carry over, the position
  // resets, and entry 20 stays zero because row 2 is not its source.
  const uint8_t* fourth = store.Get(4);
  EXPECT_EQ(DecodeFixed16(fourth + 6 * 10), 1234);
  EXPECT_EQ(DecodeFixed16(fourth + 6 * 10 + 2), 32767);
  EXPECT_EQ(fourth[6 * 10 + 4], 7);
  EXPECT_EQ(DecodeFixed16(fourth + 6 * 20), 0);

  // Element 0 was cleared with index 0: positions 32767, the rest zero.
  const uint8_t* zero = store.Existing(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(DecodeFixed16(zero + 2), 32767);
  EXPECT_EQ(DecodeFixed16(zero), 0);
}

TEST_F(StoreTest, ModZusatzInfoDefaultsAreForty) {
  T_ModZusatzInfo store(&groups_);
  const uint8_t* e = store.Get(2);
  for (uint32_t b = 0; b < 22; ++b) EXPECT_EQ(e[b], (b == 3 || b == 4) ? 40 : 0) << "byte " << b;
  uint8_t source[22];
  std::memset(source, 9, sizeof(source));
  store.Put(2, source);
  EXPECT_EQ(store.Get(2)[3], 9);
  // Clear zero-fills and then writes the defaults again: byte 0 goes back to 0, byte 3 back to 40.
  store.Clear(2);
  EXPECT_EQ(store.Get(2)[0], 0);
  EXPECT_EQ(store.Get(2)[3], 40);
}

TEST_F(StoreTest, NadelAktionDefaults) {
  T_NadelAktion store(&groups_);
  store.SetWidth(3);
  // A 4-byte header plus entries 0 to 3 of 6 bytes each gives 28.
  EXPECT_EQ(store.ElementSize, 4u + 6u * 4u);
  const uint8_t* e = store.Get(1);
  EXPECT_EQ(DecodeFixed16(e), 0);
  EXPECT_EQ(DecodeFixed16(e + 2), 0);
  for (int w = 0; w < 3; ++w) EXPECT_EQ(DecodeFixed16(e + 4 + 2 * w), 0) << "entry 0 stays zero";
  for (int k = 1; k <= 3; ++k) {
    for (int w = 0; w < 3; ++w) {
      // Bytes 3 then 255 are 0xFF03 with the low byte first.
      EXPECT_EQ(e[4 + 6 * k + 2 * w], 3);
      EXPECT_EQ(e[4 + 6 * k + 2 * w + 1], 255);
    }
  }
}

TEST_F(StoreTest, DeleteMovesContentsNotAddresses) {
  T_ObjektVar store(&groups_);
  store.SetCount(4);
  uint8_t* address[5];
  for (uint16_t i = 1; i <= 4; ++i) {
    address[i] = store.Get(i);
    *address[i] = static_cast<uint8_t>(10 * i);
  }
  // The values 30 and 40 shift down into elements 2 and 3, while every remaining index keeps its
  // address.
  store.Delete(2);
  EXPECT_EQ(store.Count, 3);
  EXPECT_EQ(*store.Get(2), 30);
  EXPECT_EQ(*store.Get(3), 40);
  for (uint16_t i = 1; i <= 3; ++i) EXPECT_EQ(store.Get(i), address[i]);

  store.Delete(3);  // the last one
  EXPECT_EQ(store.Count, 2);
  EXPECT_EQ(*store.Get(2), 30);
  store.Delete(3);  // beyond Count: nothing
  EXPECT_EQ(store.Count, 2);
  EXPECT_EQ(*store.Get(1), 10);
}

TEST_F(StoreTest, RearrangeMovesAddressesAndRefusesAnythingButAPermutation) {
  T_ObjektVar store(&groups_);
  store.SetCount(5);
  uint8_t* address[6];
  for (uint16_t i = 1; i <= 5; ++i) {
    address[i] = store.Get(i);
    *address[i] = static_cast<uint8_t>(10 * i);
  }
  // Only elements 1 to 3 move: element 1 takes old element 3's address and its value, and elements
  // 4 and 5 keep theirs.
  ASSERT_TRUE(store.Rearrange({3, 1, 2}));
  EXPECT_EQ(store.Count, 5);
  const uint8_t expected[] = {30, 10, 20, 40, 50};
  for (uint16_t i = 1; i <= 5; ++i) EXPECT_EQ(*store.Get(i), expected[i - 1]) << i;
  EXPECT_EQ(store.Get(1), address[3]);
  EXPECT_EQ(store.Get(4), address[4]);

  // Each of these is refused: a repeated 1, a 0, a 4 in a three-entry order, and six entries for a
  // Count of 5.
  for (const std::vector<uint32_t>& bad :
       {std::vector<uint32_t>{1, 1, 2}, {0, 1, 2}, {1, 4, 2}, {1, 2, 3, 4, 5, 6}}) {
    EXPECT_FALSE(store.Rearrange(bad));
    for (uint16_t i = 1; i <= 5; ++i) EXPECT_EQ(*store.Get(i), expected[i - 1]) << i;
  }
  // An empty order moves nothing and succeeds.
  EXPECT_TRUE(store.Rearrange({}));
}

TEST_F(StoreTest, SetWidthDiscardsElements) {
  T_SimInfo plane(&groups_, 1);
  plane.SetWidth(8);
  std::memset(plane.Get(2), 0x5A, 8);
  // SetWidth empties the plane; the next Get creates a zeroed 16-byte element.
  plane.SetWidth(16);
  EXPECT_EQ(plane.Count, 0);
  const uint8_t* fresh = plane.Get(2);
  for (int b = 0; b < 16; ++b) EXPECT_EQ(fresh[b], 0);
}

TEST_F(StoreTest, ShrinkDropsElementZeroOnlyAtCountZero) {
  T_ObjektVar store(&groups_);
  store.SetCount(3);
  store.SetCount(1);
  EXPECT_NE(store.Existing(0), nullptr);
  EXPECT_EQ(store.Existing(2), nullptr);
  store.SetCount(0);
  EXPECT_EQ(store.Existing(0), nullptr);
}

TEST_F(StoreTest, AllocationAtTheBlockEnd) {
  ASSERT_NE(groups_.AllocElement(10, 2), nullptr);
  EXPECT_EQ(block_count_, 1);
  // Used counts from 1, so the next element starts at offset Used minus one, here 1048570, and a
  // five-byte element stays in the current block.
  groups_.SetUsedForTest(2, 1048571);  // six bytes left
  uint8_t* five = groups_.AllocElement(5, 2);
  EXPECT_EQ(five, groups_.group(2).Blocks.back() + 1048570);
  EXPECT_EQ(block_count_, 1);

  groups_.SetUsedForTest(2, 1048571);
  uint8_t* six = groups_.AllocElement(6, 2);  // would end on the last byte: new block
  EXPECT_EQ(block_count_, 2);
  EXPECT_EQ(six, groups_.group(2).Blocks.back());
  // The new element takes bytes 0 to 5 of the fresh block, so Used becomes 7.
  EXPECT_EQ(groups_.group(2).Used, 7);
}

TEST_F(StoreTest, GroupsAreSeparateAndReleaseResets) {
  groups_.AllocElement(1, 1);
  groups_.AllocElement(1, 5);
  EXPECT_EQ(block_count_, 2);
  EXPECT_EQ(groups_.group(1).Blocks.size(), 1u);
  EXPECT_EQ(groups_.group(5).Blocks.size(), 1u);
  // Release empties groups 1 to 5 and marks them kNoRoom; groups 0 and 6 lie outside that range
  // and yield nullptr.
  groups_.ReleaseBlocks();
  for (uint8_t g = 1; g <= 5; ++g) {
    EXPECT_TRUE(groups_.group(g).Blocks.empty());
    EXPECT_EQ(groups_.group(g).Used, kNoRoom);
  }
  EXPECT_EQ(block_count_, 2);  // not changed by the release
  EXPECT_EQ(groups_.AllocElement(1, 0), nullptr);
  EXPECT_EQ(groups_.AllocElement(1, 6), nullptr);
}

TEST_F(StoreTest, RefusedBlockStopsGrowthWithoutStrayWrites) {
  T_ModBild plane(&groups_);
  plane.SetWidth(600 * 1024);  // one element per block
  plane.Get(1);
  ASSERT_EQ(plane.Count, 1);
  platform::FaultArm(platform::FaultKind::kBlock, 1, /*sticky=*/true);
  // With blocks refused, Get(3) cannot grow and returns the scratch element; writes into it reach
  // neither element 1 nor the next scratch handout.
  uint8_t* beyond = plane.Get(3);
  EXPECT_EQ(plane.Count, 1);  // could not grow
  ASSERT_NE(beyond, nullptr);
  std::memset(beyond, 0xEE, plane.ElementSize);  // lands in scratch, not in element 1
  EXPECT_EQ(plane.Get(1)[0], 0);
  EXPECT_EQ(plane.Get(3)[0], 0);  // scratch is handed out zeroed
  platform::FaultDisarm();
  plane.Get(3);
  EXPECT_EQ(plane.Count, 3);
}

TEST_F(StoreTest, RefusedFirstBlockLeavesTheStoreEmpty) {
  T_SimFf store(&groups_);
  platform::FaultArm(platform::FaultKind::kBlock, 1, /*sticky=*/true);
  uint8_t* e = store.Get(2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(store.Count, 0);
  // Delete and Clear on a store that lacks even element 0 leave Count at 0.
  store.Delete(1);
  store.Clear(0);
  EXPECT_EQ(store.Count, 0);
}

TEST_F(StoreTest, ObjectSetEmptiesAllButNeedleActions) {
  ObjectSet set(&groups_);
  set.SymbolPlane.SetWidth(4);
  set.SymbolPlane.Get(3);
  set.Rows.Get(2);
  set.NeedleActions.SetWidth(2);
  set.NeedleActions.Get(1);
  // EmptyAll sets each plane shown here to Count 0 except NeedleActions, which keeps one element;
  // 1530 is 255 entries of 6 bytes.
  set.EmptyAll();
  EXPECT_EQ(set.SymbolPlane.Count, 0);
  EXPECT_EQ(set.Rows.Count, 0);
  EXPECT_EQ(set.NeedleActions.Count, 1);
  EXPECT_EQ(&set.SimPlane(4), &set.DensityPlane);
  EXPECT_EQ(set.CarrierStates.ElementSize, 1530u);
  EXPECT_EQ(set.FrontJacquardPlane.Group, 4);
  EXPECT_EQ(set.BackJacquardPlane.Group, 5);
  EXPECT_EQ(set.LoopPlane.Group, 2);
}

}  // namespace
}  // namespace corvalin
