// The numbers a 64-bit host puts in address fields, and how scopes take them back.
#include "driver/block_address.h"

#include <gtest/gtest.h>

namespace host {
namespace {

class BlockAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sizeof(void*) == 4) GTEST_SKIP() << "a 32-bit process hands out the pointers themselves";
  }
  int a_ = 1, b_ = 2, c_ = 3;
};

TEST_F(BlockAddress, AScopeTakesBackOnlyWhatItHandedOut) {
  const uint32_t outer = Address(&a_);
  const uint32_t start = AddressCount();
  uint32_t inner_b = 0, inner_c = 0;
  {
    const AddressScope scope;
    EXPECT_EQ(Address(&a_), outer);  // known before: the same number
    inner_b = Address(&b_);
    EXPECT_NE(inner_b, outer);
    {
      const AddressScope nested;
      inner_c = Address(&c_);
      EXPECT_EQ(Pointer<int>(inner_c), &c_);
      EXPECT_EQ(Pointer<int>(inner_b), &b_);
    }
    EXPECT_EQ(Pointer<int>(inner_c), nullptr);
    EXPECT_EQ(Pointer<int>(inner_b), &b_);
    EXPECT_EQ(Address(&b_), inner_b);
    EXPECT_EQ(AddressCount(), start + 1);
  }
  EXPECT_EQ(AddressCount(), start);
  EXPECT_EQ(Pointer<int>(outer), &a_);
  EXPECT_EQ(Pointer<int>(inner_b), nullptr);
  EXPECT_EQ(Address(nullptr), 0u);
  EXPECT_EQ(PointerAt(0), nullptr);
  // A pointer taken back gets a number again when it is handed out again, and it resolves.
  const AddressScope again;
  const uint32_t b_again = Address(&b_);
  EXPECT_EQ(Pointer<int>(b_again), &b_);
}

TEST_F(BlockAddress, ManyScopesInARowDoNotGrowTheTable) {
  const uint32_t start = AddressCount();
  int values[64] = {};
  for (int round = 0; round < 100; ++round) {
    const AddressScope scope;
    for (int& v : values) {
      const uint32_t number = Address(&v);
      ASSERT_EQ(Pointer<int>(number), &v);
    }
    ASSERT_EQ(AddressCount(), start + 64);
  }
  EXPECT_EQ(AddressCount(), start);
}

}  // namespace
}  // namespace host
