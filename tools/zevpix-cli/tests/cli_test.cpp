// zevpix-cli as a user runs it: exit codes, messages, and what it leaves on disk.
#include <zev/store/bitmap_record.h>
#include <zev/store/rez_file.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <sys/resource.h>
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

// A 24-bit Windows bitmap file with a pattern that depends on `seed`.
std::string WriteBmp(const fs::path &path, int w, int h, int seed) {
  const int row = (w * 3 + 3) & ~3;
  std::string data(static_cast<size_t>(row * h), '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      char *p = &data[static_cast<size_t>(y * row + x * 3)];
      p[0] = static_cast<char>(x * 2 + y + seed);
      p[1] = static_cast<char>(y * 3 + seed);
      p[2] = static_cast<char>(255 - x);
    }
  auto le = [](std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string file = "BM";
  le(file, static_cast<uint32_t>(54 + data.size()), 4);
  le(file, 0, 4);
  le(file, 54, 4);
  le(file, 40, 4);
  le(file, static_cast<uint32_t>(w), 4);
  le(file, static_cast<uint32_t>(h), 4);
  le(file, 1, 2);
  le(file, 24, 2);
  le(file, 0, 4);
  le(file, static_cast<uint32_t>(data.size()), 4);
  le(file, 2835, 4);
  le(file, 2835, 4);
  le(file, 0, 4);
  le(file, 0, 4);
  std::ofstream(path, std::ios::binary) << file << data;
  return path.string();
}

// The pixel rows of a 24-bit bottom-up bitmap file (header skipped).
std::string BmpPixels(const std::string &bytes) {
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0)
    return {};
  const auto offset = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
  return bytes.substr(static_cast<size_t>(offset));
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

  // Runs the tool; with `fileSizeLimit` no file it writes can grow past
  // that many bytes (its writes fail instead, as on a full disk).
  Result Cmd(std::vector<std::string> args, long fileSizeLimit = -1) const {
    const fs::path out = dir / "stdout", err = dir / "stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
        ::_exit(127);
      if (fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
          ::_exit(127);
      }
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

TEST_F(Cli, ListShowsTheInfoPanelTexts) {
  const auto db = File("k.bif");
  MakeDb(db, {"beta", "alpha", "caf\xE9"});
  const Result r = Cmd({"list", db});
  ASSERT_EQ(r.code, 0) << r.err;
  // Records without a picture: no size, no method, no colours, no dimensions.
  const std::string rest = "\t\t0\tnone\t\t1\t0x0\n";
  EXPECT_EQ(r.out, "alpha" + rest + "beta" + rest + "caf\xC3\xA9" + rest + "3 entries\n");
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

// The whole life of a database through the tool, as a script of commands.
TEST_F(Cli, ImportListExportSearchDeleteCompactCheck) {
  const auto db = File("photos.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  const std::string sunset = WriteBmp(dir / "sunset.bmp", 90, 60, 1);
  const std::string harbour = WriteBmp(dir / "harbour.bmp", 64, 48, 7);
  fs::create_directories(dir / "trip" / "day2");
  WriteBmp(dir / "trip" / "beach.bmp", 40, 30, 3);
  WriteBmp(dir / "trip" / "day2" / "cliff.bmp", 33, 21, 5);
  std::ofstream(dir / "trip" / "notes.txt") << "not a picture";

  Result r = Cmd({"import", db, sunset, harbour});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "imported 2 of 2 pictures into " + db + "\n");
  r = Cmd({"import", db, "--method", "jpeg", "--factor=10", "--recursive", File("trip")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("imported 2 of 2 pictures"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 other file skipped"), std::string::npos) << r.out;

  r = Cmd({"list", db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("sunset.bmp\t" + sunset + "\t16,320\tLZW, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t16.7 mil\t90x60\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cliff.bmp\t" + File("trip/day2/cliff.bmp") + "\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tJPEG, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 entries\n"), std::string::npos) << r.out;

  // Lossless entries come back pixel for pixel; JPEG entries as their stored file.
  r = Cmd({"export", db, "SUNSET.BMP", File("back.bmp")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(BmpPixels(Slurp(File("back.bmp"))), BmpPixels(Slurp(sunset)));
  r = Cmd({"export", db, "beach.bmp", File("beach.jpg")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("stored JPEG"), std::string::npos) << r.out;
  EXPECT_EQ(Slurp(File("beach.jpg")).substr(0, 2), "\xFF\xD8");
  r = Cmd({"export", db, "beach.bmp", File("beach.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Slurp(File("beach.png")).substr(1, 3), "PNG");
  for (const auto &bad : std::vector<std::vector<std::string>>{
           {"export", db, "nosuch", File("x.bmp")}, {"export", db, "sunset.bmp", File("x.nope")},
           {"export", db, "sunset.bmp", File("missing-dir/x.bmp")}}) {
    r = Cmd(bad);
    EXPECT_EQ(r.code, 1) << bad[2];
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(fs::exists(bad[3])) << "no partial file";
  }

  r = Cmd({"search", db, "HARBOUR.bmp"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "harbour.bmp\tkey\t\n1 match\n");
  r = Cmd({"search", db, "no such thing"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("NOT Found: no such thing"), std::string::npos);

  r = Cmd({"delete", db, "harbour.bmp"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Cmd({"delete", db, "harbour.bmp"}).code, 1);
  const auto before = fs::file_size(db);
  ASSERT_EQ(Cmd({"compact", db}).code, 0);
  EXPECT_LT(fs::file_size(db), before);
  r = Cmd({"check", db});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("sound, 3 entries"), std::string::npos) << r.out;
  r = Cmd({"list", db});
  EXPECT_EQ(r.out.find("harbour"), std::string::npos);
  EXPECT_NE(r.out.find("3 entries\n"), std::string::npos);
}

TEST_F(Cli, ImportRefusesBadInputAndWritesNothing) {
  const auto db = File("refuse.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  const std::string pic = WriteBmp(dir / "pic.bmp", 20, 20, 2);
  ASSERT_EQ(Cmd({"import", db, pic}).code, 0);
  fs::create_directories(dir / "other");
  const std::string again = WriteBmp(dir / "other" / "PIC.BMP", 10, 10, 4);
  const std::string fresh = WriteBmp(dir / "fresh.bmp", 10, 10, 4);
  const std::string text = File("letter.txt");
  std::ofstream(text) << "Dear friend";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *err;
  };
  const Case cases[] = {
      {{"import", db}, 2, "wrong number of arguments"},
      {{"import", db, "--method", "zip", fresh}, 2, "unknown method \"zip\""},
      {{"import", db, "--factor", "101", fresh}, 2, "from 0 to 100"},
      {{"import", db, "--factor", "x", fresh}, 2, "from 0 to 100"},
      {{"import", db, fresh, "--method"}, 2, "--method needs a value"},
      {{"import", db, fresh, File("gone.bmp")}, 1, "no such file"},
      {{"import", db, fresh, text}, 1, "is not a picture"},
      {{"import", db, fresh, again}, 1, "is in the database already"},
      {{"import", db, fresh, fresh}, 1, "is given by another file"},
      {{"import", text, fresh}, 1, "is not a Zevpix database"},
  };
  const std::string dbBefore = Slurp(db), textBefore = Slurp(text);
  for (const auto &c : cases) {
    const Result r = Cmd(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(Slurp(db), dbBefore);
  EXPECT_EQ(Slurp(text), textBefore);
}

TEST_F(Cli, CheckReportsADamagedRecord) {
  const auto db = File("rec.bif");
  {
    auto f = zev::TRezFile::Open(db, zev::TSafeStream::Mode::Create, zev::TRezRecovery::Rebuild);
    ASSERT_TRUE(f);
    for (const char *k : {"first", "second"}) {
      zev::TBitmapRecord r;
      r.imageName = k;
      r.note = std::string("note of ") + k;
      ASSERT_TRUE(f->Put(r, k));
    }
  }
  std::string bytes = Slurp(db);
  // The note of "second" claims more bytes than its record holds.
  const size_t note = bytes.find("note of second");
  ASSERT_NE(note, std::string::npos);
  bytes[note - 2] = static_cast<char>(0xFF);
  bytes[note - 1] = static_cast<char>(0x0F);
  std::ofstream(db, std::ios::binary) << bytes;
  const Result r = Cmd({"check", db});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("entry \"second\": the record "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 of 2 records are damaged"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(db), bytes) << "a check writes nothing";
  const Result list = Cmd({"list", db});
  EXPECT_EQ(list.code, 1);
  EXPECT_NE(list.out.find("first\t"), std::string::npos);
}

}  // namespace

namespace {

// Replacing a note through the tool, and commands whose writes fail: each
// says so, exits 1 and leaves the database as it was, with nothing beside it.
TEST_F(Cli, NoteAndCommandsThatCannotWrite) {
  const auto db = File("w.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  const auto pic = WriteBmp(dir / "pic.bmp", 40, 30, 1);
  Result r = Cmd({"import", db, pic});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Cmd({"note", db, "PIC.BMP", "a new note"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("saved the note of pic.bmp"), std::string::npos) << r.out;
  r = Cmd({"search", db, "a new note", "--case"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.substr(0, 12), "pic.bmp\tnote");
  EXPECT_EQ(Cmd({"note", db, "absent", "x"}).code, 1);
  EXPECT_EQ(Cmd({"note", db, "pic.bmp"}).code, 2);

  const std::string before = Slurp(db);
  // A tiny picture: its scratch files fit under the limits below.
  const auto other = WriteBmp(dir / "other.bmp", 4, 3, 2);
  const long size = static_cast<long>(before.size());
  const struct {
    std::vector<std::string> args;
    long limit;  // the database cannot grow / not even the journal fits
    const char *says;
  } cases[] = {
      {{"import", db, other}, size, "cannot write the database"},
      {{"note", db, "pic.bmp", std::string(3000, 'n')}, size, "cannot save the note"},
      {{"delete", db, "pic.bmp"}, 64, "cannot delete"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    r = Cmd(c.args, c.limit);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(db), before);
    r = Cmd({"list", db});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1 entry\n"), std::string::npos) << r.out;
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"other.bmp", "pic.bmp", "stderr", "stdout", "w.bif"}));
  }
}

}  // namespace
