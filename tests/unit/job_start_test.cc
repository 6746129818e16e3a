/*
 * Tests how DllInit starts a job from InitSettings and HostCallbacks. It reads the host's
 * parameter set (HOST.D10 and the HOST.D45 of the same name), fits the gauge, resets what an
 * earlier job left in the Library, and derives carrier geometry, output rows and value tables.
 * Each test writes files into a TempDir with an OUT folder, calls DllInit on a fixture Library
 * that lives through the whole test, then inspects lib_.job and the files on disk. FakeHost wraps
 * every translated text in angle brackets, so the expectations show which texts passed through
 * translation. platform::FaultArm makes the nth file call fail, to cover a set that is present but
 * unreadable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/lifecycle.h"
#include "job/library.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace corvalin {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::SampleParamsDir;
using testing::TempDir;
using testing::WriteFile;

// One message call as the host received it. The defaulted == lets whole vectors of messages be
// compared.
struct Message {
  uint32_t context;
  std::string text;  // "<null>" for address 0
  bool operator==(const Message&) const = default;
};

// A host that records its messages and marks every translation.
struct FakeHost {
  std::vector<Message> messages;
  std::vector<std::string> translated;

  // Translate records the German text and returns it inside < >. With with_message false, Message
  // stays unset, which is the case of a host without a message callback.
  HostCallbacks Callbacks(bool with_message = true) {
    HostCallbacks c;
    c.MessageContext = 0xC0FFEE;
    c.Translate = [this](const std::string& german) {
      translated.push_back(german);
      return "<" + german + ">";
    };
    if (with_message) {
      c.Message = [this](uint32_t context, const char* text) {
        messages.push_back({context, text == nullptr ? "<null>" : text});
      };
    }
    return c;
  }
};

class JobStartTest : public ::testing::Test {
 protected:
  // The host's parameter set "HOST.D10"/"HOST.D45" and the output "OUT/MUSTER.IDX".
  void SetUp() override {
    // OUT is where the working copies OUT/MUSTER.D10 and .D45 would go. Several tests check that
    // the start does not write them there.
    std::filesystem::create_directory(dir_.path() / "OUT");
    settings_.NeedleCount = 200;
    settings_.ModelImageOn = 1;
    settings_.OutputPath = dir_.Path("OUT/MUSTER.IDX");
    settings_.MachineParamFile = dir_.Path("HOST.D10");
    settings_.MachineName = "BREMWALDE VK4";
    settings_.ClampPositions = "12";
  }
  void WriteHostSet(const std::string& d10, const std::string& d45) {
    WriteFile(dir_.Path("HOST.D10"), d10);
    WriteFile(dir_.Path("HOST.D45"), d45);
  }
  // Path of the working copy with the given extension, which shares OutputPath's name MUSTER.
  std::string Working(const char* extension) const { return dir_.Path(std::string("OUT/MUSTER.") + extension); }

  // lib_ lives through a whole test, so a loop of DllInit calls restarts the same Library each
  // time.
  TempDir dir_;
  InitSettings settings_;
  Library lib_;
  FakeHost host_;
};

// A gauge change tells the host two translated texts and then makes one call with a null text,
// recorded as "<null>".
const std::vector<Message> kGaugeMessages = {
    {0xC0FFEE, "<Feinheit wurde ge\xE4ndert!>"},
    {0xC0FFEE, "<Bitte die Maschinenparameter kontrollieren>"},
    {0xC0FFEE, "<null>"},
};

// Gauge 12 replaces the 10 only in the D10 text held in memory.
TEST_F(JobStartTest, ChangedGaugeIsRewrittenInTheWorkingCopyAndReported) {
  const std::string host_d10 = "!M_COMP :BREMWALDE;\r\n!GAUGE :10;\r\n!M_TYP :VK4;\r\n";
  WriteHostSet(host_d10, "$W;\r\n");
  settings_.Gauge = 12;
  DllInit(lib_, settings_, host_.Callbacks());
  EXPECT_EQ(lib_.job.Texts.D10Text, "!M_COMP :BREMWALDE;\r\n!GAUGE :12;\r\n!M_TYP :VK4;\r\n");
  EXPECT_EQ(ReadFile(dir_.Path("HOST.D10")), host_d10);  // the host's file stays
  EXPECT_EQ(host_.messages, kGaugeMessages);
  // The working files are written with the machine file set at the job end, not before.
  EXPECT_FALSE(Exists(Working("D10")));
  EXPECT_FALSE(Exists(Working("D45")));
}

TEST_F(JobStartTest, MatchingGaugeWritesNothingAndSaysNothing) {
  // LF line ends would turn into CR LF if the file were rewritten.
  const std::string d10 = "!M_COMP :BREMWALDE;\n!GAUGE          :12;\n";
  WriteHostSet(d10, "");
  settings_.Gauge = 12;
  // The gauge key is padded with spaces before its colon and still counts as a match for 12.
  DllInit(lib_, settings_, host_.Callbacks());
  EXPECT_EQ(lib_.job.Texts.D10Text, d10);
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(JobStartTest, MissingGaugeLineIsAppendedAndReported) {
  WriteHostSet("!M_COMP :BREMWALDE;\r\n", "");
  settings_.Gauge = 7;
  DllInit(lib_, settings_, host_.Callbacks());
  // A missing gauge key is appended as a new line, padded with spaces before the colon and ending
  // in CR LF.
  EXPECT_EQ(lib_.job.Texts.D10Text, "!M_COMP :BREMWALDE;\r\n!GAUGE          :7;\r\n");
  EXPECT_EQ(host_.messages, kGaugeMessages);
}

TEST_F(JobStartTest, GaugeChangeWithoutMessageCallbackOnlyRewrites) {
  WriteHostSet("!GAUGE :10;\r\n", "");
  settings_.Gauge = 12;
  // The gauge is still rewritten; only the report has nowhere to go.
  DllInit(lib_, settings_, host_.Callbacks(/*with_message=*/false));
  EXPECT_EQ(lib_.job.Texts.D10Text, "!GAUGE :12;\r\n");
  EXPECT_TRUE(host_.messages.empty());
}

// Gauge 0 leaves the file's 10 in place, and nothing is reported.
TEST_F(JobStartTest, GaugeZeroIsNotChecked) {
  WriteHostSet("!GAUGE :10;\r\n", "");
  settings_.Gauge = 0;
  DllInit(lib_, settings_, host_.Callbacks());
  EXPECT_EQ(lib_.job.Texts.D10Text, "!GAUGE :10;\r\n");
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(JobStartTest, JobStateAfterStart) {
  WriteHostSet("!M_COMP :BREMWALDE;\r\n!M_TYP :VK4;\r\n!YARNLINE :(1,2);\r\n"
               "!SPEED :(10,11,12,1,2,3,4,5,6,7);\r\n!KULIERVARFRONT :(5,6,,8);\r\n",
               "$W;\r\n&W();\r\n");
  // Leftovers of an earlier job.
  JobState& job = lib_.job;
  job.Sim.RowCount = 9;
  job.Sim.SimRowCount = 9;
  job.Sim.DirectionChangeCount = 4;
  job.Sim.LastDirection = '<';
  job.Texts.NextWRegister = 7;
  job.Model.UsedMin = 3;
  job.Texts.CarriersUsed = "bc";
  job.Sim.RowComments = {"x"};
  job.Sim.YarnLine = "old";
  job.Sim.NeedleSections.push_back({});
  // The four values are position, rail, side and order; the checks at the end expect every field
  // but the rail to be reset.
  job.Sim.CarrierSlots[2] = {100, 3, 'L', 2};
  job.Sim.CarrierSlots[6] = {5, 1, 'R', 1};
  job.Sim.JacquardShown = 1;
  job.Model.SpeedSlots[4] = 80;
  job.Model.TakeDownSlots[0] = "WA";
  job.Model.DensitySets[3][1] = {1250, "x"};

  settings_.SimulationOn = 1;
  settings_.LeftMargin = 0;
  // Three rails with widths 4 and 5 lead to the bar rows and half widths checked below.
  settings_.RailCount = 3;
  settings_.WidthKind0 = 4;
  settings_.WidthKinds123 = 5;
  settings_.FeedOffset = 6;
  settings_.ReadYarnLine = 1;
  settings_.FirstOutputRow = 5;
  settings_.LastOutputRow = 0;
  settings_.TzValue = 80;
  settings_.CombMargin = 2;
  settings_.CombPattern = "12";
  DllInit(lib_, settings_, host_.Callbacks());

  // Every counter and list the earlier job left is reset.
  EXPECT_EQ(job.Sim.RowCount, 0);
  EXPECT_EQ(job.Sim.SimRowCount, 0);
  EXPECT_EQ(job.Sim.DirectionChangeCount, 0);
  EXPECT_EQ(job.Sim.LastDirection, ' ');
  EXPECT_EQ(job.Texts.NextWRegister, 1);
  // UsedMin starts at 65535, and the model width is taken from NeedleCount 200.
  EXPECT_EQ(job.Model.UsedMin, 65535);
  EXPECT_EQ(job.Model.ModelWidth, 200);
  // A LeftMargin of 0 is recorded as NoLeftMargin 1.
  EXPECT_EQ(job.Settings.NoLeftMargin, 1);
  EXPECT_TRUE(job.Texts.CarriersUsed.empty());
  EXPECT_TRUE(job.Sim.RowComments.empty());
  EXPECT_TRUE(job.Sim.NeedleSections.empty());
  EXPECT_EQ(job.Sim.JacquardShown, 0);
  EXPECT_EQ(job.Sim.JacquardViews[0].LastSimRow, -1);
  EXPECT_EQ(job.Sim.JacquardViews[1].LastSimRow, 0);
  EXPECT_EQ(job.Sim.JacquardViews[0].Labels, std::vector<std::string>{""});

  // Words and head lines pass through the new translation callback.
  EXPECT_EQ(job.Settings.ColourWord, "<Farbe>");
  EXPECT_EQ(job.Settings.DensityWord, "<Festigkeit>");
  EXPECT_EQ(job.Settings.FrontWord, "<vorne>");
  EXPECT_EQ(job.Settings.BackWord, "<hinten>");
  EXPECT_EQ(job.Settings.Front1Word, "<1. Fs vorne>");
  EXPECT_EQ(job.Settings.Back2Word, "<2. Fs hinten>");
  EXPECT_EQ(job.Model.SpeedList, " \r\n<Geschwindigkeit:>\r\n");
  EXPECT_EQ(job.Model.TakeDownList, " \r\n<Warenabzug:>\r\n");
  EXPECT_EQ(job.Output.DensityList, " \r\n<Festigkeit:>\r\n");

  // Carrier geometry and the bar zone.
  EXPECT_EQ(lib_.job.Settings.BarRows, 7);
  EXPECT_EQ(lib_.job.Settings.HalfWidthLeft[0], 1);
  EXPECT_EQ(lib_.job.Settings.HalfWidthRight[0], 2);
  for (int kind = 1; kind <= 3; ++kind) {
    EXPECT_EQ(lib_.job.Settings.HalfWidthLeft[kind], 2);
    EXPECT_EQ(lib_.job.Settings.HalfWidthRight[kind], 2);
  }
  // FeedOffset 6 appears as -6 and +6 in the last two entries; the first two stay 0.
  EXPECT_EQ(job.Settings.FeedOffsets, (std::array<int16_t, 4>{0, 0, -6, 6}));
  EXPECT_EQ(lib_.job.Settings.CombInfo.Margin, 2);
  EXPECT_EQ(lib_.job.Settings.CombInfo.Pattern, "12");

  // Machine program files and tables.
  EXPECT_EQ(job.Settings.MachineParamFile, Working("D10"));
  // Both families are 3, one from the machine name "BREMWALDE VK4" and one from the set's M_COMP
  // and M_TYP.
  EXPECT_EQ(job.Settings.MachineFamily, 3);
  EXPECT_EQ(job.Settings.ParamFileFamily, 3);
  EXPECT_EQ(job.Sim.YarnLine, "(1,2)");
  EXPECT_EQ(job.Texts.SpeedPercent, 80);
  EXPECT_EQ(lib_.job.Texts.SpeedTable, (std::array<uint16_t, 10>{10, 11, 12, 1, 2, 3, 4, 5, 6, 7}));
  // For the list (5,6,,8), the empty third entry reads 0, the fourth reads 8, and the fifth, past
  // the end of the list, reads 65535.
  EXPECT_EQ(lib_.job.Texts.FrontDensityRegisters[2], 0);
  EXPECT_EQ(lib_.job.Texts.FrontDensityRegisters[3], 8);
  EXPECT_EQ(lib_.job.Texts.FrontDensityRegisters[4], 65535);
  // The program text gets $TZ from TzValue 80 and $TZ_U=0 from the unset TzUValue.
  EXPECT_NE(lib_.job.Texts.D45Text.find("$TZ=80;\r\n$TZ_U=0;"), std::string::npos)
      << lib_.job.Texts.D45Text;
  EXPECT_FALSE(Exists(Working("D45")));  // written with the machine file set at the job end

  // Output rows: a last row of 0 means no limit.
  EXPECT_EQ(job.Sim.OutputRows.First, 5);
  EXPECT_EQ(job.Sim.OutputRows.Last, 65535);
  EXPECT_EQ(job.Sim.RowsSkipped, 0);

  // Value tables and carrier slots.
  for (uint16_t slot : job.Model.SpeedSlots) EXPECT_EQ(slot, 65535);
  for (const std::string& slot : job.Model.TakeDownSlots) EXPECT_EQ(slot, "Empty");
  EXPECT_EQ(job.Model.DensitySets[3][1].Value, 0);
  EXPECT_EQ(job.Model.DensitySets[3][1].Name, "");
  for (int s = 0; s < kCarrierSlotCount; ++s) {
    // Positions reset to 32767, except slot 6, which gets 32766. Side and order are cleared.
    EXPECT_EQ(job.Sim.CarrierSlots[s].Position, s == 6 ? 32766 : 32767) << s;
    EXPECT_EQ(job.Sim.CarrierSlots[s].Side, 0);
    EXPECT_EQ(job.Sim.CarrierSlots[s].Order, 0);
  }
  EXPECT_EQ(job.Sim.CarrierSlots[2].Rail, 3);  // rails stay
  EXPECT_EQ(job.Sim.CarrierSlots[6].Rail, 1);
}

TEST_F(JobStartTest, CarrierHalfWidthsAndBarRows) {
  struct Case {
    uint16_t w0, w123, rails;
    int16_t left0, right0, left, right;
    uint16_t bar_rows;
  };
  // Width 4 splits as 1 left and 2 right, width 5 as 2 and 2. A kind 0 width of 0 gives a right of
  // -1, while kinds 1 to 3 give 0. The bar rows fit 2 × rails + 1 (1 rail → 3, 3 rails → 7) and 0
  // for no rails, so 40000 rails would give 80001 and are held at 65535.
  const std::vector<Case> cases = {
      {4, 4, 0, 1, 2, 1, 2, 0},  {5, 5, 3, 2, 2, 2, 2, 7},
      {0, 0, 1, 0, -1, 0, 0, 3}, {1, 1, 0, 0, 0, 0, 0, 0},
      // Rail counts whose rows pass 16 bits are held at the limit rather than wrapped.
      {1, 1, 32767, 0, 0, 0, 0, 65535}, {1, 1, 40000, 0, 0, 0, 0, 65535},
  };
  for (const Case& c : cases) {
    settings_.SimulationOn = 1;
    settings_.ModelImageOn = 0;
    settings_.WidthKind0 = c.w0;
    settings_.WidthKinds123 = c.w123;
    settings_.RailCount = c.rails;
    // HostCallbacks() sets no callbacks at all; only the geometry is checked.
    DllInit(lib_, settings_, HostCallbacks());
    EXPECT_EQ(lib_.job.Settings.HalfWidthLeft[0], c.left0) << c.w0;
    EXPECT_EQ(lib_.job.Settings.HalfWidthRight[0], c.right0) << c.w0;
    EXPECT_EQ(lib_.job.Settings.HalfWidthLeft[3], c.left) << c.w123;
    EXPECT_EQ(lib_.job.Settings.HalfWidthRight[3], c.right) << c.w123;
    EXPECT_EQ(lib_.job.Settings.BarRows, c.bar_rows) << c.rails;
  }
}

// With the model image off, neither file is read nor written and no gauge message is sent. The
// machine data, lists and output range stay empty, and D45Text keeps its old value.
TEST_F(JobStartTest, WithoutModelImageNoFileIsTouched) {
  WriteHostSet("!M_COMP :BREMWALDE;\r\n!M_TYP :VK4;\r\n!GAUGE :10;\r\n", "$W;\r\n");
  WriteFile(Working("D10"), "old d10");
  WriteFile(Working("D45"), "old d45");
  lib_.job.Texts.D45Text = "kept";
  lib_.job.Texts.SpeedTable.fill(9);
  settings_.ModelImageOn = 0;
  settings_.Gauge = 12;
  settings_.LastOutputRow = 30;
  settings_.FirstOutputRow = 2;
  DllInit(lib_, settings_, host_.Callbacks());
  EXPECT_EQ(ReadFile(Working("D10")), "old d10");
  EXPECT_EQ(ReadFile(Working("D45")), "old d45");
  EXPECT_EQ(ReadFile(dir_.Path("HOST.D10")), "!M_COMP :BREMWALDE;\r\n!M_TYP :VK4;\r\n!GAUGE :10;\r\n");
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(lib_.job.Settings.MachineParamFile, "");
  EXPECT_EQ(lib_.job.Settings.ParamFileFamily, 0);
  EXPECT_EQ(lib_.job.Model.SpeedList, "");
  EXPECT_EQ(lib_.job.Model.TakeDownList, "");
  EXPECT_EQ(lib_.job.Output.DensityList, "");
  EXPECT_EQ(lib_.job.Sim.OutputRows.First, 0);
  EXPECT_EQ(lib_.job.Sim.OutputRows.Last, 0);
  EXPECT_EQ(lib_.job.Sim.RowsSkipped, 0);
  EXPECT_EQ(lib_.job.Texts.D45Text, "kept");
  EXPECT_EQ(lib_.job.Texts.SpeedTable[0], 9);  // not reloaded without a parameter set
}

// Old working files belong to the set on disk: they leave with the next set written, not at a
// job start whose job may end without rows.
TEST_F(JobStartTest, MissingParameterFileLeavesOldWorkingFilesToTheJobEnd) {
  WriteFile(Working("D10"), "old d10");
  WriteFile(Working("D45"), "old d45");
  lib_.job.Texts.D45Text = "old text";
  // Without HOST files the start still sets the output range and the lists: Last 30 is kept and
  // RowsSkipped becomes 1.
  settings_.LastOutputRow = 30;
  DllInit(lib_, settings_, host_.Callbacks());
  EXPECT_EQ(ReadFile(Working("D10")), "old d10");
  EXPECT_EQ(ReadFile(Working("D45")), "old d45");
  EXPECT_EQ(lib_.job.Settings.MachineParamFile, "");
  EXPECT_EQ(lib_.job.Settings.ParamFileFamily, 0);
  EXPECT_EQ(lib_.job.Texts.D45Text, "");
  EXPECT_EQ(lib_.job.Sim.OutputRows.Last, 30);
  EXPECT_EQ(lib_.job.Sim.RowsSkipped, 1);
  EXPECT_EQ(lib_.job.Model.SpeedList, " \r\n<Geschwindigkeit:>\r\n");
}

// A set without HOST.D45 is not a failure: the program text is empty and no message is sent. STOLL
// CMS is read as family 5.
TEST_F(JobStartTest, MissingProgramTemplateGivesAnEmptyProgramText) {
  WriteFile(dir_.Path("HOST.D10"), "!M_COMP :STOLL;\r\n!M_TYP :CMS;\r\n");
  WriteFile(Working("D45"), "old d45");
  DllInit(lib_, settings_, host_.Callbacks());
  EXPECT_EQ(ReadFile(Working("D45")), "old d45");  // until the job end writes its set
  EXPECT_EQ(lib_.job.Texts.D45Text, "");
  EXPECT_EQ(lib_.job.Records.ParamSetFailure.Failed, 0);
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(lib_.job.Settings.ParamFileFamily, 5);
  EXPECT_EQ(lib_.job.Settings.MachineParamFile, Working("D10"));
}

// A parameter set that is there but cannot be read is a failure, told at once, never a set
// without keys: the family does not fall back to 0 unnoticed, the gauge is not edited, and the
// job end will write nothing. Each file call of reading the two files fails in turn; a failing
// close loses nothing, as everything is read by then.
TEST_F(JobStartTest, UnreadableParameterSetIsAFailureNotAMissingKey) {
  WriteHostSet("!M_COMP :BREMWALDE;\r\n!M_TYP :VK4;\r\n!GAUGE :10;\r\n", "$W;\r\n");
  settings_.Gauge = 12;
  struct Case {
    int nth;
    const char* failing;  // nullptr: no failure
  };
  // D10: open, read, read to the end, close; then the same for the D45.
  const std::vector<Case> cases = {{1, "HOST.D10"}, {2, "HOST.D10"}, {3, "HOST.D10"},
                                   {4, nullptr},    {5, "HOST.D45"}, {6, "HOST.D45"},
                                   {7, "HOST.D45"}, {8, nullptr},    {9, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    host_.messages.clear();
    // Arms a failure at the nth file call of this DllInit only. FaultDisarm follows at once, so
    // the checks and the next case run without faults.
    platform::FaultArm(platform::FaultKind::kFile, c.nth);
    DllInit(lib_, settings_, host_.Callbacks());
    platform::FaultDisarm();
    if (c.failing == nullptr) {
      EXPECT_EQ(lib_.job.Records.ParamSetFailure.Failed, 0);
      EXPECT_EQ(lib_.job.Settings.ParamFileFamily, 3);
      EXPECT_EQ(host_.messages, kGaugeMessages);
      continue;
    }
    const std::string path = dir_.Path(c.failing);
    EXPECT_EQ(lib_.job.Records.ParamSetFailure.Failed, 1);
    // The failure keeps the platform's error code and the path of the file that failed. The host
    // gets one message: the translated heading, then that path and the error's text.
    EXPECT_EQ(lib_.job.Records.ParamSetFailure.ErrorCode, platform::IoErrorCode());
    EXPECT_EQ(lib_.job.Records.ParamSetFailure.Path, path);
    const std::string reason = platform::ErrorText(platform::IoErrorCode());
    EXPECT_EQ(host_.messages,
              (std::vector<Message>{{0xC0FFEE, "<Datei nicht lesbar:> " + path + ": " + reason}}));
    EXPECT_EQ(lib_.job.Texts.D10Text, "");
    EXPECT_EQ(lib_.job.Texts.D45Text, "");
    // Still a job with a parameter set, whose files the job end will not write.
    EXPECT_EQ(lib_.job.Settings.MachineParamFile, Working("D10"));
    EXPECT_FALSE(Exists(Working("D10")));
  }
}

// The parameter file is the working copy itself. The start must leave it as it was and still read
// the D45 beside it, and VK1 is family 1.
TEST_F(JobStartTest, ParameterFileThatIsTheWorkingFileSurvives) {
  // The host names the very file that the job would copy its parameter set to.
  const std::string d10 = "!M_COMP :BREMWALDE;\r\n!M_TYP :VK1;\r\n";
  WriteFile(Working("D10"), d10);
  WriteFile(Working("D45"), "$W;\r\n");
  settings_.MachineParamFile = Working("D10");
  DllInit(lib_, settings_, host_.Callbacks());
  EXPECT_EQ(ReadFile(Working("D10")), d10);
  EXPECT_EQ(lib_.job.Texts.D45Text, "$W;\r\n");
  EXPECT_EQ(lib_.job.Settings.ParamFileFamily, 1);
}

TEST_F(JobStartTest, CombStatementDroppedOnlyForFamily3WithClampPositionsZero) {
  const std::string d10_vk4 = "!M_COMP :BREMWALDE;\r\n!M_TYP :VK5;\r\n";
  const std::string d10_vk3 = "!M_COMP :BREMWALDE;\r\n!M_TYP :VK3;\r\n";
  const std::string d45 = "A;\r\n$comb;\r\nB;\r\n$COMB;\r\n";
  struct Case {
    std::string d10, clamps, text;
  };
  // Only clamp positions of exactly "0" on a family 3 set remove the statement. "00", an empty
  // string, or a VK3 set (family 2) leave the text whole. The removed statement's CR LF stays
  // behind as an empty line.
  const std::vector<Case> cases = {
      {d10_vk4, "0", "A;\r\n\r\nB;\r\n$COMB;\r\n"},  // the first occurrence only
      {d10_vk4, "00", d45},
      {d10_vk4, "", d45},
      {d10_vk3, "0", d45},
  };
  settings_.MachineName = "SHIMA";  // no start statements to disturb the text
  for (const Case& c : cases) {
    WriteHostSet(c.d10, d45);
    settings_.ClampPositions = c.clamps;
    DllInit(lib_, settings_, host_.Callbacks());
    EXPECT_EQ(lib_.job.Texts.D45Text, c.text) << c.clamps;
  }
}

TEST_F(JobStartTest, OutputRowRange) {
  settings_.FirstOutputRow = 3;
  settings_.LastOutputRow = 9;
  DllInit(lib_, settings_, host_.Callbacks());
  EXPECT_EQ(lib_.job.Sim.OutputRows.First, 3);
  EXPECT_EQ(lib_.job.Sim.OutputRows.Last, 9);
  EXPECT_EQ(lib_.job.Sim.OutputRows.Counter, 0);
  // A set range starts with Counter at 0, and RowsSkipped is 1.
  EXPECT_EQ(lib_.job.Sim.RowsSkipped, 1);
}

// Needle arrays keep their codes when the count stays 200, and dynamic densities keep their values
// but lose their flag. Growing to 250 keeps old entries and fills the new ones with 0.
TEST_F(JobStartTest, SecondStartKeepsNeedleArraysOfSameLength) {
  DllInit(lib_, settings_, HostCallbacks());
  lib_.job.Sim.FrontCodes[10] = 7;
  lib_.job.Sim.BackCodes[199] = 8;
  lib_.job.Sim.DynamicDensities[1].Values[5] = -3;
  lib_.job.Sim.DynamicDensities[1].Flag = 1;
  DllInit(lib_, settings_, HostCallbacks());
  ASSERT_EQ(lib_.job.Sim.FrontCodes.size(), 200u);
  EXPECT_EQ(lib_.job.Sim.FrontCodes[10], 7);
  EXPECT_EQ(lib_.job.Sim.BackCodes[199], 8);
  EXPECT_EQ(lib_.job.Sim.DynamicDensities[1].Values[5], -3);
  EXPECT_EQ(lib_.job.Sim.DynamicDensities[1].Flag, 0);

  settings_.NeedleCount = 250;
  DllInit(lib_, settings_, HostCallbacks());
  ASSERT_EQ(lib_.job.Sim.BackCodes.size(), 250u);
  EXPECT_EQ(lib_.job.Sim.BackCodes[199], 8);
  EXPECT_EQ(lib_.job.Sim.BackCodes[249], 0);
}

// Every sample parameter set starts a job: its family is recognised and its statements land
// at the template's markers.
TEST_F(JobStartTest, SampleParameterSets) {
  struct Case {
    const char* set;
    const char* machine;
    uint8_t family;
    std::vector<std::string> expected;  // pieces that the program text must hold
  };
  const std::vector<Case> cases = {
      {"VK1", "BREMWALDE VK1", 1, {"$TZ=100;", "$Y=11;"}},
      {"VK3", "BREMWALDE VK3", 2, {"$TZ=80;\r\n$W;", "$WA=30;\r\n&W();"}},
      {"VK4", "BREMWALDE VK4", 3,
       {"$TZ=80;\r\n$Name=0; {Demo}\r\n$Kopp=4;\r\n$TZ_U=81;\r\n$TZ_N=82;\r\n$W;",
        "&INIT();\r\n\r\n&MAIN"}},
      {"SHIMA", "SHIMA SES", 4, {"$Y=15;\r\n$FF_COLOR;"}},
      {"STOLL", "STOLL CMS", 5, {"$Y=11;"}},
  };
  for (const Case& c : cases) {
    const std::filesystem::path from = SampleParamsDir() / c.set;
    settings_.MachineParamFile = from.string() + ".D10";
    settings_.MachineName = c.machine;
    settings_.ClampPositions = "0";
    // Gauge 0 leaves the D10 as it was read, so D10Text must equal the file byte for byte.
    settings_.Gauge = 0;
    settings_.TzValue = 80;
    settings_.TzUValue = 81;
    settings_.TzNValue = 82;
    settings_.WaValue = 30;
    settings_.KoppValue = 4;
    settings_.ProgramName = "Demo";
    DllInit(lib_, settings_, host_.Callbacks());
    EXPECT_EQ(lib_.job.Settings.ParamFileFamily, c.family) << c.set;
    EXPECT_EQ(lib_.job.Texts.D10Text, ReadFile(settings_.MachineParamFile)) << c.set;
    const std::string& text = lib_.job.Texts.D45Text;
    for (const std::string& piece : c.expected) {
      EXPECT_NE(text.find(piece), std::string::npos) << c.set << " lacks " << piece << "\n" << text;
    }
    EXPECT_EQ(text.find("$COMB;"), std::string::npos) << c.set;
    // Family 4 is left out of the register and speed checks.
    if (c.family != 4) {
      EXPECT_EQ(lib_.job.Texts.FrontDensityRegisters[0], 20) << c.set;
      EXPECT_EQ(lib_.job.Texts.BackDensityRegisters[19], 79) << c.set;
      EXPECT_NE(lib_.job.Texts.SpeedTable[0], 0) << c.set;
    }
  }
}

}  // namespace
}  // namespace corvalin
