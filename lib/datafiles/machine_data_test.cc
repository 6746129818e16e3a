/*
 * Checks that WriteMachineData writes the machine file set of a 40-needle model job, and that a
 * refused or failed write leaves any older set untouched. SetUp fills all five planes and hooks
 * the host callbacks, so each test sees every progress call and message the writer makes. The
 * files are read back through their directories and decoded row by row. SetIn snapshots the folder
 * so that one set can be compared whole with another.
 */
#include "datafiles/machine_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include "datafiles/data_file.h"
#include "datafiles/datafiles_test_util.h"
#include "datafiles/image_file.h"
#include "util/key_files.h"
#include "platform/platform.h"

namespace corvalin {
namespace {

using testing::CellValue;
using testing::ReadDirectory;
using testing::U16At;

using ProgressCall = std::tuple<int, int, int>;

// A job of 40 needles, 30 of them used from column 5 on, with 4 picture rows in every plane.
class MachineDataTest : public ::testing::Test {
 protected:
  // The callbacks record every progress triple (mode, total, position) and every message; a null
  // message text is stored as an empty string, so a count of messages still holds.
  void SetUp() override {
    HostCallbacks callbacks;
    callbacks.Progress = [this](uint8_t mode, uint16_t total, uint16_t pos) {
      progress_.emplace_back(mode, total, pos);
    };
    callbacks.Message = [this](uint32_t, const char* text) {
      messages_.push_back(text == nullptr ? std::string() : text);
    };
    // The set's file names all derive from this index path, so File("D01") names MUSTER.D01 in the
    // scratch folder.
    lib_ = testing::ModelJob(40, folder_.File("MUSTER.ABC"), std::move(callbacks));
    T_ModBild* planes[] = {&lib_->stores.ModelCarrierPlane, &lib_->stores.ModelRangePlane,
                           &lib_->stores.ModelSymbolPlane, &lib_->stores.ModelDensityPlane,
                           &lib_->stores.ModelTrackPlane};
    for (int i = 0; i < 5; ++i) testing::FillPlane(*lib_, *planes[i], kPlanes[i], 4);
    lib_->job.Model.ModelWidth = 30;
    // With first column 55 and width 30, cells 55 to 84 of each stored row are the model, which
    // the read-back test finds again at row bytes 150 to 179.
    lib_->job.Model.FirstColumn = 55;
    lib_->job.Sim.NeedleSections = {{12, 8}, {18, 9}};
    lib_->job.Model.ExportHead = "HEAD\r\n";
    lib_->job.Model.SymbolDefinitions = "SYMBOLS\r\n";
    // The writer continues the main progress from this step, so its first call is step 15;
    // clearing the list drops the calls made while the planes were filled.
    lib_->job.Output.ProgressStep = 14;
    progress_.clear();
  }

  std::string File(const std::string& ext) const { return folder_.File("MUSTER." + ext); }
  // The temporary this process writes a file of the set to.
  std::string Temporary(const std::string& ext) const {
    // Matches the path the failure messages name, so a test can block exactly this temporary with
    // a folder.
    return File(ext) + "." + std::to_string(platform::ProcessId()) + ".TMP";
  }

  // Mode 0 calls are the main progress; mode 1 calls are the inner per-row display, filtered out
  // here.
  std::vector<ProgressCall> MainSteps() const {
    std::vector<ProgressCall> steps;
    for (const ProgressCall& p : progress_) {
      if (std::get<0>(p) == 0) steps.push_back(p);
    }
    return steps;
  }

  // The plane numbers of the five stores, in the order of the stores array and of the extensions
  // D01, D02, D03, D05, D06; plane 2 is the one that gets an extra row.
  static constexpr int kPlanes[5] = {1, 2, 4, 5, 6};
  testing::ScratchFolder folder_;
  std::unique_ptr<Library> lib_;
  std::vector<ProgressCall> progress_;
  std::vector<std::string> messages_;
};

// Without a parameter set the set is the index, the five image files and the three text files D09,
// D11 and D12.
TEST_F(MachineDataTest, WritesTheWholeFileSetAndReadsBackThePlanes) {
  WriteMachineData(*lib_);

  EXPECT_EQ(MainSteps(), (std::vector<ProgressCall>{{0, 21, 15}, {0, 21, 16}, {0, 21, 17},
                                                    {0, 21, 18}, {0, 21, 19}, {0, 21, 20},
                                                    {0, 21, 21}}));
  // Inside each plane the rows count up; the inner display ends before step 21.
  EXPECT_EQ(std::count(progress_.begin(), progress_.end(), ProgressCall{1, 4, 4}), 5);
  // The inner display is closed with (1, 0, 0), and the next call must be the last main step, so
  // no row count is left showing.
  const auto end_inner = std::find(progress_.begin(), progress_.end(), ProgressCall{1, 0, 0});
  ASSERT_NE(end_inner, progress_.end());
  EXPECT_EQ(*(end_inner + 1), (ProgressCall{0, 21, 21}));
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(lib_->job.Output.DiskError.Failed, 0);

  // 2776 bytes is the index without a parameter set; the parameter test shows it grows by 384 to
  // 3160 once record 10 is added.
  EXPECT_EQ(ReadWholeFile(File("ABC")).size(), 2776u);
  const char* extensions[] = {"D01", "D02", "D03", "D05", "D06"};
  T_ModBild* stores[] = {&lib_->stores.ModelCarrierPlane, &lib_->stores.ModelRangePlane,
                         &lib_->stores.ModelSymbolPlane, &lib_->stores.ModelDensityPlane,
                         &lib_->stores.ModelTrackPlane};
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE(extensions[p]);
    const std::string f = ReadWholeFile(File(extensions[p]));
    // The main directory starts at byte 8; tag 256 holds the row width, 273 the strip offset and
    // 279 the strip byte count.
    const testing::Directory main = ReadDirectory(f, 8);
    ASSERT_TRUE(main.Ok);
    const uint32_t w = main[256];
    ASSERT_EQ(w, 330u);
    size_t at = main[273];
    std::vector<std::string> rows;
    // Each row is a 16-bit length followed by that many encoded bytes, and a zero length ends the
    // strip, so the strip is the rows plus that 2-byte terminator.
    while (uint16_t len = U16At(f, at)) {
      std::string row;
      ASSERT_TRUE(DecodeRow(reinterpret_cast<const uint8_t*>(f.data()) + at + 2, len, &row));
      rows.push_back(row);
      at += 2 + len;
    }
    EXPECT_EQ(at + 2, main[273] + main[279]);
    // Plane 2 carries one more row than the four that were filled, and its gap cells are filled
    // with 24 instead of 6.
    ASSERT_EQ(rows.size(), kPlanes[p] == 2 ? 5u : 4u);
    const char fill = kPlanes[p] == 2 ? 24 : 6;
    for (uint16_t i = 1; i <= 4; ++i) {
      const uint8_t* cells = stores[p]->Get(i);
      const std::string& row = rows[i - 1];
      ASSERT_EQ(row.size(), w);
      // Each 330-byte row is cells 0 to 49, 100 fill bytes, the 30 model cells from 55, 100 fill
      // bytes, then cells 90 to 139.
      EXPECT_EQ(row.substr(0, 50), std::string(reinterpret_cast<const char*>(cells), 50));
      EXPECT_EQ(row.substr(50, 100), std::string(100, fill));
      EXPECT_EQ(row.substr(150, 30), std::string(reinterpret_cast<const char*>(cells) + 55, 30));
      EXPECT_EQ(row.substr(180, 100), std::string(100, fill));
      EXPECT_EQ(row.substr(280), std::string(reinterpret_cast<const char*>(cells) + 90, 50));
    }
    if (kPlanes[p] == 2) {
      // The extra row takes the needle sections in order: 12 cells of 8 from byte 150, then 18
      // cells of 9 ending at byte 180.
      EXPECT_EQ(rows[4].substr(0, 50), std::string(50, 9));
      EXPECT_EQ(rows[4].substr(150, 12), std::string(12, 8));
      EXPECT_EQ(rows[4].substr(162, 18), std::string(18, 9));
      EXPECT_EQ(rows[4].substr(180, 100), std::string(100, 6));
      EXPECT_EQ(rows[4].substr(280), rows[3].substr(280));
    }
  }
  EXPECT_EQ(ReadWholeFile(File("D11")), "HEAD\r\n");
  EXPECT_EQ(ReadWholeFile(File("D12")), "SYMBOLS\r\n");
  EXPECT_EQ(ReadWholeFile(File("D09")), lib_->job.Model.SpeedList + lib_->job.Model.TakeDownList +
                                            lib_->job.Output.DensityList);
  EXPECT_FALSE(platform::FileExists(File("D04")));
  EXPECT_FALSE(platform::FileExists(File("D10")));
}

// Indexes 0 and 1 are front first and second, 2 and 3 back first and second. Set a prints 01250N12
// in front, 00000 in the brackets and 01300 at the back. Set b has a name but value 0, so it gets
// no line. Set c shows only its back second value, 00007X.
TEST_F(MachineDataTest, DensityLinesForSetsInUse) {
  T_ModFs& a = lib_->job.Model.DensitySets[0];
  a[0] = {1250, "N12"};
  a[2] = {1300, ""};
  T_ModFs& c = lib_->job.Model.DensitySets[2];
  c[3] = {7, "X"};
  lib_->job.Model.DensitySets[1][1] = {0, "named but zero"};
  const std::string head = lib_->job.Output.DensityList;
  WriteMachineData(*lib_);
  EXPECT_EQ(lib_->job.Output.DensityList,
            head + " Farbe [a]: vorne: 01250N12 (00000) hinten: 01300 (00000)\r\n" +
                " Farbe [c]: vorne: 00000 (00000) hinten: 00000 (00007X)\r\n");
  // D09 is the speed list, the take-down list and the density list joined; here the first two hold
  // only their headings.
  EXPECT_EQ(ReadWholeFile(File("D09")),
            " \r\nGeschwindigkeit:\r\n \r\nWarenabzug:\r\n" + lib_->job.Output.DensityList);
}

// The files in the scratch folder, by extension.
std::map<std::string, std::string> SetIn(const testing::ScratchFolder& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    files[name.substr(name.find('.') + 1)] = ReadWholeFile(entry.path().string());
  }
  return files;
}

// The same key count after the second write shows that no temporary is left; D03 and D11 change,
// while D01 matches byte for byte.
TEST_F(MachineDataTest, WritesNoFileButTheSetAndReplacesAnOlderSetWhole) {
  WriteMachineData(*lib_);
  const auto first = SetIn(folder_);
  std::vector<std::string> names;
  for (const auto& [ext, bytes] : first) names.push_back(ext);
  EXPECT_EQ(names, (std::vector<std::string>{"ABC", "D01", "D02", "D03", "D05", "D06", "D09",
                                             "D11", "D12"}));
  lib_->job.Model.ExportHead = "HEAD 2\r\n";
  testing::FillPlane(*lib_, lib_->stores.ModelSymbolPlane, 7, 4);
  WriteMachineData(*lib_);
  const auto second = SetIn(folder_);
  EXPECT_EQ(second.size(), first.size());
  EXPECT_EQ(second.at("D11"), "HEAD 2\r\n");
  EXPECT_NE(second.at("D03"), first.at("D03"));
  EXPECT_EQ(second.at("D01"), first.at("D01"));
  EXPECT_TRUE(messages_.empty());
}

// The older D01 and D09 stand in for a set already on disk. They must survive, and none of the new
// set's files may appear.
TEST_F(MachineDataTest, UnwritableIndexStopsTheStepAndKeepsOlderFiles) {
  ASSERT_TRUE(WriteWholeFile(File("D01"), "older image"));
  ASSERT_TRUE(WriteWholeFile(File("D09"), "older list"));
  // A folder in the place of the temporary makes the index file unwritable.
  std::filesystem::create_directory(Temporary("ABC"));
  WriteMachineData(*lib_);

  // Only step 15 is reported, so the index is written in step 15 and a failure there ends the job
  // before any image file.
  EXPECT_EQ(MainSteps(), std::vector<ProgressCall>{ProgressCall(0, 21, 15)});
  EXPECT_EQ(lib_->job.Output.DiskError.Failed, 0);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], "Fehler beim Diskhandling");
  // The file and the system's own reason.
  const std::string head = "Datei nicht geschrieben: " + Temporary("ABC") + ": ";
  EXPECT_EQ(messages_[1].substr(0, head.size()), head);
  EXPECT_GT(messages_[1].size(), head.size());
  EXPECT_FALSE(platform::FileExists(File("ABC")));
  EXPECT_EQ(ReadWholeFile(File("D01")), "older image");
  EXPECT_EQ(ReadWholeFile(File("D09")), "older list");
  for (const char* ext : {"D02", "D03", "D05", "D06", "D11", "D12"}) {
    EXPECT_FALSE(platform::FileExists(File(ext))) << ext;
  }
}

// The first write makes a complete older set. Blocking D02's temporary then fails the second write
// after the index and D01 have been written in steps 15 and 16.
TEST_F(MachineDataTest, FailedImageFileLeavesTheWholeOlderSet) {
  WriteMachineData(*lib_);
  const auto older = SetIn(folder_);
  testing::FillPlane(*lib_, lib_->stores.ModelCarrierPlane, 3, 4);
  lib_->job.Model.ExportHead = "NEW HEAD\r\n";
  lib_->job.Output.ProgressStep = 14;
  progress_.clear();
  // The translate hook changes only the heading; the cause in the second message is passed through
  // in German.
  std::filesystem::create_directory(Temporary("D02"));
  lib_->host.Translate = [](const std::string& german) {
    return german == "Fehler beim Diskhandling" ? std::string("Disk error") : german;
  };
  WriteMachineData(*lib_);
  // The step stops after the plane that failed.
  EXPECT_EQ(MainSteps(), (std::vector<ProgressCall>{{0, 21, 15}, {0, 21, 16}, {0, 21, 17}}));
  // The blocking folder is removed before the snapshot, or it would appear as an extra key
  // "D02.<pid>.TMP".
  std::filesystem::remove(Temporary("D02"));
  EXPECT_EQ(SetIn(folder_), older);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], "Disk error");
  EXPECT_EQ(messages_[1].find("Datei nicht geschrieben: " + Temporary("D02") + ": "), 0u);
  EXPECT_EQ(lib_->job.Output.DiskError.Failed, 0);
}

// A model wider than the image files' rows: nothing is written, not even the files that would
// fit, so no older image file can stand beside a newer index.
TEST_F(MachineDataTest, WideModelIsRefusedWholeAndReported) {
  WriteMachineData(*lib_);
  const auto older = SetIn(folder_);
  lib_ = testing::ModelJob(1000, folder_.File("MUSTER.ABC"), lib_->host);
  testing::FillPlane(*lib_, lib_->stores.ModelCarrierPlane, 1, 2);
  lib_->job.Model.ModelWidth = 990;
  lib_->job.Model.FirstColumn = 50;
  messages_.clear();
  WriteMachineData(*lib_);
  EXPECT_EQ(SetIn(folder_), older);
  EXPECT_EQ(messages_, (std::vector<std::string>{"Fehler beim Diskhandling",
                                                 "Modell breiter als 982 Nadeln: 990"}));
}

// Record 10 sits at byte 2392 of the index; its strip offset field holds the record number, and
// its two files, D10 and D45, carry the two texts unchanged.
TEST_F(MachineDataTest, ParameterSetAddsRecord10AndItsTwoFiles) {
  lib_->job.Settings.MachineParamFile = File("D10");
  lib_->job.Texts.D10Text = "!NEEDLE:230;\r\n";
  lib_->job.Texts.D45Text = "$W;\r\n";
  WriteMachineData(*lib_);
  const std::string index = ReadWholeFile(File("ABC"));
  ASSERT_EQ(index.size(), 3160u);
  EXPECT_EQ(ReadDirectory(index, 2392)[273], 10u);
  EXPECT_EQ(ReadWholeFile(File("D10")), "!NEEDLE:230;\r\n");
  EXPECT_EQ(ReadWholeFile(File("D45")), "$W;\r\n");

  // The next set without a parameter set takes the two files away with it.
  lib_->job.Settings.MachineParamFile.clear();
  WriteMachineData(*lib_);
  EXPECT_FALSE(platform::FileExists(File("D10")));
  EXPECT_FALSE(platform::FileExists(File("D45")));
  EXPECT_EQ(ReadWholeFile(File("ABC")).size(), 2776u);
  EXPECT_TRUE(messages_.empty());
}

// Jobs whose data is known to be incomplete write no file at all and say why.
TEST_F(MachineDataTest, RefusedMemoryOrUnreadParametersWriteNothing) {
  WriteMachineData(*lib_);
  const auto older = SetIn(folder_);
  testing::FillPlane(*lib_, lib_->stores.ModelCarrierPlane, 3, 4);

  lib_->job.Records.MemoryRefused = 1;
  WriteMachineData(*lib_);
  EXPECT_EQ(SetIn(folder_), older);
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           "Fehler beim Diskhandling",
                           "Maschinendateien wegen Speichermangels nicht geschrieben"}));

  messages_.clear();
  lib_->job.Records.MemoryRefused = 0;
  lib_->job.Settings.MachineParamFile = File("D10");
  // The failure record's path and reason are read into the message as "Datei nicht lesbar: <path>:
  // <reason>".
  lib_->job.Records.ParamSetFailure = DiskErrorRecord{1, kErrorClassFile, 5, "/set/VK1.D10", "I/O"};
  WriteMachineData(*lib_);
  EXPECT_EQ(SetIn(folder_), older);
  EXPECT_EQ(messages_, (std::vector<std::string>{"Fehler beim Diskhandling",
                                                 "Datei nicht lesbar: /set/VK1.D10: I/O"}));
}

}  // namespace
}  // namespace corvalin
