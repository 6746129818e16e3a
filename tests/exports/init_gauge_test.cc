// The gauge check of the job start, seen by a host through the real callbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corvalin.h"
#include "support/temp_dir.h"

namespace {

using corvalin::testing::ReadFile;
using corvalin::testing::TempDir;
using corvalin::testing::WriteFile;

struct Shown {
  uint32_t context;
  std::string text;  // "<null>" for address 0
};
std::vector<Shown> g_shown;
std::string g_translation;

void CORVALIN_CALL HostTranslate(char** text) {
  g_translation = std::string("EN:") + *text;
  *text = g_translation.data();  // valid until the next translation; the library copies it
}

void CORVALIN_CALL HostMessage(uint32_t context, const char* text) {
  g_shown.push_back({context, text == nullptr ? "<null>" : text});
}

uint32_t Address(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

TEST(InitExportTest, ChangedGaugeReachesTheMessageCallback) {
  TempDir dir;
  const std::string host_d10 = dir.Path("HOST.D10");
  WriteFile(host_d10, "!M_COMP :BREMWALDE;\r\n!M_TYP :VK3;\r\n!GAUGE   :10;\r\n");
  WriteFile(dir.Path("HOST.D45"), "$W;\r\n");
  const std::string output = dir.Path("MUSTER.IDX");
  const std::string machine = "BREMWALDE VK3";

  T_InitBlock block = {};
  block.size = sizeof(block);
  block.NeedleCount = 120;
  block.ModelImageOn = 1;
  block.gauge = 12;
  block.OutputPath = Address(output.c_str());
  block.MachineParamFile = Address(host_d10.c_str());
  block.MachineName = Address(machine.c_str());
  block.TranslateCallback = Address(reinterpret_cast<const void*>(&HostTranslate));
  block.MessageCallback = Address(reinterpret_cast<const void*>(&HostMessage));
  block.MessageContext = 0x12345678;
  g_shown.clear();
  P_DllInit(&block);

  ASSERT_EQ(g_shown.size(), 3u);
  EXPECT_EQ(g_shown[0].text, "EN:Feinheit wurde ge\xE4ndert!");
  EXPECT_EQ(g_shown[1].text, "EN:Bitte die Maschinenparameter kontrollieren");
  EXPECT_EQ(g_shown[2].text, "<null>");
  for (const Shown& s : g_shown) EXPECT_EQ(s.context, 0x12345678u);
  // The working parameter file is written with the machine file set at the job end.
  EXPECT_EQ(ReadFile(dir.Path("MUSTER.D10")), "<missing>");

  // The working copy is made afresh from the host's file, which still says 10.
  block.gauge = 10;
  g_shown.clear();
  P_DllInit(&block);
  EXPECT_TRUE(g_shown.empty());
  P_DllSpeicherFrei();

  // A job with a row: its set holds the changed gauge, the host's file stays as it was.
  block.gauge = 12;
  P_DllInit(&block);
  T_NeueZeileBlock row = {};
  row.size = sizeof(row);
  row.direction = '>';
  row.combRequest = 255;
  P_DllAddNeueZeile(&row);
  const std::vector<uint8_t> codes(120, 'M');
  T_SelektionBlock selection = {};
  selection.size = sizeof(selection);
  selection.frontCodes = Address(codes.data());
  selection.backCodes = Address(codes.data());
  selection.rackingChangeNeedle = 65535;
  P_DllAddSelektion(&selection);
  g_shown.clear();
  T_InfoEndeBlock end = {};
  end.size = sizeof(end);
  P_DllInfoEnde(&end);
  P_DllSpeicherFrei();
  for (const Shown& s : g_shown) ADD_FAILURE() << s.text;
  const std::string d10 = ReadFile(dir.Path("MUSTER.D10"));
  EXPECT_EQ(d10.find("!M_COMP :BREMWALDE;\r\n!M_TYP :VK3;\r\n!GAUGE   :12;\r\n"), 0u) << d10;
  EXPECT_EQ(ReadFile(host_d10), "!M_COMP :BREMWALDE;\r\n!M_TYP :VK3;\r\n!GAUGE   :10;\r\n");
}

}  // namespace
