// The frame through the real exports and calling convention, as a host drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "corvalin.h"

namespace {

// Collects every progress callback as (mode, total, position); tests clear it just before the call
// they watch.
std::vector<std::tuple<int, int, int>> g_progress;

// Declared with CORVALIN_CALL so the library can call it through the address placed in the init
// block.
void CORVALIN_CALL RecordProgress(uint8_t mode, uint16_t total, uint16_t position) {
  g_progress.emplace_back(mode, total, position);
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

T_InitBlock InitBlock(uint16_t needles) {
  T_InitBlock b;
  std::memset(&b, 0, sizeof(b));
  b.size = sizeof(b);
  b.NeedleCount = needles;
  b.SimulationOn = 1;
  b.ModelImageOn = 1;
  return b;
}

TEST(FrameExports, VersionIs36WhateverTheWordHeld) {
  // Starts at 0xFFFF so the result shows that the export overwrote the word.
  uint16_t version = 0xFFFF;
  P_DllVersNummer(&version);
  EXPECT_EQ(version, 36);
  P_DllVersNummer(nullptr);  // no crash
}

TEST(FrameExports, SymbolTableAddress) {
  T_GetSimSymBlock b{sizeof(b), 0};
  P_DllGetSimSym(&b);
  ASSERT_NE(b.table, 0u);
  const uint8_t* table = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(b.table));
  // Table entries are 4 bytes each, so group 183 starts at byte 4 * 183 = 732.
  const uint8_t group183[4] = {7, 5, 6, 5};
  EXPECT_EQ(std::memcmp(table + 4 * 183, group183, 4), 0);
}

TEST(FrameExports, ShortBlockGetsNoWriteBeyondItsSize) {
  // Only the size word and half of the address field belong to the host.
  uint8_t block[6] = {4, 0, 0xAA, 0xAA, 0x55, 0x55};
  P_DllGetSimSym(reinterpret_cast<T_GetSimSymBlock*>(block));
  EXPECT_EQ(block[4], 0x55);
  EXPECT_EQ(block[5], 0x55);
}

TEST(FrameExports, InfoEndeWithoutRows) {
  T_InitBlock init = InitBlock(10);
  init.ProgressCallback = Address(reinterpret_cast<void*>(&RecordProgress));
  P_DllInit(&init);
  g_progress.clear();
  T_InfoEndeBlock b;
  // Filled with 0xCC so the fields the export writes stand out; NeedleDevReduce is set to check
  // that it comes back as sent.
  std::memset(&b, 0xCC, sizeof(b));
  b.size = sizeof(b);
  b.NeedleDevReduce = 3;
  P_DllInfoEnde(&b);
  EXPECT_EQ(b.done, 1);
  EXPECT_EQ(b.DirectionChangeCount, 0);
  EXPECT_EQ(b.NeedleDevReduce, 3);
  // A job without rows ends with done set, no direction changes and no progress callbacks.
  EXPECT_TRUE(g_progress.empty());
}

TEST(FrameExports, CommentOfLineOutOfRangeIsEmpty) {
  T_InitBlock init = InitBlock(10);
  P_DllInit(&init);
  for (uint16_t line : {0, 1, 500}) {
    T_GetKommentarBlock b{sizeof(b), line, 0};
    P_DllGetKommentar(&b);
    ASSERT_NE(b.text, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(b.text)), "") << line;
  }
}

TEST(FrameExports, AllExportsSurviveNullAndEmptyBlocks) {
  // The release runs before any init; then every export gets a null pointer or a 2-byte block
  // holding only its size word, and the end block still comes back done.
  P_DllSpeicherFrei();
  P_DllInit(nullptr);
  uint8_t tiny[2] = {2, 0};
  P_DllInit(reinterpret_cast<T_InitBlock*>(tiny));
  P_DllAddNeueZeile(reinterpret_cast<T_NeueZeileBlock*>(tiny));
  P_DllAddSelektion(reinterpret_cast<T_SelektionBlock*>(tiny));
  P_DllAddFsDynamisch(reinterpret_cast<T_FsDynamischBlock*>(tiny));
  P_DllAddFf(reinterpret_cast<T_FfBlock*>(tiny));
  P_DllZeileFertig();
  P_DllNListeEnde();
  P_DllGetSimHoehe(reinterpret_cast<T_GetSimHoeheBlock*>(tiny));
  P_DllGetSimInfo(reinterpret_cast<T_GetSimInfoBlock*>(tiny));
  P_DllCrashTesten(reinterpret_cast<T_CrashTestenBlock*>(tiny));
  T_InfoEndeBlock end{sizeof(end), 0, 0, 0, 0};
  P_DllInfoEnde(&end);
  EXPECT_EQ(end.done, 1);
  P_DllSpeicherFrei();
}

}  // namespace
