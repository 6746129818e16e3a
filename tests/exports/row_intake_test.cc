// Row intake and selection through the real exports, as a 32-bit host drives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvalin.h"

namespace {

// Blocks carry addresses as 32-bit words, the pointer width of the 32-bit host. This narrows a
// pointer to that width.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A writable array, because the callback hands the library a char* that points into it.
char kCombWord[] = " Comb";
// Swaps the text pointer only for " Kamm" and leaves every other text as the library passed it.
void CORVALIN_CALL TranslateComb(char** text) {
  if (std::strcmp(*text, " Kamm") == 0) *text = kCombWord;
}

class RowExportsTest : public ::testing::Test {
 protected:
  // The comb pattern and clamp positions point at the fixture's own arrays, so their addresses
  // stay valid for the whole test.
  void Init(uint16_t needles, bool translate) {
    T_InitBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.NeedleCount = needles;
    b.combPattern = Address(pattern_);
    b.ClampPositions = Address(positions_);
    b.SimulationOn = 1;
    b.LeftMargin = 5;
    if (translate) b.TranslateCallback = Address(reinterpret_cast<void*>(&TranslateComb));
    P_DllInit(&b);
  }

  // Only the first clamp is filled from clamp1. The other clamps stay 0 from memset.
  void Row(char direction, uint8_t comb, const char* comment, char clamp1 = 0) {
    T_NeueZeileBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.direction = direction;
    b.combRequest = comb;
    b.comment = Address(comment);
    b.clamps[0] = clamp1;
    P_DllAddNeueZeile(&b);
  }

  // A null vector is sent as address 0, which the library must survive. This block is not zeroed,
  // so only the fields set here are sent with known values.
  void Select(const std::vector<uint8_t>* front, const std::vector<uint8_t>* back) {
    T_SelektionBlock b;
    b.size = sizeof b;
    b.frontCodes = front ? Address(front->data()) : 0;
    b.backCodes = back ? Address(back->data()) : 0;
    b.rackingChangeNeedle = 65535;
    P_DllAddSelektion(&b);
  }

  // Fetches the comment of one display line. A text address of 0 comes back as an empty string,
  // which is what a line past the last one gives.
  std::string Comment(uint16_t line) {
    T_GetKommentarBlock b;
    b.size = sizeof b;
    b.line = line;
    b.text = 0;
    P_DllGetKommentar(&b);
    return b.text == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.text));
  }

  // Ends the job through P_DllInfoEnde and returns the direction change count it reports.
  uint16_t DirectionChanges() {
    T_InfoEndeBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    P_DllInfoEnde(&b);
    return b.DirectionChangeCount;
  }

  char pattern_[3] = "01";
  char positions_[5] = "0123";
};

TEST_F(RowExportsTest, SpecialRowsTakeTheirPlaceAmongTheRows) {
  Init(20, false);
  std::vector<uint8_t> knit(20, 'M'), blank(20, 0);
  Row('>', 254, "eins");
  Select(&knit, &blank);
  P_DllZeileFertig();
  Row('<', 255, "zwei", 'C');
  Select(&knit, &knit);
  P_DllZeileFertig();
  Row('>', 255, "drei");
  Select(&blank, &knit);
  P_DllZeileFertig();

  EXPECT_EQ(Comment(1), " Kamm");
  EXPECT_EQ(Comment(2), "eins");
  EXPECT_EQ(Comment(3), "zwei");
  EXPECT_EQ(Comment(4), " Klemme");
  EXPECT_EQ(Comment(5), "drei");
  EXPECT_EQ(Comment(6), "");
  EXPECT_EQ(DirectionChanges(), 3);
}

// The comb row's name goes through the host's translation, so the line shows the callback's "
// Comb" in place of " Kamm".
TEST_F(RowExportsTest, SpecialRowNamesPassThroughTheTranslation) {
  Init(20, true);
  Row('>', 254, "eins");
  EXPECT_EQ(Comment(1), " Comb");
}

// Each call gets an address of 0, an empty list or a block shorter than its type, and the job must
// still end with the expected lines.
TEST_F(RowExportsTest, MissingAddressesAndEmptyBlocksAreSurvived) {
  Init(20, false);
  Row('>', 0, "eins");
  Select(nullptr, nullptr);
  // densities points at a word holding address 0, so the value array itself is missing. The next
  // call sets the outer address to 0 as well.
  int32_t no_values = 0;
  T_FsDynamischBlock d;
  std::memset(&d, 0, sizeof d);
  d.size = sizeof d;
  d.densities = Address(&no_values);
  P_DllAddFsDynamisch(&d);
  d.densities = 0;
  P_DllAddFsDynamisch(&d);

  T_BeginnWsBlock w;
  std::memset(&w, 0, sizeof w);
  w.size = sizeof w;
  w.repeatNumber = 2;
  P_DllBeginnWs(&w);
  T_EndeWsBlock e = {sizeof(T_EndeWsBlock), 0};
  P_DllEndeWs(&e);
  T_NZeileBlock n;
  std::memset(&n, 0, sizeof n);
  n.size = sizeof n;
  n.needleCount = 12;
  n.firstNumber = 1;
  P_DllAddNZeile(&n);
  P_DllNListeEnde();
  // A block that is only its size word: every field reads as 0 (a comb request 0).
  uint16_t tiny = 2;
  P_DllAddNeueZeile(reinterpret_cast<T_NeueZeileBlock*>(&tiny));
  P_DllAddSelektion(reinterpret_cast<T_SelektionBlock*>(&tiny));
  P_DllZeileFertig();
  // The request 0 of a turning row puts the comb row before it; the short block's direction 0
  // turns again with its own request 0.
  EXPECT_EQ(Comment(1), " Kamm");
  EXPECT_EQ(Comment(2), "eins");
  EXPECT_EQ(Comment(3), " Kamm");
  EXPECT_EQ(Comment(4), "");
  EXPECT_EQ(DirectionChanges(), 2);
}

TEST_F(RowExportsTest, NoNeedles) {
  Init(0, false);
  std::vector<uint8_t> none;
  Row('>', 254, "eins", 'C');
  Select(&none, &none);
  Row('<', 255, "zwei");
  Select(nullptr, nullptr);
  P_DllZeileFertig();
  EXPECT_EQ(Comment(4), "zwei");
}

}  // namespace
