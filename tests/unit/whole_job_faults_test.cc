// Whole jobs driven through the core as the host drives them, one like each sample program with
// its sample parameter set, and one without a parameter set. Every file call of a job fails in
// turn, once and from then on, and so does every memory block it asks for. Whatever fails, the
// output folder holds the older machine file set or the job's complete new one, and the person
// running the job hears of every set that was not written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "shell/blocks.h"
#include "job/library.h"
#include "shell/lifecycle.h"
#include "platform/platform.h"
#include "sim/carriers.h"
#include "sim/row_intake.h"
#include "sim/selection.h"
#include "support/temp_dir.h"

namespace corvalin {
namespace {

using testing::SampleParamsDir;
using testing::TempDir;
using Folder = std::map<std::string, std::string>;  // file name -> bytes

constexpr char kDiskError[] = "Fehler beim Diskhandling";

Folder ReadFolder(const std::filesystem::path& path) {
  Folder files;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Makes the folder hold exactly `files`; files that already hold their bytes are not written
// again, so that the many runs do not wait on the disk for nothing.
void WriteFolder(const std::filesystem::path& path, const Folder& files) {
  const Folder now = ReadFolder(path);
  for (const auto& [name, bytes] : now) {
    if (!files.count(name)) std::filesystem::remove_all(path / name);
  }
  for (const auto& [name, bytes] : files) {
    if (now.count(name) && now.at(name) == bytes) continue;
    std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
}

std::string Names(const Folder& folder) {
  std::string names;
  for (const auto& [name, bytes] : folder) names += name + " ";
  return names;
}

// ---- jobs -------------------------------------------------------------------------------

struct Stroke {
  uint8_t rail, slot;
  int16_t from, to;
};

struct TestRow {
  char direction = '>';
  std::string front, back;  // one code per needle; '.' is no action, a short text is padded
  std::vector<Stroke> strokes;
  uint16_t speed = 600;
  std::string takedown = "W10";
  int16_t density = 1100;
  int8_t racking = 0;
  uint8_t comb = 255;
  std::array<uint8_t, 4> clamps{' ', ' ', ' ', ' '};
  uint8_t cutter = 0;
  std::string comment;
};

TestRow Knit(char direction, std::string front, std::string back,
             std::vector<Stroke> strokes = {}) {
  TestRow row;
  row.direction = direction;
  row.front = std::move(front);
  row.back = std::move(back);
  row.strokes = std::move(strokes);
  return row;
}

// Codes from a text: '.' is 0, 'T' and 'R' the transfer and receive codes.
std::vector<uint8_t> Codes(const std::string& text, uint16_t needles) {
  std::vector<uint8_t> codes(needles, 0);
  for (size_t i = 0; i < text.size() && i < needles; ++i) {
    const char c = text[i];
    codes[i] = c == '.' ? 0 : c == 'T' ? 24 : c == 'R' ? 25 : static_cast<uint8_t>(c);
  }
  return codes;
}

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

void SendRow(Library& lib, const TestRow& r) {
  RowHeader h;
  h.Direction = r.direction;
  h.Racking = r.racking;
  h.RackingAfter = r.racking;
  h.Speed = r.speed;
  h.TakeDown = r.takedown;
  h.CombRequest = r.comb;
  h.Densities[0] = {r.density, "N11"};
  h.Densities[2] = {r.density, "N11"};
  h.Clamps = r.clamps;
  h.CutterSides = r.cutter;
  h.Comment = r.comment;
  h.AdvancesRangeCounter = 1;
  AddNeueZeile(lib, h);
  Selection s;
  s.Front = Codes(r.front, lib.job.Settings.NeedleCount);
  s.Back = Codes(r.back, lib.job.Settings.NeedleCount);
  AddSelektion(lib, s);
  for (const Stroke& k : r.strokes) {
    CarrierStroke c;
    c.Rail = k.rail;
    c.Slot = k.slot;
    c.FirstEnd = r.direction == '>' ? k.from : k.to;
    c.SecondEnd = r.direction == '>' ? k.to : k.from;
    c.EntryIndex = 65535;
    AddFf(lib, &c);
  }
  ZeileFertig(lib);
}

struct Job {
  std::string name;
  std::string param_set;  // a sample set, or empty
  std::function<void(InitSettings&)> settings;
  std::function<void(Library&)> rows;
};

char Other(char d) { return d == '>' ? '<' : '>'; }

std::vector<Job> Jobs() {
  std::vector<Job> jobs;
  // 1x1 rib, a transfer row, single jersey; two rails shown.
  jobs.push_back({"rib", "VK1",
                  [](InitSettings& s) {
                    s.NeedleCount = 28;
                    s.LeftMargin = 4;
                    s.RailCount = 2;
                    s.WidthKind0 = 3;
                    s.MachineName = "BREMWALDE VK1";
                    s.ProgramName = "RIB";
                    s.TzValue = 100;
                  },
                  [](Library& lib) {
                    FfEinAus(lib, 1);
                    char d = '>';
                    for (int i = 0; i < 4; ++i, d = Other(d)) {
                      SendRow(lib, Knit(d, "...." + Repeat("M.", 10), "...." + Repeat(".M", 10),
                                        {{1, 1, -2, 21}}));
                    }
                    TestRow transfer =
                        Knit(d, "...." + Repeat(".R", 10), "...." + Repeat(".T", 10));
                    transfer.speed = 300;
                    SendRow(lib, transfer);
                    for (int i = 0; i < 3; ++i) {
                      d = Other(d);
                      TestRow jersey = Knit(d, "...." + Repeat("M", 20), "", {{1, 1, -2, 21}});
                      jersey.takedown = "W12";
                      jersey.density = 1200;
                      SendRow(lib, jersey);
                    }
                  }});
  // Comb, clamp and cutter rows; a changed gauge and the yarn line.
  jobs.push_back({"events", "VK4",
                  [](InitSettings& s) {
                    s.NeedleCount = 30;
                    s.LeftMargin = 5;
                    s.CombMargin = 2;
                    s.CombPattern = "01";
                    s.ClampPositions = "0123";
                    s.MachineName = "BREMWALDE VK4";
                    s.ProgramName = "EVENTS";
                    s.Gauge = 12;
                    s.ReadYarnLine = 1;
                  },
                  [](Library& lib) {
                    char d = '>';
                    for (int i = 0; i < 9; ++i, d = Other(d)) {
                      TestRow row = Knit(d, "....." + Repeat("M", 20), "....." + Repeat("M", 20),
                                         {{1, 1, -2, 21}});
                      row.speed = 400;
                      if (i == 0) row.comb = 254;
                      if (i == 2) row.clamps = {'C', ' ', ' ', 'O'};
                      if (i == 4) row.cutter = 3;
                      if (i == 6) row.comb = 1;
                      SendRow(lib, row);
                    }
                  }});
  // Three fields, a yarn each on a rail of its own; three rails shown.
  jobs.push_back({"intarsia", "VK3",
                  [](InitSettings& s) {
                    s.NeedleCount = 44;
                    s.LeftMargin = 4;
                    s.RailCount = 3;
                    s.WidthKind0 = 3;
                    s.WidthKinds123 = 5;
                    s.FeedOffset = 2;
                    s.MachineName = "BREMWALDE VK3";
                    s.ProgramName = "INTARSIA";
                  },
                  [](Library& lib) {
                    FfEinAus(lib, 1);
                    NeedleSectionRequest sections[] = {{12, 1, 4, "Rand"}, {20, 0, 2, ""}};
                    for (const NeedleSectionRequest& n : sections) AddNZeile(lib, n);
                    char d = '>';
                    for (int i = 0; i < 6; ++i, d = Other(d)) {
                      SendRow(lib, Knit(d, "...." + Repeat("M", 36), "...." + Repeat("M.", 18),
                                        {{1, 1, -1, 11}, {2, 2, 11, 23}, {3, 3, 23, 36}}));
                    }
                  }});
  // Two yarns in turn for a jacquard; a parameter set of a machine of another maker.
  jobs.push_back({"jacquard", "SHIMA",
                  [](InitSettings& s) {
                    s.NeedleCount = 38;
                    s.LeftMargin = 3;
                    s.RailCount = 2;
                    s.MachineName = "SHIMA SES 122-FF";
                    s.ProgramName = "JACQ";
                  },
                  [](Library& lib) {
                    char d = '>';
                    for (int i = 0; i < 8; ++i) {
                      const uint8_t slot = static_cast<uint8_t>(1 + i % 2);
                      SendRow(lib, Knit(d, "..." + Repeat(i % 2 ? "M." : ".M", 16),
                                        "..." + Repeat("M", 32), {{slot, slot, -1, 32}}));
                      if (i % 2) d = Other(d);
                    }
                  }});
  // Racked rows on the back bed.
  jobs.push_back({"racked", "VK1",
                  [](InitSettings& s) {
                    s.NeedleCount = 26;
                    s.LeftMargin = 3;
                    s.RackingBed = 1;
                    s.MachineName = "BREMWALDE VK1";
                    s.ProgramName = "CABLE";
                  },
                  [](Library& lib) {
                    char d = '>';
                    for (int i = 0; i < 6; ++i, d = Other(d)) {
                      TestRow row = Knit(d, "..." + Repeat("M", 20), "..." + Repeat("M", 20),
                                         {{1, 1, -1, 21}});
                      row.racking = static_cast<int8_t>(i == 3 ? 1 : 0);
                      SendRow(lib, row);
                    }
                  }});
  // A repeat section and needle sections; a parameter set of a third maker's machine.
  jobs.push_back({"repeat", "STOLL",
                  [](InitSettings& s) {
                    s.NeedleCount = 44;
                    s.LeftMargin = 2;
                    s.MachineName = "STOLL CMS 530";
                    s.ProgramName = "REPEAT";
                  },
                  [](Library& lib) {
                    SendRow(lib, Knit('>', ".." + Repeat("M", 40), "", {{1, 1, -2, 41}}));
                    BeginnWs(lib, RepeatStart{1, 8, "tuck body"});
                    char d = '<';
                    for (int i = 0; i < 4; ++i, d = Other(d)) {
                      SendRow(lib, Knit(d, ".." + Repeat("M", 10) + Repeat(i % 2 ? "mF" : "Fm", 10),
                                        "", {{1, 1, -2, 41}}));
                    }
                    EndeWs(lib);
                    SendRow(lib, Knit(d, ".." + Repeat("M", 40), "", {{1, 1, -2, 41}}));
                  }});
  // No parameter set: the older set's working parameter and program files leave with it.
  jobs.push_back({"plain", "",
                  [](InitSettings& s) {
                    s.NeedleCount = 20;
                    s.LeftMargin = 2;
                    s.MachineName = "BREMWALDE VK1";
                  },
                  [](Library& lib) {
                    for (char d : {'>', '<', '>'}) {
                      SendRow(lib, Knit(d, ".." + Repeat("M", 16), "", {{1, 1, -1, 17}}));
                    }
                  }});
  return jobs;
}

// ---- running ----------------------------------------------------------------------------

struct Outcome {
  std::vector<std::string> messages;
  int calls = 0;  // calls of the armed kind
};

class WholeJobFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.path() / "set");
    std::filesystem::create_directory(dir_.path() / "out");
    for (const char* set : {"VK1", "VK3", "VK4", "SHIMA", "STOLL"}) {
      for (const char* ext : {".D10", ".D45"}) {
        std::filesystem::copy_file(SampleParamsDir() / (std::string(set) + ext),
                                   dir_.path() / "set" / (std::string(set) + ext));
      }
    }
  }
  void TearDown() override { platform::FaultDisarm(); }

  std::filesystem::path Out() const { return dir_.path() / "out"; }

  // Runs `job` from its start to its end with output "out/JOB.IDX"; `arm` is called right
  // before the job start, after the library is loaded.
  Outcome Run(
      const Job& job, const std::function<void()>& arm = [] {},
      const std::string& output_name = "JOB") {
    Outcome outcome;
    Library lib;
    InitSettings s;
    s.SimulationOn = 1;
    s.ModelImageOn = 1;
    s.CombPattern = "01";
    job.settings(s);
    s.OutputPath = (Out() / (output_name + ".IDX")).string();
    if (!job.param_set.empty()) {
      s.MachineParamFile = (dir_.path() / "set" / (job.param_set + ".D10")).string();
    }
    HostCallbacks callbacks;
    callbacks.Message = [&](uint32_t, const char* text) {
      outcome.messages.push_back(text == nullptr ? std::string() : text);
    };
    arm();
    DllInit(lib, s, callbacks);
    job.rows(lib);
    DllInfoEnde(lib, 0, [](const InfoEndeResult&) {});
    outcome.calls = platform::FaultCalls();
    platform::FaultDisarm();
    return outcome;
  }

  TempDir dir_{testing::MemoryTempBase()};
};

// The older set in the folder: a 40-needle job of the same name, with the rib's parameter set
// when `with_params`, so that the new set both replaces and drops files.
Job OlderJob(bool with_params) {
  return {"older", with_params ? "VK1" : "",
          [](InitSettings& s) {
            s.NeedleCount = 40;
            s.MachineName = "BREMWALDE VK1";
          },
          [](Library& lib) {
            for (char d : {'>', '<'}) SendRow(lib, Knit(d, Repeat("M", 40), "", {{1, 1, -1, 40}}));
          }};
}

bool Told(const Outcome& o, const std::string& text) {
  for (const std::string& m : o.messages) {
    if (m.compare(0, text.size(), text) == 0) return true;
  }
  return false;
}

bool IsOwnName(const std::string& name, const Folder& older, const Folder& fresh) {
  return older.count(name) || fresh.count(name);
}

// What holds when every file call fails from some call on: every file is its old or its
// complete new content, kept old files hold the old content, temporaries belong to names of
// the set, and no file that both sets have is missing. True when the set files are exactly the
// old ones.
bool CheckStickyFolder(const Folder& after, const Folder& older, const Folder& fresh,
                       const std::string& label) {
  bool all_old = true;
  for (const auto& [name, bytes] : after) {
    // The set's lock and intent record: the record is checked by the caller.
    if (name == "JOB.LOCK" || name == "JOB.INTENT") continue;
    const bool temporary = name.ends_with(".TMP");
    const bool kept = name.ends_with(".OLD");
    std::string target = temporary || kept ? name.substr(0, name.size() - 4) : name;
    // "<target>.<process>.TMP"
    if (temporary && target.find_last_of('.') > 4) target = target.substr(0, target.find_last_of('.'));
    EXPECT_TRUE(IsOwnName(target, older, fresh)) << label << ": " << name;
    if (temporary) continue;
    if (kept) {
      EXPECT_TRUE(older.count(target) && older.at(target) == bytes) << label << ": " << name;
      continue;
    }
    const bool is_old = older.count(name) && older.at(name) == bytes;
    const bool is_new = fresh.count(name) && fresh.at(name) == bytes;
    EXPECT_TRUE(is_old || is_new) << label << ": " << name;
    all_old = all_old && is_old;
  }
  for (const auto& [name, bytes] : older) {
    if (fresh.count(name)) {
      EXPECT_TRUE(after.count(name)) << label << ": " << name << " missing";
    }
    if (!after.count(name)) all_old = false;
  }
  return all_old;
}

// A job that ends without rows writes nothing: the older set stays whole, its working parameter
// and program files included, even though the new job names another parameter set.
TEST_F(WholeJobFaultTest, JobWithoutRowsLeavesTheOlderSetUntouched) {
  ASSERT_TRUE(Run(OlderJob(true)).messages.empty());
  const Folder older = ReadFolder(Out());
  ASSERT_EQ(older.size(), 11u) << Names(older);
  for (const Job& job : Jobs()) {
    Job without_rows = job;
    without_rows.rows = [](Library&) {};
    EXPECT_FALSE(Told(Run(without_rows), kDiskError)) << job.name;
    EXPECT_EQ(ReadFolder(Out()), older) << job.name;
  }
}

// File calls of the job start (reading the parameter set), all taken in every job.
constexpr int kJobStartCalls = 8;
#ifdef _WIN32
// Under wine every file call is a round trip to the wine server: the jobs share the calls, each
// taking every seventh from another first call, so that together they take every call.
constexpr int kStride = 7;
constexpr bool kTwoJobsTakeEveryCall = false;
#else
constexpr int kStride = 5;
constexpr bool kTwoJobsTakeEveryCall = true;
#endif

TEST_F(WholeJobFaultTest, EveryFileCallAndBlockFailingLeavesTheOldOrTheNewSet) {
  const auto started = std::chrono::steady_clock::now();
  int runs = 0, file_calls_total = 0, block_calls_total = 0, file_calls_failed = 0;
  const std::vector<Job> jobs = Jobs();
  for (size_t j = 0; j < jobs.size(); ++j) {
    const Job& job = jobs[j];
    SCOPED_TRACE(job.name);
    // The older set, and the job's own set written over it without faults.
    // The older set has the two parameter files where the new one lacks them, and in every
    // other job; so the rib's set adds them and the plain set drops them.
    const bool older_with_params = job.param_set.empty() || j % 2 == 1;
    WriteFolder(Out(), {});
    ASSERT_TRUE(Run(OlderJob(older_with_params)).messages.empty());
    const Folder older = ReadFolder(Out());
    ASSERT_EQ(older.size(), older_with_params ? 11u : 9u) << Names(older);
    const Outcome counted =
        Run(job, [] { platform::FaultArm(platform::FaultKind::kFile, 1 << 30); });
    const int file_calls = counted.calls;
    const Folder fresh = ReadFolder(Out());
    ASSERT_EQ(fresh.size(), job.param_set.empty() ? 9u : 11u) << Names(fresh);
    // Messages of a good run: only the gauge change.
    EXPECT_EQ(counted.messages.size(), job.name == "events" ? 3u : 0u);
    const size_t good_messages = counted.messages.size();
    WriteFolder(Out(), older);
    const int block_calls =
        Run(job, [] { platform::FaultArm(platform::FaultKind::kBlock, 1 << 30); }).calls;
    ASSERT_EQ(ReadFolder(Out()), fresh);
    ASSERT_GT(file_calls, 40);
    ASSERT_GT(block_calls, 2);
    file_calls_total += file_calls;
    block_calls_total += block_calls;

    // Two jobs, one with and one without a parameter set, take every call; the others every
    // kStride-th, each from another first call, so that together they take every call again.
    const bool every_call = kTwoJobsTakeEveryCall && (job.name == "rib" || job.name == "plain");
    const int first_sampled = static_cast<int>(j % kStride) + 1;
    for (int nth = 1; nth <= file_calls + 1; ++nth) {
      const bool sampled = nth % kStride == first_sampled % kStride;
      if (!every_call && nth > kJobStartCalls && nth <= file_calls && !sampled) continue;
      for (bool sticky : {false, true}) {
        const std::string label =
            job.name + ", file call " + std::to_string(nth) + (sticky ? " on" : " once");
        WriteFolder(Out(), older);
        const Outcome o =
            Run(job, [&] { platform::FaultArm(platform::FaultKind::kFile, nth, sticky); });
        ++runs;
        if (!sticky && nth <= file_calls) ++file_calls_failed;
        const Folder after = ReadFolder(Out());
        const bool disk_error = Told(o, kDiskError);
        if (nth > file_calls) {
          EXPECT_EQ(after, fresh) << label;
          EXPECT_EQ(o.messages.size(), good_messages) << label;
          continue;
        }
        if (!sticky) {
          // Exactly one set, and nothing beside it; a message whenever it is the old one.
          EXPECT_TRUE(after == older || after == fresh) << label << ": " << Names(after);
          EXPECT_EQ(disk_error, after != fresh) << label;
          if (disk_error) {
            // The disk message, then the file and the system's reason.
            const std::string reason = platform::ErrorText(platform::IoErrorCode());
            ASSERT_GE(o.messages.size(), 2u) << label;
            const auto at = std::find(o.messages.begin(), o.messages.end(), kDiskError);
            ASSERT_NE(at + 1, o.messages.end()) << label;
            EXPECT_TRUE(at[1].ends_with(": " + reason)) << label << ": " << at[1];
            const bool names_a_file =
                at[1].find(Out().string()) != std::string::npos ||
                at[1].find((dir_.path() / "set").string()) != std::string::npos;
            EXPECT_TRUE(names_a_file) << label << ": " << at[1];
          }
          continue;
        }
        // From then on: files whole, the old set where nothing was replaced, and a message
        // whenever the folder is not the new set.
        const bool all_old = CheckStickyFolder(after, older, fresh, label);
        if (disk_error && !Told(o, "Alte Datei nicht wiederhergestellt:")) {
          EXPECT_TRUE(all_old) << label;
        }
        bool set_is_new = true;
        for (const auto& [name, bytes] : fresh) {
          set_is_new = set_is_new && after.count(name) && after.at(name) == bytes;
        }
        for (const auto& [name, bytes] : older) {
          set_is_new = set_is_new && (fresh.count(name) || !after.count(name));
        }
        if (!set_is_new) {
          EXPECT_TRUE(disk_error) << label;
        }
        // A set that is neither the old nor the new one always has its intent record beside it.
        if (!set_is_new && !all_old) {
          EXPECT_TRUE(after.count("JOB.INTENT")) << label << ": " << Names(after);
        }
        if (after != (set_is_new ? fresh : older)) {
          EXPECT_GT(o.messages.size(), good_messages) << label;  // leftovers are named
        }
        // The next run of the job cleans up what could not be and writes the new set.
        if (after != older && after != fresh) {
          const Outcome again = Run(job);
          ++runs;
          EXPECT_EQ(again.messages.size(), good_messages) << label;
          EXPECT_EQ(ReadFolder(Out()), fresh) << label;
        }
      }
    }

    for (int nth = 1; nth <= block_calls + 1; ++nth) {
      for (bool sticky : {false, true}) {
        const std::string label =
            job.name + ", block " + std::to_string(nth) + (sticky ? " on" : " once");
        WriteFolder(Out(), older);
        const Outcome o =
            Run(job, [&] { platform::FaultArm(platform::FaultKind::kBlock, nth, sticky); });
        ++runs;
        const Folder after = ReadFolder(Out());
        if (nth > block_calls) {
          EXPECT_EQ(after, fresh) << label;
          continue;
        }
        // Told once when it happened, and the set is not written.
        EXPECT_EQ(after, older) << label;
        int told = 0;
        for (const std::string& m : o.messages) {
          if (m.starts_with("Zu wenig Speicher, Daten fehlen ab Strickzeile: ")) ++told;
        }
        EXPECT_EQ(told, 1) << label;
        ASSERT_GE(o.messages.size(), 2u) << label;
        EXPECT_EQ(o.messages[o.messages.size() - 2], kDiskError) << label;
        EXPECT_EQ(o.messages.back(), "Maschinendateien wegen Speichermangels nicht geschrieben")
            << label;
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The figures of the sweep, for the record.
  std::printf(
      "whole-job sweep: %zu jobs, %d file calls (%d failed in turn), %d block requests, "
      "%d runs, %.1f s\n",
      jobs.size(), file_calls_total, file_calls_failed, block_calls_total, runs, seconds);
}

}  // namespace
}  // namespace corvalin
