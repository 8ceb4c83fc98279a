// Power cuts and write errors during every kind of bracket: storing a new
// entry, storing over a key, deleting, two stores in one bracket, the first
// store into an empty file, compaction and a store into the compacted file.
//
// The brackets run once over a layer that records every write and sync; the
// directory is then rebuilt as a power cut at every point of that trace
// would leave it (unsynced writes dropped, all kept, or kept in part, torn
// and reordered) and each image must open without a repair, holding the
// entries of the last completed bracket or of the one under way, each one
// as it was stored. Then each bracket runs again with ENOSPC or EIO at every
// write and sync in turn: it must report the failure and leave the file
// exactly as it was.
#include "test_util.h"
#include "trace_io.h"

#include "../src/index_cache.h"

#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

using namespace zev;

namespace {

constexpr char kDb[] = "pc.BIF";

// What a database holds: each key's record bytes.
using State = std::map<std::string, std::vector<uint8_t>>;

TBitmapRecord Rec(const std::string &key, size_t note, int32_t payload) {
  return storetest::MakeRecord(key, note, payload);
}

bool Stores(const std::string &path, const std::vector<TBitmapRecord> &records) {
  auto f = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
  bool ok = f != nullptr;
  for (const auto &r : records)
    ok = ok && f->Put(r, r.imageName);
  return ok && f->Flush();
}

struct Step {
  const char *name;
  std::function<bool(const std::string &path)> run;
  std::function<void(State &)> change;
};

void Add(State &s, const TBitmapRecord &r) { s[r.imageName] = storetest::RecordBytes(r); }

const std::vector<Step> &Steps() {
  static const std::vector<Step> steps = {
      {"store a new entry", [](const std::string &p) { return Stores(p, {Rec("C", 3, 40)}); },
       [](State &s) { Add(s, Rec("C", 3, 40)); }},
      {"store over a key", [](const std::string &p) { return Stores(p, {Rec("A", 9, 25)}); },
       [](State &s) { Add(s, Rec("A", 9, 25)); }},
      {"delete",
       [](const std::string &p) {
         auto f = TRezFile::Open(p, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
         return f && f->Delete("B") && f->Flush();
       },
       [](State &s) { s.erase("B"); }},
      {"two stores in one bracket", [](const std::string &p) { return Stores(p, {Rec("D", 1, 30), Rec("E", 2, 20)}); },
       [](State &s) {
         Add(s, Rec("D", 1, 30));
         Add(s, Rec("E", 2, 20));
       }},
      {"compaction", [](const std::string &p) { return CompactRezFile(p); }, [](State &) {}},
      {"store after compaction", [](const std::string &p) { return Stores(p, {Rec("F", 4, 35)}); },
       [](State &s) { Add(s, Rec("F", 4, 35)); }},
  };
  return steps;
}

// The database at the start: A and B, stored and durable.
State MakeStart(const std::string &path) {
  State s;
  storetest::WriteAll(path, {});
  EXPECT_TRUE(Stores(path, {Rec("A", 2, 30), Rec("B", 5, 50)}));
  Add(s, Rec("A", 2, 30));
  Add(s, Rec("B", 5, 50));
  return s;
}

// Opens the database of `dir` as the program does and reads every entry.
// Empty with `problem` set when it does not open soundly or leaves files
// other than the database behind.
std::optional<State> OpenAndRead(const std::string &dir, std::string &problem) {
  IndexCache::Clear();
  const std::string path = dir + "/" + kDb;
  State got;
  {
    TRezOpenReport rep;
    auto f = TRezFile::Open(path, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly, &rep);
    if (!f) {
      problem = "does not open: " + rep.problem;
      return std::nullopt;
    }
    if (rep.outcome != TRezOpenReport::Outcome::Opened && rep.outcome != TRezOpenReport::Outcome::Empty) {
      problem = "opened with outcome " + std::to_string(static_cast<int>(rep.outcome));
      return std::nullopt;
    }
    for (int i = 0; i < f->Count(); ++i) {
      const std::string key = f->KeyAt(i);
      auto object = f->Get(key);
      auto *r = dynamic_cast<TBitmapRecord *>(object.get());
      if (!r) {
        problem = "entry " + key + " cannot be read";
        return std::nullopt;
      }
      got[key] = storetest::RecordBytes(*r);
    }
  }
  TRezFile::ReleaseKeptJournals();
  const auto names = storetest::FileNames(dir);
  if (names != std::vector<std::string>{kDb}) {
    problem = "files left beside the database:";
    for (const auto &n : names)
      problem += " " + n;
    return std::nullopt;
  }
  return got;
}

std::string Keys(const State &s) {
  std::string out;
  for (const auto &[k, v] : s)
    out += k + " ";
  return out;
}

// Thousands of brackets and opens, each with its syncs, run here: in memory
// when the machine has a memory file system.
std::string FastParent() { return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : ""; }

class PowerCut : public ::testing::Test {
protected:
  ScriptedUi ui;
  void SetUp() override { InstallUi(&ui); }
  void TearDown() override {
    InstallFileIo(nullptr);
    InstallUi(nullptr);
  }
};

void RunTrace(const std::string &label, const std::function<State(const std::string &)> &start,
              const std::vector<Step> &steps) {
  storetest::TempDir work(FastParent()), images(FastParent());
  const std::string dir = work.File("");
  const std::string path = work.File(kDb);
  std::vector<State> states{start(path)};
  storetest::TTraceIo io(dir);
  InstallFileIo(&io);
  std::vector<size_t> ends;
  for (const auto &step : steps) {
    const bool ok = step.run(path);
    ASSERT_TRUE(ok) << step.name;
    State next = states.back();
    step.change(next);
    states.push_back(next);
    ends.push_back(io.Mark());
  }
  InstallFileIo(nullptr);
  const size_t total = io.Mark();
  int images_ = 0, failures = 0;
  std::ostringstream first;
  std::string out;
  for (size_t k = 0; k <= total; ++k) {
    const size_t done = static_cast<size_t>(std::count_if(ends.begin(), ends.end(), [k](size_t e) { return e <= k; }));
    for (int variant = 0; variant < 5; ++variant) {
      const auto cut = variant == 0   ? storetest::TTraceIo::Cut::DropAll
                       : variant == 1 ? storetest::TTraceIo::Cut::ApplyAll
                                      : storetest::TTraceIo::Cut::Random;
      // A new directory each time: a process sweeps a database's
      // directory at its first open of that database only.
      std::error_code ec;
      std::filesystem::remove_all(out, ec);
      out = images.File("image" + std::to_string(k) + "-" + std::to_string(variant));
      io.BuildImage(k, cut, static_cast<uint32_t>(k * 7919 + static_cast<size_t>(variant)), out);
      ++images_;
      std::string problem;
      const auto got = OpenAndRead(out, problem);
      const bool good = got && (*got == states[done] || (done + 1 < states.size() && *got == states[done + 1]));
      if (!good) {
        if (++failures <= 5)
          first << "point " << k << " of " << total << " (after " << done << " brackets), cut " << variant << ": "
                << (got ? "entries " + Keys(*got) : problem) << "\n";
      }
    }
  }
  std::printf("[ power cut ] %s: %zu trace points, %d images, %d failures\n", label.c_str(), total + 1, images_,
              failures);
  EXPECT_EQ(failures, 0) << first.str();
}

TEST_F(PowerCut, EveryPointOfEveryBracketOpensAsTheLastOrNextBracketLeftIt) {
  RunTrace("brackets", MakeStart, Steps());
}

TEST_F(PowerCut, FirstStoreIntoAnEmptyFile) {
  RunTrace(
      "first store",
      [](const std::string &path) {
        storetest::WriteAll(path, {});
        return State{};
      },
      {Steps()[0], Steps()[1]});
}

// ENOSPC and EIO at every write and sync of every bracket, once or from then
// on: the bracket reports the failure and the file is as it was.
TEST_F(PowerCut, WriteErrorsLeaveTheFileAsItWas) {
  int runs = 0, failures = 0;
  std::ostringstream first;
  for (size_t s = 0; s < Steps().size(); ++s) {
    const Step &step = Steps()[s];
    storetest::TempDir work(FastParent());
    const std::string dir = work.File("");
    const std::string path = work.File(kDb);
    State before = MakeStart(path);
    for (size_t i = 0; i < s; ++i) {
      ASSERT_TRUE(Steps()[i].run(path));
      Steps()[i].change(before);
    }
    State after = before;
    step.change(after);
    const auto bytes = storetest::ReadAll(path);
    long calls = 0;
    {
      storetest::TTraceIo counter(dir);
      InstallFileIo(&counter);
      ASSERT_TRUE(step.run(path)) << step.name;
      InstallFileIo(nullptr);
      calls = counter.Calls();
    }
    for (long n = 0; n < calls; ++n)
      for (int error : {ENOSPC, EIO})
        for (bool sticky : {false, true}) {
          std::filesystem::remove(path);
          storetest::WriteAll(path, bytes);
          IndexCache::Clear();
          storetest::TTraceIo io(dir);
          io.FailAt(n, error, sticky);
          InstallFileIo(&io);
          const bool reported = step.run(path);
          InstallFileIo(nullptr);
          ++runs;
          std::string problem;
          const auto got = OpenAndRead(dir, problem);
          // When every write fails from the last sync on, the change is
          // complete and durable but can be neither confirmed nor undone.
          const bool unconfirmed = got && !reported && sticky && n == calls - 1 && *got == after;
          std::string fault;
          if (!got)
            fault = problem;
          else if (reported && *got != after)
            fault = "reported done but holds " + Keys(*got);
          else if (!reported && *got != before && !unconfirmed)
            fault = "reported failed but holds " + Keys(*got);
          else if (!reported && !unconfirmed && storetest::ReadAll(path) != bytes)
            fault = "reported failed but the file changed";
          if (!fault.empty() && ++failures <= 5)
            first << step.name << ", call " << n << " of " << calls << ", " << (error == EIO ? "EIO" : "ENOSPC")
                  << (sticky ? " from then on" : " once") << ": " << fault << "\n";
        }
  }
  std::printf("[ write errors ] %d runs, %d failures\n", runs, failures);
  EXPECT_EQ(failures, 0) << first.str();
}

}  // namespace
