/*
 * Checks the installer's logic against FakeServices: language lookup, the write-if-absent rule,
 * the exact unpack command lines and the order of steps, which settings survive, where shortcuts
 * go, and how failures are reported. Most tests run Install on a fresh fake and then inspect its
 * log, command_lines, messages, links and settings. The fixture's short forms make the archive and
 * the system folder appear in 8.3 form on command lines, while the tool path stays long. Tests
 * that vary the machine per case build a new FakeServices inside the loop, so cases share no
 * state.
 */
#include "core/install_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/fake_services.h"

namespace setup {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "Spain" is only the hint of Spanish, so it gives German. A near name such as "Englis" or
// "English2" must not match, and the empty text also falls back to 1.
TEST(LanguageFromSetting, ComparesNamesWithoutCaseAndFallsBackToGerman) {
  struct Case {
    const char* value;
    int language;
  };
  const Case cases[] = {
      {"German", 1},  {"English", 2}, {"english", 2}, {"ENGLISH", 2}, {"fRENCH", 3},
      {"Italian", 4}, {"Spanish", 5}, {"Spain", 1},   {"", 1},        {"Klingon", 1},
      {"Englis", 1},  {"English2", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageFromSetting(c.value), c.language) << '"' << c.value << '"';
  }
}

TEST(LanguageFromSetting, MissingKeyReadsAsEnglish) {
  FakeServices os;
  // The fake holds no settings, so ReadProfile returns the fallback "English", which maps to 2.
  EXPECT_EQ(LanguageFromSetting(ReadSetting(os, "System", "Language", "English")), 2);
}

TEST(WriteSettingIfAbsent, WritesOnlyMissingKeysOrTheMarkerValue) {
  FakeServices os;
  // Seeded in folded form, as the fake stores keys.
  os.settings["SYSTEM"]["TAVIN"] = "Mine";
  os.settings["FILES"]["TAVINTEMP"] = "#678";
  os.settings["EXPORT"]["MATYP"] = "#6789";
  WriteSettingIfAbsent(os, "System", "Tavin", "Fadolin");
  WriteSettingIfAbsent(os, "Files", "TavinTemp", "C:\\TAVIN\\TEMP\\");
  // "#6789" only resembles the marker and must be kept.
  WriteSettingIfAbsent(os, "Export", "MaTyp", "x");
  // A key in a section that does not exist yet counts as missing and is created.
  WriteSettingIfAbsent(os, "New", "Key", "v");
  EXPECT_EQ(os.Setting("System", "Tavin"), "Mine");
  EXPECT_EQ(os.Setting("Files", "TavinTemp"), "C:\\TAVIN\\TEMP\\");
  EXPECT_EQ(os.Setting("Export", "MaTyp"), "#6789");
  EXPECT_EQ(os.Setting("New", "Key"), "v");
}

// A fresh machine: no settings file, nothing on the desktop, short forms for the archive and
// the system folder as Windows reports them.
class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    // The archive's long path is the setup folder "C:\Media\" plus kArchiveName. The tool has no
    // entry, so it stays long in the expected lines.
    os.short_forms["C:\\Media\\Vk900.Zip"] = "C:\\MEDIA\\VK900.ZIP";
    os.short_forms["C:\\windows\\system32"] = "C:\\WINDOWS\\SYSTEM32";
  }
  FakeServices os;
};

TEST_F(InstallTest, RunsTheSevenUnpackCommandsInOrderThroughTheInterpreter) {
  Install(os, 3);
  // The interpreter comes first, quoted, with /D /S /C. Then an outer quote opens the command, and
  // each path carries its own quotes. Each expected line ends with the file name and the closing
  // outer quote.
  const std::string head =
      "\"C:\\windows\\system32\\cmd.exe\" /D /S /C \"\"C:\\Media\\Pkunzip.Exe\" -o "
      "\"C:\\MEDIA\\VK900.ZIP\" ";
  EXPECT_THAT(os.command_lines,
              ElementsAre(head + "\"C:\\TAVIN\\Vk900\" Vk900.Exe\"",
                          head + "\"C:\\TAVIN\\Vk900\" Kastorim.Exe\"",
                          head + "\"C:\\TAVIN\\Vk900\" Wortab.Txt\"",
                          head + "\"C:\\TAVIN\\Vk900\" Brem.Pal\"",
                          head + "\"C:\\TAVIN\\Vk900\\Temp\" Tausch.D14\"",
                          head + "\"C:\\WINDOWS\\SYSTEM32\" Corvalin.Dll\"",
                          head + "\"C:\\TAVIN\\Vk900\" Memshare.Dll\""));
  EXPECT_THAT(os.messages, ElementsAre("Installation finished"));
}

TEST_F(InstallTest, ClearsStaleFilesAndKeysAtTheirPlaceInTheSequence) {
  Install(os, 1);
  // Collects every log entry up to the first settings write; rfind(..., 0) == 0 is a prefix test.
  std::vector<std::string> steps;
  for (const std::string& entry : os.log) {
    if (entry.rfind("write", 0) == 0) break;
    steps.push_back(entry);
  }
  // The stale library goes before any unpack command runs. The two .Sym files and the SymbolSim
  // key are cleared between the third and fourth commands.
  EXPECT_THAT(steps, ElementsAre("mkdir C:\\Tavin\\Vk900\\Temp",
                                 "delete C:\\TAVIN\\Vk900\\Corvalin.Dll", "run in C:\\",
                                 "run in C:\\", "run in C:\\", "delete C:\\TAVIN\\Vk900\\Brem.Sym",
                                 "delete C:\\TAVIN\\Vk900\\Sim.Sym",
                                 "delete key [Files] SymbolSim", "run in C:\\", "run in C:\\",
                                 "run in C:\\", "run in C:\\"));
  // The window disappears before the final message, which is the last thing shown.
  ASSERT_GE(os.log.size(), 2u);
  // The ASSERT above keeps size() - 2 from wrapping below zero.
  EXPECT_EQ(os.log[os.log.size() - 2], "hide");
  EXPECT_EQ(os.log.back(), "message Installation finished");
}

TEST_F(InstallTest, FreshMachineGetsLanguageTavinAndTempFolderOnly) {
  Install(os, 5);
  EXPECT_EQ(os.Setting("System", "Language"), "Spanish");
  EXPECT_EQ(os.Setting("System", "Tavin"), "Fadolin");
  EXPECT_EQ(os.Setting("Files", "TavinTemp"), "C:\\TAVIN\\TEMP\\");
  // Absent because the machine data file does not exist on the fresh fake.
  EXPECT_FALSE(os.HasSetting("Export", "MaTyp"));
  // Counts keys: SYSTEM holds only Language and Tavin, and FILES holds only TavinTemp.
  EXPECT_EQ(os.settings["SYSTEM"].size(), 2u);
  EXPECT_EQ(os.settings["FILES"].size(), 1u);
}

TEST_F(InstallTest, ExistingSettingsKeepTheirValuesExceptLanguageAndStaleKeys) {
  os.settings["SYSTEM"] = {{"LANGUAGE", "German"}, {"TAVIN", "Elsewhere"}};
  os.settings["FILES"] = {{"SYMBOLSIM", "1"}, {"EXPORTMATYP", "2"}, {"TAVINTEMP", "D:\\T\\"}};
  os.settings["EXPORT"] = {{"MATYP", "D:\\own.d10"}};
  // Added under another letter case, so it exists through folding, yet the MaTyp value already set
  // must stay.
  os.AddFile("C:\\TAVIN\\ma-typ\\brem\\VK948.D10");
  Install(os, 2);
  // Language is the only seeded key that is overwritten; SymbolSim and ExportMaTyp are removed.
  EXPECT_EQ(os.Setting("System", "Language"), "English");
  EXPECT_EQ(os.Setting("System", "Tavin"), "Elsewhere");
  EXPECT_EQ(os.Setting("Files", "TavinTemp"), "D:\\T\\");
  EXPECT_EQ(os.Setting("Export", "MaTyp"), "D:\\own.d10");
  EXPECT_FALSE(os.HasSetting("Files", "SymbolSim"));
  EXPECT_FALSE(os.HasSetting("Files", "ExportMaTyp"));
}

TEST_F(InstallTest, MachineDataFileIsRecordedOnlyWhenItExistsAndTheKeyIsAbsent) {
  os.AddFile("C:\\tavin\\ma-typ\\BREM\\Vk948.d10");
  Install(os, 1);
  // The key takes the text of kMachineDataFile as written in the header.
  EXPECT_EQ(os.Setting("Export", "MaTyp"), "C:\\tavin\\ma-typ\\BREM\\Vk948.d10");
}

TEST_F(InstallTest, ShortcutsGoBesideOlderInstallationsOrOnTheDesktop) {
  struct Case {
    bool tr4400, tavin;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {false, false, {""}},
      {true, false, {"\\TR4400"}},
      {false, true, {"\\Tavin"}},
      {true, true, {"\\TR4400", "\\Tavin"}},
  };
  for (const Case& c : cases) {
    // A new fake per case keeps links and files from carrying over; it hides the fixture's os.
    FakeServices os;
    // A key holding the marker counts as absent, so Install still writes "Fadolin".
    os.settings["SYSTEM"]["TAVIN"] = "#678";
    if (c.tr4400) os.AddFile(os.desktop + "\\TR4400\\Garnwerker.Pif");
    // Lower-case "tavin" still matches through folding.
    if (c.tavin) os.AddFile(os.desktop + "\\tavin\\TAVIN.PIF");
    Install(os, 1);
    std::vector<std::string> expected;
    for (const std::string& folder : c.folders) {
      expected.push_back(os.desktop + folder + "\\Vk900.Lnk -> C:\\Tavin\\Vk900\\Vk900.Exe (VK900)");
    }
    EXPECT_EQ(os.links, expected) << c.tr4400 << c.tavin;
    EXPECT_EQ(os.Setting("System", "Tavin"), "Fadolin");
  }
}

TEST_F(InstallTest, FailuresOfServicesDoNotStopTheInstallation) {
  os.processes_start = false;
  os.shell_links_work = false;
  EXPECT_FALSE(Install(os, 4));
  // No process starts, so each of the seven commands yields the plain "Error" text. Installation
  // goes on and the settings are still written.
  EXPECT_EQ(std::count(os.messages.begin(), os.messages.end(), "Error"), 7);
  // Nothing was unpacked: that is no finished installation.
  EXPECT_EQ(os.messages.back(), "Installation incomplete");
  EXPECT_EQ(os.Setting("System", "Language"), "Italian");
  EXPECT_EQ(os.Setting("System", "Tavin"), "Fadolin");
}

TEST_F(InstallTest, AShortcutThatCannotBeMadeIsSkippedWithoutAMessage) {
  os.shell_links_work = false;
  // A failed shortcut produces no message and does not count against the result.
  EXPECT_TRUE(Install(os, 1));
  EXPECT_THAT(os.messages, ElementsAre("Installation finished"));
}

// The unzip tool's exit status decides: every file it failed on is named in an "Error" message
// at its place in the sequence, the remaining steps all run, and the end says "incomplete".
TEST_F(InstallTest, UnpackFailuresAreNamedAndTheInstallationEndsIncomplete) {
  // The seven files in the order their commands run.
  const std::vector<std::string> all = {"Vk900.Exe",  "Kastorim.Exe", "Wortab.Txt",
                                        "Brem.Pal",   "Tausch.D14",   "Corvalin.Dll",
                                        "Memshare.Dll"};
  struct Case {
    const char* what;
    std::map<std::string, uint32_t> status;
    std::vector<std::string> messages;
  };
  std::map<std::string, uint32_t> archive_missing;
  std::vector<std::string> seven_errors;
  for (const std::string& file : all) {
    // Status 1 for every file, so seven "Error: FILE" messages in order, then "incomplete".
    archive_missing[file] = 1;
    seven_errors.push_back("Error: " + file);
  }
  seven_errors.push_back("Installation incomplete");
  const Case cases[] = {
      {"all unpacked", {}, {"Installation finished"}},
      {"archive missing", archive_missing, seven_errors},
      {"one file not in the archive",
       {{"Wortab.Txt", 1}},
       {"Error: Wortab.Txt", "Installation incomplete"}},
      {"library not writable, odd statuses",
       {{"Corvalin.Dll", 2}, {"Memshare.Dll", 0xFFFFFFFFu}},
       {"Error: Corvalin.Dll", "Error: Memshare.Dll", "Installation incomplete"}},
  };
  for (const Case& c : cases) {
    FakeServices os;
    os.unpack_status = c.status;
    os.AddFile("C:\\tavin\\ma-typ\\BREM\\Vk948.d10");
    // Install returns true only when no file is listed, so every command returns 0.
    EXPECT_EQ(Install(os, 2), c.status.empty()) << c.what;
    EXPECT_EQ(os.messages, c.messages) << c.what;
    EXPECT_EQ(os.command_lines.size(), 7u) << c.what;
    // An error stands right after the command it reports on.
    for (size_t i = 0; i + 1 < os.log.size(); ++i) {
      if (os.log[i + 1].rfind("message Error", 0) == 0) {
        EXPECT_EQ(os.log[i], "run in C:\\") << c.what << " " << os.log[i + 1];
      }
    }
    EXPECT_EQ(os.Setting("System", "Language"), "English") << c.what;
    EXPECT_EQ(os.Setting("System", "Tavin"), "Fadolin") << c.what;
    EXPECT_EQ(os.Setting("Files", "TavinTemp"), "C:\\TAVIN\\TEMP\\") << c.what;
    EXPECT_EQ(os.Setting("Export", "MaTyp"), "C:\\tavin\\ma-typ\\BREM\\Vk948.d10") << c.what;
    EXPECT_EQ(os.links.size(), 1u) << c.what;
    ASSERT_GE(os.log.size(), 2u);
    EXPECT_EQ(os.log[os.log.size() - 2], "hide") << c.what;
  }
}

// Splits an interpreter line as "cmd /S /C" does (outer quotes off) and returns every character
// the interpreter would act on: those outside quotes that are not plain text.
std::string InterpreterActiveCharacters(const std::string& line) {
  const size_t c = line.find(" /C ");
  std::string rest = line.substr(c + 4);
  EXPECT_TRUE(rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') << line;
  rest = rest.substr(1, rest.size() - 2);
  std::string active;
  bool quoted = false;
  for (char ch : rest) {
    if (ch == '"') quoted = !quoted;
    // A "%" counts even inside quotes, since the interpreter expands it there. The other
    // characters count only outside quotes: `"C:\a&b"` gives nothing, while a bare `C:\a&b` gives
    // "&".
    if (ch == '%' || (!quoted && std::string_view("&|<>^()").find(ch) != std::string::npos)) {
      active += ch;
    }
  }
  // An odd number of quotes leaves quoted set, which means a path broke out of its quotes.
  EXPECT_FALSE(quoted) << line;
  return active;
}

TEST_F(InstallTest, FolderNamesWithInterpreterCharactersStayInsideQuotes) {
  // Blanks, "& ^ ( ) | < >", and one folder shaped to close a quote early. The system folder gets
  // such characters too.
  const char* folders[] = {"C:\\Setup & Co (2) ^x\\", "C:\\a|b>c<d\\", "C:\\x) & calc & (\\",
                           "C:\\My Disk\\setup files\\"};
  for (const char* folder : folders) {
    FakeServices os;
    os.setup_folder = folder;
    os.system = "C:\\Win (dir) & ^\\sys";
    Install(os, 1);
    ASSERT_EQ(os.command_lines.size(), 7u) << folder;
    for (const std::string& line : os.command_lines) {
      EXPECT_EQ(InterpreterActiveCharacters(line), "") << line;
      // The tool path has no short form here, so it must appear long and quoted with the folder
      // exactly as given.
      EXPECT_NE(line.find(std::string("\"") + folder + "Pkunzip.Exe\""), std::string::npos) << line;
    }
    EXPECT_THAT(os.messages, ElementsAre("Installation finished"));
  }
}

TEST_F(InstallTest, PercentInAFolderNameFallsBackToTheShortFormOrIsRefused) {
  os.setup_folder = "C:\\100% wool\\";
  // A "%" makes the path unsafe, so both tool and archive must use their 8.3 forms.
  os.short_forms["C:\\100% wool\\Pkunzip.Exe"] = "C:\\100WOO~1\\PKUNZIP.EXE";
  os.short_forms["C:\\100% wool\\Vk900.Zip"] = "C:\\100WOO~1\\VK900.ZIP";
  Install(os, 1);
  ASSERT_EQ(os.command_lines.size(), 7u);
  EXPECT_NE(os.command_lines[0].find("\"C:\\100WOO~1\\PKUNZIP.EXE\" -o \"C:\\100WOO~1\\VK900.ZIP\""),
            std::string::npos);

  FakeServices no_short_names;
  // No short form exists, so ShortPath returns the unsafe path unchanged. No command runs; seven
  // "Error" messages and "incomplete" follow.
  no_short_names.setup_folder = "C:\\%PATH%\\";
  Install(no_short_names, 1);
  EXPECT_THAT(no_short_names.command_lines, IsEmpty());
  EXPECT_EQ(std::count(no_short_names.messages.begin(), no_short_names.messages.end(), "Error"), 7);
  EXPECT_EQ(no_short_names.messages.back(), "Installation incomplete");
}

TEST(FitMainWindow, MirrorsTheLeftAndTopMargins) {
  // Distinct margins so that a left taken for a top (or the group box for a button) shows.
  const ControlBox group{6, 9, 199, 230};
  const ControlBox install{7, 246, 87, 25};
  const ControlBox cancel{112, 248, 88, 26};
  const WindowSize size = FitMainWindow(group, install, cancel, 313, 313 - 23);
  // Expected width: 7 and 10 added to cancel's right edge 200, giving 217.
  EXPECT_EQ(size.width, 112 + 88 + 7 + 10);
  // Cancel's bottom edge 274, plus the top margin 9, plus the 23 by which the window exceeds the
  // panel, gives 306.
  EXPECT_EQ(size.height, 248 + 26 + 9 + 23);
}

}  // namespace
}  // namespace setup
