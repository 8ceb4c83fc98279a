// zevpix-cli as a user runs it: exit codes, messages, and what it leaves on disk.
#include <zev/store/bitmap_record.h>
#include <zev/store/rez_file.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out, err;
};

std::string Slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Cli : public ::testing::Test {
protected:
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zevcli.XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string File(const char *name) const { return (dir / name).string(); }

  Result Cmd(std::vector<std::string> args) const {
    const fs::path out = dir / "stdout", err = dir / "stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
        ::_exit(127);
      std::vector<char *> argv{const_cast<char *>(ZEVPIX_CLI)};
      for (auto &a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(ZEVPIX_CLI, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  void MakeDb(const std::string &path, std::initializer_list<std::string> keys) const {
    auto f = zev::TRezFile::Open(path, zev::TSafeStream::Mode::Create, zev::TRezRecovery::Rebuild);
    ASSERT_TRUE(f);
    for (const auto &k : keys) {
      zev::TBitmapRecord r;
      r.imageName = k;
      ASSERT_TRUE(f->Put(r, k));
    }
  }
};

TEST_F(Cli, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *err;
  };
  const Case cases[] = {
      {{}, 2, "usage: zevpix-cli COMMAND"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"list"}, 2, "list: expected one database path"},
      {{"list", "a", "b"}, 2, "expected one database path"},
      {{"check", "--bogus", "x"}, 2, "check: unknown option --bogus"},
      {{"new", "--repair", "x"}, 2, "unknown option --repair"},
  };
  for (const auto &c : cases) {
    const Result r = Cmd(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  const Result help = Cmd({"help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("check [--repair] DB"), std::string::npos);
}

TEST_F(Cli, NewListCheckOfAnEmptyDatabase) {
  const auto db = File("demo.bif");
  Result r = Cmd({"new", db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::file_size(db), 0u);
  r = Cmd({"list", db});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "0 entries\n");
  r = Cmd({"check", db});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("empty database"), std::string::npos);
  r = Cmd({"new", db});  // never overwrites
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("already exists"), std::string::npos);
}

TEST_F(Cli, ListShowsKeysAndRecordSizes) {
  const auto db = File("k.bif");
  MakeDb(db, {"beta", "alpha", "caf\xE9"});
  const Result r = Cmd({"list", db});
  ASSERT_EQ(r.code, 0) << r.err;
  zev::TBitmapRecord probe;
  zev::TMemStream s;
  s.WriteU16(150);
  probe.Store(s);
  const std::string size = std::to_string(s.Bytes().size());
  EXPECT_EQ(r.out, "alpha\t" + size + "\nbeta\t" + size + "\ncaf\xC3\xA9\t" + size + "\n3 entries\n");
}

TEST_F(Cli, FilesThatAreNotDatabasesAreReportedAndLeftAlone) {
  const auto txt = File("notes.txt");
  std::ofstream(txt) << "just some text\n";
  for (const char *cmd : {"list", "check"}) {
    const Result r = Cmd({cmd, txt});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is not a Zevpix database"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Cmd({"check", "--repair", txt}).code, 1);
  EXPECT_EQ(Slurp(txt), "just some text\n");
  const Result missing = Cmd({"list", File("nope.bif")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
  EXPECT_FALSE(fs::exists(File("nope.bif")));
}

TEST_F(Cli, CheckFindsDamageAndRepairRebuilds) {
  const auto db = File("d.bif");
  MakeDb(db, {"one", "two"});
  Result r = Cmd({"check", db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("sound, 2 entries"), std::string::npos) << r.out;
  {
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(8);
    f.put(static_cast<char>(0x7F));  // index position past the end
  }
  const std::string damaged = Slurp(db);
  r = Cmd({"check", db});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("index is damaged"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 entries can be recovered"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(db), damaged);  // a check writes nothing
  EXPECT_EQ(Cmd({"list", db}).code, 1);
  r = Cmd({"check", "--repair", db});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("2 entries recovered"), std::string::npos) << r.out;
  r = Cmd({"check", db});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Cmd({"list", db});
  EXPECT_NE(r.out.find("one\t"), std::string::npos);
  EXPECT_NE(r.out.find("two\t"), std::string::npos);
}

TEST_F(Cli, CompactKeepsLiveEntriesInASmallerFile) {
  const auto db = File("c.bif");
  MakeDb(db, {"keep", "gone", "keep"});
  {
    auto f = zev::TRezFile::Open(db, zev::TSafeStream::Mode::ReadWrite, zev::TRezRecovery::Rebuild);
    ASSERT_TRUE(f->Delete("gone"));
  }
  const auto before = fs::file_size(db);
  Result r = Cmd({"compact", db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_LT(fs::file_size(db), before);
  r = Cmd({"list", db});
  EXPECT_EQ(r.out.substr(0, 5), "keep\t");
  EXPECT_NE(r.out.find("1 entry\n"), std::string::npos) << r.out;
  const auto txt = File("t.txt");
  std::ofstream(txt) << "text";
  r = Cmd({"compact", txt});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("left as it is"), std::string::npos);
  EXPECT_EQ(Slurp(txt), "text");
}

}  // namespace
