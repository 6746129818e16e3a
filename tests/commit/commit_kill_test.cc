// A job end whose process ends at each file call of the output step, as a crash or a power loss
// would end it: a child process is stopped right before that call (the platform's fault switch)
// and leaves the folder as it is. Then the host's reader must refuse any set that is not whole,
// and the next job start on the path must leave exactly the older set or exactly the new one,
// and nothing beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "job/library.h"
#include "platform/platform.h"
#include "readback/inspect.h"
#include "shell/lifecycle.h"
#include "sim/carriers.h"
#include "sim/row_intake.h"
#include "sim/selection.h"
#include "support/temp_dir.h"

namespace corvalin {
namespace {

using Folder = std::map<std::string, std::string>;  // file name -> bytes

Folder ReadFolder(const std::filesystem::path& path) {
  Folder files;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void WriteFolder(const std::filesystem::path& path, const Folder& files) {
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  for (const auto& [name, bytes] : files) std::ofstream(path / name, std::ios::binary) << bytes;
}

// Plain knitting over `needles` for `rows` rows, one stroke a row, with the parameter set when
// `params` names one.
struct Job {
  uint16_t needles;
  int rows;
  std::string params;
};

// `stop_at` > 0 ends the process before that file call of the job end; -1 counts the job end's
// calls into `trace`.
void RunJob(const Job& job, const std::string& output, const std::string& params_dir, int stop_at,
            std::vector<std::string>* trace = nullptr) {
  Library lib;
  InitSettings s;
  s.NeedleCount = job.needles;
  s.LeftMargin = 2;
  s.SimulationOn = 1;
  s.ModelImageOn = 1;
  s.CombPattern = "01";
  s.MachineName = "BREMWALDE VK1";
  s.ProgramName = "KILL";
  s.OutputPath = output;
  if (!job.params.empty()) s.MachineParamFile = params_dir + "/" + job.params + ".D10";
  DllInit(lib, s, HostCallbacks{});
  for (int r = 0; r < job.rows; ++r) {
    RowHeader h;
    h.Direction = r % 2 == 0 ? '>' : '<';
    h.Speed = static_cast<uint16_t>(r % 3 == 0 ? 600 : 300);
    h.TakeDown = "W10";
    h.Densities[0] = {1100, "N11"};
    h.AdvancesRangeCounter = 1;
    AddNeueZeile(lib, h);
    Selection sel;
    sel.Front.assign(job.needles, 0);
    sel.Back.assign(job.needles, 0);
    for (uint16_t n = 2; n + 2 < job.needles; ++n) sel.Front[n] = (n + r) % 4 == 0 ? 'F' : 'M';
    AddSelektion(lib, sel);
    CarrierStroke c;
    c.Rail = 1;
    c.Slot = static_cast<uint8_t>(1 + r / 2 % 2);
    c.FirstEnd = h.Direction == '>' ? -1 : static_cast<int16_t>(job.needles - 3);
    c.SecondEnd = h.Direction == '>' ? static_cast<int16_t>(job.needles - 3) : -1;
    c.EntryIndex = 65535;
    AddFf(lib, &c);
    ZeileFertig(lib);
  }
  if (stop_at > 0) platform::FaultArmStop(platform::FaultKind::kFile, stop_at);
  if (stop_at < 0) platform::FaultArm(platform::FaultKind::kFile, 1 << 30);
  DllInfoEnde(lib, 0, [](const InfoEndeResult&) {});
  if (trace != nullptr) *trace = platform::FaultTrace();
  platform::FaultDisarm();
}

class CommitKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.path() / "set");
    for (const char* ext : {".D10", ".D45"}) {
      std::filesystem::copy_file(testing::SampleParamsDir() / (std::string("VK1") + ext),
                                 dir_.path() / "set" / (std::string("VK1") + ext));
    }
  }
  std::filesystem::path Out() const { return dir_.path() / "out"; }
  std::string Output() const { return (Out() / "KILL.IDX").string(); }
  std::string Params() const { return (dir_.path() / "set").string(); }

  // The set a job writes over an empty folder.
  Folder SetOf(const Job& job) {
    WriteFolder(Out(), {});
    RunJob(job, Output(), Params(), 0);
    return ReadFolder(Out());
  }

  testing::TempDir dir_{testing::MemoryTempBase()};
};

TEST_F(CommitKillTest, EveryStopLeavesAWholeSetOrOneThatIsRefusedUntilPutBack) {
  struct Case {
    const char* name;
    Job older, fresh;
  };
  const Case cases[] = {
      {"with params over with params", {40, 30, "VK1"}, {44, 36, "VK1"}},
      {"without params over with params", {40, 30, "VK1"}, {44, 36, ""}},
      {"with params over nothing", {0, 0, ""}, {44, 36, "VK1"}},
  };
  int points_total = 0, old_total = 0, new_total = 0, refused_total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder older = c.older.rows > 0 ? SetOf(c.older) : Folder{};
    const Folder fresh = SetOf(c.fresh);
    ASSERT_EQ(fresh.size(), c.fresh.params.empty() ? 9u : 11u);

    // The file calls of the job end, by operation, for the record.
    WriteFolder(Out(), older);
    std::vector<std::string> trace;
    RunJob(c.fresh, Output(), Params(), -1, &trace);
    ASSERT_EQ(ReadFolder(Out()), fresh);
    std::map<std::string, int> by_operation;
    for (const std::string& op : trace) ++by_operation[op];
    std::string operations;
    for (const auto& [op, n] : by_operation) operations += " " + op + " " + std::to_string(n);
    int points = 0;
    // The commit's own calls begin where the writer lists the folder for leftovers.
    const int commit_from =
        static_cast<int>(std::find(trace.begin(), trace.end(), std::string("list")) - trace.begin()) + 1;
    int commit_old = 0, commit_new = 0, commit_refused = 0;
    // A stop past the last call never comes: the job ends normally and writes the new set.
    for (int nth = 1;; ++nth) {
      WriteFolder(Out(), older);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        RunJob(c.fresh, Output(), Params(), nth);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      const Folder left = ReadFolder(Out());
      if (WEXITSTATUS(status) == 0) {
        EXPECT_EQ(left, fresh) << "after the last call";
        points = nth - 1;
        break;
      }
      ASSERT_EQ(WEXITSTATUS(status), platform::kFaultStopStatus) << nth;
      const std::string label = "stopped before call " + std::to_string(nth);

      // The set files without the set's own leftovers: old, new, or mixed with the record there.
      Folder files;
      for (const auto& [name, bytes] : left) {
        if (!name.ends_with(".TMP") && !name.ends_with(".OLD") && name != "KILL.LOCK" && name != "KILL.INTENT") {
          files[name] = bytes;
        }
      }
      const bool interrupted = left.count("KILL.INTENT") != 0;
      if (files != older && files != fresh) EXPECT_TRUE(interrupted) << label;
      host::FileSet read;
      const bool whole = host::LoadFileSet(Output(), &read) && read.problems.empty();
      if (interrupted) {
        ++refused_total;
        EXPECT_FALSE(whole) << label;
        ASSERT_FALSE(read.problems.empty()) << label;
        EXPECT_NE(read.problems[0].find("under way or was interrupted"), std::string::npos) << read.problems[0];
        // A record the process was still writing names no file, and says it was cut short.
        const bool record_whole = left.at("KILL.INTENT").ends_with("\n");
        EXPECT_NE(read.problems[0].find(record_whole ? "KILL.IDX (" : "cut short"), std::string::npos)
            << read.problems[0];
      } else if (files == fresh || (files == older && !older.empty())) {
        EXPECT_TRUE(whole) << label << ": " << (read.problems.empty() ? "" : read.problems[0]);
      }

      // The next job start on the path: exactly one set, nothing beside it.
      {
        Library next;
        InitSettings s;
        s.NeedleCount = 10;
        s.OutputPath = Output();
        DllInit(next, s, HostCallbacks{});
      }
      const Folder after = ReadFolder(Out());
      EXPECT_TRUE(after == older || after == fresh) << label << ": " << after.size() << " files";
      // The older set while the record is there: the record is removed only once the new set stands.
      if (interrupted) EXPECT_EQ(after, older) << label;
      const bool now_new = after == fresh && after != older;
      if (now_new) {
        ++new_total;
      } else {
        ++old_total;
      }
      if (nth >= commit_from) {
        ++(now_new ? commit_new : commit_old);
        if (interrupted) ++commit_refused;
      }
    }
    EXPECT_EQ(points, static_cast<int>(trace.size())) << c.name;
    EXPECT_GT(points, 30) << c.name;
    points_total += points;
    std::printf("kill test, %s: %d points:%s; %d of them in the commit: %d left the older set, %d the new one, %d "
                "refused by the reader\n",
                c.name, points, operations.c_str(), points - commit_from + 1, commit_old, commit_new, commit_refused);
  }
  std::printf("kill test: %d points, %d left the older set, %d the new one, %d refused by the reader before the "
              "job start put them back\n",
              points_total, old_total, new_total, refused_total);
}

}  // namespace
}  // namespace corvalin
