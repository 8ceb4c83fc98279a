// zevpix-cli as a user runs it: exit codes, messages, and what it leaves on disk.
#include <zev/objects/ole_obj.h>
#include <zev/store/bitmap_record.h>
#include <zev/store/rez_file.h>
#include <zev/printing/pdf_tools.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>
#include <zev/mci/test_clip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <map>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the built command line program as a child process and judges it by its exit code, its two
// output streams and the files it leaves. Every test works in a fresh temporary directory that is
// removed afterwards. Databases come either from the store library directly, when a test needs odd
// or damaged content, or from the tool's own commands. A run is forked, redirected into files,
// waited for, and handed back as this value. Commands within one test build on the same database,
// so their order matters.
struct Result {
  // Stays -1 for a child that was ended by a signal, so a crash can never pass for one of the
  // expected codes 0, 1 or 2.
  int code = -1;
  std::string out, err;
};

std::string Slurp(const fs::path &p) {
  // Binary mode keeps every byte as it is on disk. A file that cannot be opened reads as an empty
  // string, not as an error.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 24-bit Windows bitmap file with a pattern that depends on `seed`.
std::string WriteBmp(const fs::path &path, int w, int h, int seed) {
  // Bitmap rows are padded to a multiple of four bytes. A width of 90 gives 270 bytes, 270 + 3 =
  // 273, and clearing the low two bits leaves 272. With 60 rows that is 16,320 bytes, the size the
  // list test expects for sunset.bmp.
  const int row = (w * 3 + 3) & ~3;
  std::string data(static_cast<size_t>(row * h), '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      char *p = &data[static_cast<size_t>(y * row + x * 3)];
      // The three bytes are blue, green and red, in the order of a 24-bit bitmap. The casts keep
      // only the low eight bits, so large coordinates wrap around instead of failing.
      p[0] = static_cast<char>(x * 2 + y + seed);
      p[1] = static_cast<char>(y * 3 + seed);
      p[2] = static_cast<char>(255 - x);
    }
  // Appends the lowest `bytes` bytes of `v`, low byte first, whatever the byte order of the
  // machine. The file size 16,374 (0x3FF6) in four bytes becomes F6 3F 00 00.
  auto le = [](std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string file = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header. The same number is written again
  // below as the offset of the pixels, so both must change together if the header ever grows.
  le(file, static_cast<uint32_t>(54 + data.size()), 4);
  le(file, 0, 4);
  le(file, 54, 4);
  le(file, 40, 4);
  le(file, static_cast<uint32_t>(w), 4);
  // A positive height means that the rows are stored from the bottom up, so the row written first
  // is the lowest one of the picture.
  le(file, static_cast<uint32_t>(h), 4);
  le(file, 1, 2);
  le(file, 24, 2);
  le(file, 0, 4);
  le(file, static_cast<uint32_t>(data.size()), 4);
  // Pixels per metre across and then down; 2835 is about 72 dots per inch.
  le(file, 2835, 4);
  le(file, 2835, 4);
  le(file, 0, 4);
  le(file, 0, 4);
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // before its path is returned and handed to the tool.
  std::ofstream(path, std::ios::binary) << file << data;
  return path.string();
}

// The pixel rows of a 24-bit bottom-up bitmap file (header skipped).
std::string BmpPixels(const std::string &bytes) {
  // Input that is too short for the header or lacks the signature gives an empty string, which
  // differs from the pixels of any real picture.
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0)
    return {};
  // Only the low two bytes of the four-byte pixel offset are read, enough for offsets below
  // 65,536. The shift binds tighter than the `|`, so bytes 54 and 0 give 54. The casts to unsigned
  // stop a byte above 127 from spreading its sign bit.
  const auto offset = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
  return bytes.substr(static_cast<size_t>(offset));
}

// Fixture that owns one temporary directory per test. Everything a test or the tool writes belongs
// below `dir`, because that is all the teardown removes.
class Cli : public ::testing::Test {
protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place with a unique ending, so the template has
    // to be a writable string and not a literal.
    std::string tmpl = (fs::temp_directory_path() / "zevcli.XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string File(const char *name) const { return (dir / name).string(); }

  // Runs the tool; with `fileSizeLimit` no file it writes can grow past
  // that many bytes (its writes fail instead, as on a full disk).
  Result Cmd(std::vector<std::string> args, long fileSizeLimit = -1) const {
    // Both files are reused and truncated by each run, so their content must be read into the
    // result before the next command starts. They also show up when a test lists the directory.
    const fs::path out = dir / "stdout", err = dir / "stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Leaving with _exit skips the exit handlers and buffered output copied from the test
      // process, which would otherwise run or be written a second time. Code 127 marks a failure
      // to start the tool, as shells do.
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
        ::_exit(127);
      // A scratch directory of the test's own, so that other programs
      // working in the user's scratch directory meanwhile change nothing here.
      const fs::path scratch = dir / "scratch";
      // An existing directory is accepted as it is, so files placed there before a run are still
      // there when the tool starts. The test of leftover scratch files depends on this.
      fs::create_directories(scratch);
      // Sets exactly owner read, write and search, whatever the umask in force left when the
      // directory was created.
      fs::permissions(scratch, fs::perms::owner_all, fs::perm_options::replace);
      ::setenv("ZEVPIX_SCRATCH_DIR", scratch.c_str(), 1);
      if (fileSizeLimit >= 0) {
        // Soft and hard limit are the same, and both survive the exec. The limit also covers the
        // redirected stdout and stderr, so under a limit of 64 only the first 64 bytes of a
        // message arrive and the text a test looks for must stand early in it.
        const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        // Growing a file past the limit raises SIGXFSZ, which by default kills the process.
        // Ignored, it lets the write fail with an error the tool can report, and an ignored signal
        // stays ignored across the exec.
        if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
          ::_exit(127);
      }
      // By convention the first argument is the program itself. execv wants pointers to non-const
      // characters, hence the cast for the literal; the other arguments come from the by-value
      // copy and need none.
      std::vector<char *> argv{const_cast<char *>(ZEVPIX_CLI)};
      for (auto &a : args)
        argv.push_back(a.data());
      // execv finds the end of the list by this null pointer.
      argv.push_back(nullptr);
      ::execv(ZEVPIX_CLI, argv.data());
      ::_exit(127);
    }
    // Waiting comes before the files are read, since only an ended child has written all of its
    // output. The braces evaluate from left to right, so the code is worked out first and the two
    // files are read after it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  // Writes records that hold only a name and no picture. A failed ASSERT returns from this helper
  // alone and the calling test runs on, marked as failed. The file object goes out of scope here,
  // before a test starts the tool on the same path.
  void MakeDb(const std::string &path, std::initializer_list<std::string> keys) const {
    auto f = zev::TRezFile::Open(path, zev::TSafeStream::Mode::Create, zev::TRezRecovery::Rebuild);
    ASSERT_TRUE(f);
    // A key given twice is put twice, and the later record takes the place of the earlier one. The
    // compact test uses this to get space that no live entry needs.
    for (const auto &k : keys) {
      zev::TBitmapRecord r;
      r.imageName = k;
      ASSERT_TRUE(f->Put(r, k));
    }
  }
};

// Wrong usage exits with 2, while a command that was understood but failed exits with 1. Scripts
// can tell the two apart, so each row fixes the code together with a part of the message.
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
  // Help that was asked for goes to stdout with code 0, whereas the usage text after a mistake
  // goes to stderr with code 2.
  const Result help = Cmd({"help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("check [--repair] [--quick] DB"), std::string::npos);
}

TEST_F(Cli, NewListCheckOfAnEmptyDatabase) {
  const auto db = File("demo.bif");
  Result r = Cmd({"new", db});
  ASSERT_EQ(r.code, 0) << r.err;
  // A new database is a file of zero bytes, so list and check have to take an empty file as a
  // valid database without entries.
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
  // The keys are stored out of order on purpose: the listing below is expected in sorted order,
  // not in the order of insertion.
  MakeDb(db, {"beta", "alpha", "caf\xE9"});
  const Result r = Cmd({"list", db});
  ASSERT_EQ(r.code, 0) << r.err;
  // Records without a picture: no size, no method, no colours, no dimensions.
  // A key that is not UTF-8 is shown in the escaped form a command accepts.
  const std::string rest = "\t\t0\tnone\t\t1\t0x0\n";
  // Six tabs after the key make seven columns per row, and a column without content still keeps
  // its tab. The whole output is compared, so a changed column, order or count line fails here.
  EXPECT_EQ(r.out, "alpha" + rest + "beta" + rest + "caf\\xE9" + rest + "3 entries\n");
}

TEST_F(Cli, FilesThatAreNotDatabasesAreReportedAndLeftAlone) {
  const auto txt = File("notes.txt");
  std::ofstream(txt) << "just some text\n";
  for (const char *cmd : {"list", "check"}) {
    const Result r = Cmd({cmd, txt});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is not a Zevpix database"), std::string::npos) << r.err;
  }
  // Repair must refuse as well: rebuilding a foreign file as an empty database would destroy its
  // content, which the next line compares byte for byte.
  EXPECT_EQ(Cmd({"check", "--repair", txt}).code, 1);
  EXPECT_EQ(Slurp(txt), "just some text\n");
  const Result missing = Cmd({"list", File("nope.bif")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
  // Opening a missing path for listing must not create it as a side effect.
  EXPECT_FALSE(fs::exists(File("nope.bif")));
}

TEST_F(Cli, CheckFindsDamageAndRepairRebuilds) {
  const auto db = File("d.bif");
  MakeDb(db, {"one", "two"});
  Result r = Cmd({"check", "--quick", db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("sound, 2 entries"), std::string::npos) << r.out;
  {
    // Opening for both reading and writing changes the file in place; an output stream alone would
    // truncate it. The enclosing block closes the stream, so the changed byte is on disk before
    // the tool runs.
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(8);
    f.put(static_cast<char>(0x7F));  // index position past the end
  }
  // Taken after the damage and before the first check, so the later comparison shows that a check
  // without the repair option changes nothing.
  const std::string damaged = Slurp(db);
  r = Cmd({"check", db});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("index is damaged"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 entries can be recovered"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(db), damaged);  // a check writes nothing
  // A damaged index makes list fail too. It works again only after the explicit repair below.
  EXPECT_EQ(Cmd({"list", db}).code, 1);
  r = Cmd({"check", "--repair", db});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("2 entries recovered"), std::string::npos) << r.out;
  r = Cmd({"check", "--quick", db});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Cmd({"list", db});
  EXPECT_NE(r.out.find("one\t"), std::string::npos);
  EXPECT_NE(r.out.find("two\t"), std::string::npos);
}

TEST_F(Cli, CompactKeepsLiveEntriesInASmallerFile) {
  const auto db = File("c.bif");
  // Three puts leave two entries, and the deletion below leaves one. What the replaced and the
  // deleted record occupied is what compacting can give back.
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
  // With a single live entry left, the output has to begin with its row.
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
  // Found inside a folder, a file that is no picture is skipped and counted, and the import still
  // succeeds. The same kind of file named directly on the command line is an error with exit code
  // 1, as other tests here show.
  std::ofstream(dir / "trip" / "notes.txt") << "not a picture";

  Result r = Cmd({"import", db, sunset, harbour});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "imported 2 of 2 pictures into " + db + "\n");
  // Options may follow the database path, and a value may be joined to its option with an equals
  // sign or stand as the next argument. Both forms are used in this one command.
  r = Cmd({"import", db, "--method", "jpeg", "--factor=10", "--recursive", File("trip")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("imported 2 of 2 pictures"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 other file skipped"), std::string::npos) << r.out;

  r = Cmd({"list", db});
  ASSERT_EQ(r.code, 0) << r.err;
  // The key is the bare file name, while the second column holds the full path the picture came
  // from. 16,320 is the unpacked size: 272 bytes per row times 60 rows.
  EXPECT_NE(r.out.find("sunset.bmp\t" + sunset + "\t16,320\tLZW, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t16.7 mil\t90x60\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cliff.bmp\t" + File("trip/day2/cliff.bmp") + "\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tJPEG, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 entries\n"), std::string::npos) << r.out;

  // Lossless entries come back pixel for pixel; JPEG entries as their stored file.
  r = Cmd({"export", db, "SUNSET.BMP", File("back.bmp")});
  ASSERT_EQ(r.code, 0) << r.err;
  // Only the pixels are compared, because the header the tool writes may differ from the one
  // written by the helper. The key is given in capitals to show that lookup ignores case.
  EXPECT_EQ(BmpPixels(Slurp(File("back.bmp"))), BmpPixels(Slurp(sunset)));
  r = Cmd({"export", db, "beach.bmp", File("beach.jpg")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("stored JPEG"), std::string::npos) << r.out;
  // FF D8 are the two bytes every JPEG file starts with.
  EXPECT_EQ(Slurp(File("beach.jpg")).substr(0, 2), "\xFF\xD8");
  r = Cmd({"export", db, "beach.bmp", File("beach.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  // A PNG file begins with the byte 0x89 followed by these three letters, so the comparison starts
  // at position 1.
  EXPECT_EQ(Slurp(File("beach.png")).substr(1, 3), "PNG");
  // An unknown key, an unknown file type and a folder that does not exist. In each row position 2
  // is the key and position 3 the output path, which the loop relies on.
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
  // A search without a match exits with 1, so a script can use the code alone as the answer.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("NOT Found: no such thing"), std::string::npos);

  r = Cmd({"delete", db, "harbour.bmp"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The entry is gone after the first deletion, so repeating it is reported as a failure and not
  // passed over in silence.
  EXPECT_EQ(Cmd({"delete", db, "harbour.bmp"}).code, 1);
  // Measured after the deletion, so the drop in size comes from the compaction alone.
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

TEST_F(Cli, ImportRefusesUsageErrorsAndWritesNothing) {
  const auto db = File("refuse.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  const std::string pic = WriteBmp(dir / "pic.bmp", 20, 20, 2);
  // One good import gives the database real content, so an unwanted write by any of the refused
  // commands would show in the comparison at the end.
  ASSERT_EQ(Cmd({"import", db, pic}).code, 0);
  const std::string fresh = WriteBmp(dir / "fresh.bmp", 10, 10, 4);
  const std::string text = File("letter.txt");
  std::ofstream(text) << "Dear friend";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *err;
  };
  // Mistakes in the options or their values exit with 2; files that turn out to be unsuitable exit
  // with 1. The range error for the factor covers both a number that is too large and text that is
  // no number.
  const Case cases[] = {
      {{"import", db}, 2, "wrong number of arguments"},
      {{"import", db, "--method", "zip", fresh}, 2, "unknown method \"zip\""},
      {{"import", db, "--factor", "101", fresh}, 2, "from 0 to 100"},
      {{"import", db, "--factor", "x", fresh}, 2, "from 0 to 100"},
      {{"import", db, fresh, "--method"}, 2, "--method needs a value"},
      {{"import", db, "--on-duplicate", "merge", fresh}, 2, "rename, replace or skip"},
      {{"import", db, text}, 1, "is not a picture"},
      {{"import", text, fresh}, 1, "is not a Zevpix database"},
  };
  // Both files are captured once and compared after all the cases, so the check covers their
  // combined effect. The text file matters because one case names it as the database.
  const std::string dbBefore = Slurp(db), textBefore = Slurp(text);
  for (const auto &c : cases) {
    const Result r = Cmd(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(Slurp(db), dbBefore);
  EXPECT_EQ(Slurp(text), textBefore);
}

// Files written by ImageMagick's convert in the test's folder; "" when it
// could not write them.
std::string Convert(const fs::path &dir, const std::string &args, const char *name) {
  const fs::path path = dir / name;
  // The arguments go through the shell unquoted so that they split into words, while the path is
  // in single quotes and so must not contain one itself.
  const std::string command = "convert " + args + " '" + path.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && fs::exists(path) ? path.string() : std::string();
}

// The rows of `zevpix-cli list`: key -> the rest of its line.
std::map<std::string, std::string> Listed(const std::string &out) {
  // The map orders keys by byte value, capitals before small letters, whatever order the tool
  // printed. A key listed twice would collapse into one row, so the size counts distinct keys.
  std::map<std::string, std::string> rows;
  std::istringstream in(out);
  // The closing line with the number of entries holds no tab and is therefore left out.
  for (std::string line; std::getline(in, line);)
    if (const size_t tab = line.find('\t'); tab != std::string::npos)
      rows[line.substr(0, tab)] = line.substr(tab + 1);
  return rows;
}

TEST_F(Cli, ABatchStoresEveryFileItCanAndReportsTheOthers) {
  const auto db = File("batch.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  const std::string a = WriteBmp(dir / "a.bmp", 30, 20, 1);
  // A TARGA file as ImageMagick writes it, larger than 64 KiB.
  const std::string b = Convert(dir, "-size 200x150 gradient:red-blue -type TrueColor", "b.tga");
  const std::string c = Convert(dir, "-size 64x48 gradient:green-white", "c.tif");
  ASSERT_FALSE(b.empty() || c.empty()) << "convert (ImageMagick) is needed";
  // Guards the premise of the test: should convert write a smaller file, the case of more than 64
  // KiB would no longer be covered and this says so.
  ASSERT_GT(fs::file_size(b), 65536u);
  const std::string text = File("d.txt");
  std::ofstream(text) << "no picture";
  // A bitmap file whose rows are cut off: it looks like a picture but
  // cannot be read.
  const std::string cut = WriteBmp(dir / "e.bmp", 200, 200, 3);
  // The full file would have 54 + 600 * 200 = 120,054 bytes. Cut to 3,000 it keeps 2,946 bytes of
  // pixels, not quite five of its 200 rows, behind an intact header.
  fs::resize_file(cut, 3000);

  Result r = Cmd({"import", db, a, b, c});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("imported 3 of 3 pictures"), std::string::npos) << r.out;

  // One good picture stands between three bad files, so the tool must carry on after a failure.
  // The text file and the missing file are turned away before the count; the good and the cut
  // bitmap make up the two pictures, of which one is stored.
  r = Cmd({"import", db, text, WriteBmp(dir / "f.bmp", 12, 12, 5), cut, File("gone.bmp")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(text + " is not a picture this program can store"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot open " + File("gone.bmp")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not stored: " + cut + " (it could not"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("imported 1 of 2 pictures"), std::string::npos) << r.out;
  const auto rows = Listed(Cmd({"list", db}).out);
  // Three entries from the first import and f.bmp from the second. Exit code 1 does not mean that
  // nothing was stored.
  EXPECT_EQ(rows.size(), 4u);
  for (const char *key : {"a.bmp", "b.tga", "c.tif", "f.bmp"})
    EXPECT_EQ(rows.count(key), 1u) << key;
  EXPECT_NE(rows.at("b.tga").find("200x150"), std::string::npos);
  EXPECT_EQ(Cmd({"check", db}).code, 0);
}

// Every case starts from a database that already holds pic.bmp and then imports one or two files
// whose names match it when case is ignored.
TEST_F(Cli, TakenKeysAreRenamedReplacedOrSkipped) {
  struct Case {
    std::vector<std::string> option;
    std::vector<std::string> keys;  // after importing other/PIC.BMP and other2/pic.bmp
    const char *printed;
    const char *fileOfPic;  // the folder of the file stored under pic.bmp
  };
  // With renaming, PIC.BMP meets pic.bmp and becomes PIC~2.BMP. The next pic.bmp finds both
  // pic.bmp and number 2 taken, again ignoring case, and becomes pic~3.bmp. With replacing, the
  // file imported last wins.
  const Case cases[] = {
      {{}, {"PIC~2.BMP", "pic.bmp", "pic~3.bmp"}, "renamed: ", "first"},
      {{"--on-duplicate", "rename"}, {"PIC~2.BMP", "pic.bmp", "pic~3.bmp"}, "renamed: ", "first"},
      {{"--on-duplicate", "skip"}, {"pic.bmp"}, "skipped: ", "first"},
      {{"--on-duplicate", "replace"}, {"pic.bmp"}, "replaces: ", "other2"},
      // The entry is replaced under its own spelling of the key.
      {{"--on-duplicate", "replace", "--only-upper"}, {"pic.bmp"}, "replaces: ", "other"},
  };
  fs::create_directories(dir / "first");
  fs::create_directories(dir / "other");
  fs::create_directories(dir / "other2");
  const std::string first = WriteBmp(dir / "first" / "pic.bmp", 20, 20, 2);
  const std::string upper = WriteBmp(dir / "other" / "PIC.BMP", 10, 10, 4);
  const std::string lower = WriteBmp(dir / "other2" / "pic.bmp", 14, 10, 6);
  int n = 0;
  for (const Case &c : cases) {
    const auto db = File(("dup" + std::to_string(n++) + ".bif").c_str());
    ASSERT_EQ(Cmd({"new", db}).code, 0);
    ASSERT_EQ(Cmd({"import", db, first}).code, 0);
    std::vector<std::string> args{"import", db};
    // The marker is meant for this test only and is no option of the tool: it leaves out the
    // second file and is cut off the arguments in the next statement.
    const bool onlyUpper = !c.option.empty() && c.option.back() == "--only-upper";
    args.insert(args.end(), c.option.begin(), c.option.end() - (onlyUpper ? 1 : 0));
    args.push_back(upper);
    if (!onlyUpper)
      args.push_back(lower);
    const Result r = Cmd(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    const auto rows = Listed(Cmd({"list", db}).out);
    std::vector<std::string> keys;
    for (const auto &row : rows)
      keys.push_back(row.first);
    // Rows come out in byte order: capitals first, then "pic.bmp" before "pic~3.bmp", because the
    // dot sorts below the tilde. The expected lists are written in that order.
    EXPECT_EQ(keys, c.keys) << r.out;
    ASSERT_EQ(rows.count("pic.bmp"), 1u);
    // The slashes on both sides keep "other" from matching inside "other2".
    EXPECT_NE(rows.at("pic.bmp").find(std::string("/") + c.fileOfPic + "/"), std::string::npos) << rows.at("pic.bmp");
    EXPECT_EQ(Cmd({"check", db}).code, 0);
  }
}

TEST_F(Cli, AMultiPageFileStoresPageOneOrEveryPage) {
  for (const char *name : {"scan.tif", "scan.gif"}) {
    SCOPED_TRACE(name);
    // Each page has a size of its own, so the dimensions in the listing tell which page ended up
    // under which key.
    const std::string scan = Convert(dir, "-size 30x20 xc:red -size 40x30 xc:blue -size 50x40 xc:green", name);
    ASSERT_FALSE(scan.empty()) << "convert (ImageMagick) is needed";
    const auto db = File((std::string(name) + ".bif").c_str());
    ASSERT_EQ(Cmd({"new", db}).code, 0);
    Result r = Cmd({"import", db, scan});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(scan + ": stored page 1 of 3"), std::string::npos) << r.out;
    // The first import stored page one under the file name. This one adds a numbered key for each
    // page without the extension, so nothing collides and the total is 1 + 3 = 4.
    r = Cmd({"import", db, "--all-pages", scan});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto rows = Listed(Cmd({"list", db}).out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_NE(rows.at(name).find("30x20"), std::string::npos);
    EXPECT_NE(rows.at("scan.1").find("30x20"), std::string::npos);
    EXPECT_NE(rows.at("scan.2").find("40x30"), std::string::npos);
    EXPECT_NE(rows.at("scan.3").find("50x40"), std::string::npos);
  }
}

TEST_F(Cli, WithoutAMethodJpegFilesStayAsTheyAreAndTheRestIsLzw) {
  const std::string photo = Convert(dir, "-size 320x240 plasma:fractal -quality 85", "photo.jpg");
  ASSERT_FALSE(photo.empty()) << "convert (ImageMagick) is needed";
  const std::string plain = WriteBmp(dir / "plain.bmp", 40, 30, 1);
  const auto db = File("auto.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  ASSERT_EQ(Cmd({"import", db, photo, plain}).code, 0);
  const auto rows = Listed(Cmd({"list", db}).out);
  // With no method given, the kind of the source file decides: the JPEG is kept as it is and the
  // bitmap is packed. The tab before the method name ties the match to the start of a column.
  EXPECT_NE(rows.at("photo.jpg").find("\tJPEG"), std::string::npos) << rows.at("photo.jpg");
  EXPECT_NE(rows.at("plain.bmp").find("\tLZW"), std::string::npos) << rows.at("plain.bmp");
  // The JPEG entry holds the file's own bytes.
  ASSERT_EQ(Cmd({"export", db, "photo.jpg", File("back.jpg")}).code, 0);
  // Equal bytes prove that the picture was never decoded and packed again, which would change a
  // JPEG file.
  EXPECT_EQ(Slurp(File("back.jpg")), Slurp(photo));
  // Asked for, LZW still packs the photo as a bitmap.
  ASSERT_EQ(Cmd({"import", db, "--method", "lzw", "--on-duplicate", "replace", photo}).code, 0);
  // Replacing keeps the key, so the same row must now show the other method.
  EXPECT_NE(Listed(Cmd({"list", db}).out).at("photo.jpg").find("\tLZW"), std::string::npos);
}

TEST_F(Cli, AFullDatabaseStopsTheImportOnceWithTheCounts) {
  const auto db = File("full.bif");
  {
    auto f = zev::TRezFile::Open(db, zev::TSafeStream::Mode::Create, zev::TRezRecovery::Rebuild);
    ASSERT_TRUE(f);
    // Fills the database to one entry below its limit of 16,380. Numbers starting at 100000 give
    // distinct keys of equal length.
    for (int i = 0; i < 16379; ++i) {
      zev::TBitmapRecord r;
      r.imageName = "K" + std::to_string(100000 + i);
      ASSERT_TRUE(f->Put(r, r.imageName));
    }
  }
  std::vector<std::string> args{"import", db};
  // Three pictures for one free place: the first fits, the second meets the limit, and the third
  // is counted as not stored along with it.
  for (const char *name : {"x1.bmp", "x2.bmp", "x3.bmp"})
    args.push_back(WriteBmp(dir / name, 8, 8, 1));
  const Result r = Cmd(args);
  EXPECT_EQ(r.code, 1);
  const std::string text = "the database is full (16,380 entries); start a new database for the rest: 1 stored, 2 not stored";
  const size_t at = r.err.find(text);
  EXPECT_NE(at, std::string::npos) << r.err;
  // The search goes on behind the first message, so a second one for the third picture would be
  // found.
  EXPECT_EQ(r.err.find("database is full", at + text.size()), std::string::npos) << "told once: " << r.err;
  EXPECT_EQ(r.err.find("could not be read or packed"), std::string::npos) << r.err;
  EXPECT_NE(Cmd({"check", "--quick", db}).out.find("16380 entries"), std::string::npos);
}

TEST_F(Cli, CheckReportsADamagedRecord) {
  const auto db = File("rec.bif");
  {
    auto f = zev::TRezFile::Open(db, zev::TSafeStream::Mode::Create, zev::TRezRecovery::Rebuild);
    ASSERT_TRUE(f);
    for (const char *k : {"first", "second"}) {
      zev::TBitmapRecord r;
      r.imageName = k;
      // The note serves as a landmark: its text is searched for in the raw file to find the bytes
      // to damage.
      r.note = std::string("note of ") + k;
      ASSERT_TRUE(f->Put(r, k));
    }
  }
  std::string bytes = Slurp(db);
  // The note of "second" claims more bytes than its record holds.
  const size_t note = bytes.find("note of second");
  ASSERT_NE(note, std::string::npos);
  // The two bytes before the text give its length. Read with the low byte first, FF 0F is 4,095,
  // while "note of second" has only 14 characters.
  bytes[note - 2] = static_cast<char>(0xFF);
  bytes[note - 1] = static_cast<char>(0x0F);
  std::ofstream(db, std::ios::binary) << bytes;
  // The quick check is enough here, since the damage lies in the structure of the record and not
  // in a picture payload.
  const Result r = Cmd({"check", "--quick", db});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("entry \"second\": the record "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 of 2 records are damaged"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(db), bytes) << "a check writes nothing";
  const Result list = Cmd({"list", db});
  // Listing still prints the entries it can read, but the exit code tells that the output is
  // incomplete.
  EXPECT_EQ(list.code, 1);
  EXPECT_NE(list.out.find("first\t"), std::string::npos);
}

std::string StoreFixture(const char *name) { return std::string(ZEV_STORE_TEST_DATA) + "/" + name; }
std::string CliFixture(const char *name) { return std::string(ZEV_CLI_TEST_DATA) + "/" + name; }

// The mutated databases of the attack: check finds what export would trip
// over, export fails without writing, repair recovers every intact entry.
TEST_F(Cli, MutatedDatabasesGiveTheSoundAnswer) {
  // One row is one command on a fresh copy of a damaged fixture. Messages are looked for in both
  // streams together, so a row does not fix which of the two carries them.
  struct Case {
    std::string fixture;
    std::vector<std::string> args;  // "DB" and "OUT" stand for the copy and an output file
    int code;
    std::vector<std::string> expect;  // texts of stdout + stderr
    bool output;                      // OUT exists afterwards
  };
  // The bit flip in one payload passes the quick check and fails the full one, and the other
  // entries of that file still export. In the db_export_intmin rows the stored height is
  // -2147483648: export still yields 320x240, the full check reports the contradiction, and list
  // prints the height without its sign, 2147483648, which no signed 32-bit number can hold.
  const Case cases[] = {
      {CliFixture("db_bitflip_crc_export_ok.BIF"), {"check", "DB"}, 1,
       {"entry \"RGB24LZW.BMP\": the payload is damaged (the packed payload fails its CRC check)",
        "1 of 8 records are damaged"}, false},
      {CliFixture("db_bitflip_crc_export_ok.BIF"), {"check", "--quick", "DB"}, 0, {"sound, 8 entries"}, false},
      {CliFixture("db_bitflip_crc_export_ok.BIF"), {"export", "DB", "RGB24LZW.BMP", "OUT"}, 1,
       {"fails its CRC check", "nothing was written"}, false},
      {CliFixture("db_bitflip_crc_export_ok.BIF"), {"export", "DB", "PAL4.BMP", "OUT"}, 0, {"(320x240)"}, true},
      {CliFixture("db_check_ok_export_fails.BIF"), {"check", "DB"}, 1, {"entry \"s_pal4.bmp\": the payload"}, false},
      {CliFixture("db_check_ok_export_fails.BIF"), {"export", "DB", "s_pal4.bmp", "OUT"}, 1, {"nothing was written"},
       false},
      {CliFixture("db_export_intmin.BIF"), {"export", "DB", "RGB24LZW.BMP", "OUT"}, 0, {"(320x240)"}, true},
      {CliFixture("db_export_intmin.BIF"), {"check", "DB"}, 1, {"gives 320x-2147483648, but the picture is 320x240"},
       false},
      {CliFixture("db_export_intmin.BIF"), {"list", "DB"}, 0, {"\t320x2147483648\n"}, false},
      {StoreFixture("db_repair_loses_all.BIF"), {"check", "--repair", "DB"}, 0,
       {"7 entries recovered", "not recovered: entry \"RGB24.BMP\"", "the original file was kept as "}, false},
      {StoreFixture("db_repair_stuck.BIF"), {"check", "--repair", "DB"}, 0, {"6 entries recovered"}, false},
  };
  for (const auto &c : cases) {
    const auto db = File("m.bif"), out = File("out.bmp");
    fs::remove(out);
    // A repair in an earlier case leaves this backup behind. Removing it lets each case start with
    // nothing but its copied database.
    fs::remove(db + ".bak");
    fs::copy_file(c.fixture, db, fs::copy_options::overwrite_existing);
    std::vector<std::string> args;
    // The placeholders are replaced here because the real paths lie in the temporary directory,
    // which is not known when the table is written.
    for (const auto &a : c.args)
      args.push_back(a == "DB" ? db : a == "OUT" ? out : a);
    const Result r = Cmd(args);
    SCOPED_TRACE(c.fixture + " " + c.args[0] + "\n" + r.out + r.err);
    EXPECT_EQ(r.code, c.code);
    for (const auto &e : c.expect)
      EXPECT_NE((r.out + r.err).find(e), std::string::npos) << e;
    EXPECT_EQ(fs::exists(out), c.output);
    // Looks for a temporary file name whose X characters were never replaced by a unique ending.
    // Only the names inside the directory are examined, not the path leading to it.
    EXPECT_TRUE(std::none_of(fs::directory_iterator(dir), fs::directory_iterator(), [](const fs::directory_entry &e) {
      return e.path().filename().string().find("XXXXXX") != std::string::npos;
    }));
  }
}

TEST_F(Cli, RepairedDatabaseCompactsToItsEntries) {
  const auto db = File("lost.bif");
  fs::copy_file(StoreFixture("db_repair_loses_all.BIF"), db);
  EXPECT_EQ(Cmd({"compact", db}).code, 1);  // damaged: refused, left as it is
  // The exact size of the fixture, showing that the refused compaction did not shorten the file.
  EXPECT_EQ(fs::file_size(db), 404569u);
  ASSERT_EQ(Cmd({"check", "--repair", db}).code, 0);
  ASSERT_EQ(Cmd({"compact", db}).code, 0);
  // A lower bound: seven entries that had lost their payloads would give a far smaller file that
  // could still list seven names.
  EXPECT_GT(fs::file_size(db), 150000u);
  const Result r = Cmd({"check", db});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("records and payloads are sound, 7 entries"), std::string::npos) << r.out;
  // The backup made by the repair holds the original bytes, and the later compaction must leave it
  // alone.
  EXPECT_EQ(Slurp(db + ".bak"), Slurp(StoreFixture("db_repair_loses_all.BIF")));
}

TEST_F(Cli, WidePictureIsListedWithItsRealWidth) {
  const auto db = File("wide.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  // 65,535 is the largest unsigned 16-bit number; taken as a signed one it would turn into -1.
  ASSERT_EQ(Cmd({"import", db, CliFixture("pic_tiff_width65535.tif")}).code, 0);
  const Result r = Cmd({"list", db});
  EXPECT_NE(r.out.find("\t65535x90\n"), std::string::npos) << r.out;
}

// Keys and file names with control characters and bytes that are not UTF-8:
// one line and seven columns per entry, shown in a form the commands accept.
TEST_F(Cli, ListedKeysAreEscapedAndNameTheEntryAgain) {
  const auto db = File("names.bif");
  // Each pair is the raw key and the form in which it is shown. The backslash itself is doubled,
  // otherwise a key that really contains the characters \x0A could not be told from one with a
  // line break.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"line\nbreak", "line\\x0Abreak"}, {"tab\there", "tab\\x09here"}, {"caf\xE9", "caf\\xE9"},
      {"back\\slash", "back\\\\slash"}, {"plain", "plain"}};
  {
    auto f = zev::TRezFile::Open(db, zev::TSafeStream::Mode::Create, zev::TRezRecovery::ReportOnly);
    ASSERT_TRUE(f);
    for (const auto &[key, shown] : entries) {
      zev::TBitmapRecord r;
      r.imageName = key;
      // The carriage return tests the escaping in the second column as well, where it must appear
      // as \x0D.
      r.fileName = "/pics/" + key + "\r.bmp";
      ASSERT_TRUE(f->Put(r, key));
    }
  }
  Result r = Cmd({"list", db});
  ASSERT_EQ(r.code, 0) << r.err;
  // Five rows and the count line make six line breaks; the next check expects 5 * 6 = 30 tabs. An
  // unescaped control character in a key or file name would push one of the totals up.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(entries.size() + 1)) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\t'), static_cast<long>(entries.size() * 6)) << r.out;
  for (const auto &[key, shown] : entries)
    EXPECT_NE(("\n" + r.out).find("\n" + shown + "\t/pics/" + shown + "\\x0D.bmp\t"), std::string::npos) << shown;

  // In this mode fields are raw and each ends with a zero byte, so neither escapes nor a count
  // line are needed.
  r = Cmd({"list", "--null", db});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> fields;
  // Splits at every zero byte. Text behind the last one would be dropped by this loop, which is
  // why the final byte of the output is checked separately below.
  for (size_t at = 0, end; (end = r.out.find('\0', at)) != std::string::npos; at = end + 1)
    fields.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(fields.size(), entries.size() * 7);
  EXPECT_EQ(r.out.back(), '\0');
  std::vector<std::string> keys;
  // Seven fields make one entry, so the step moves from key to key and the next field is the file
  // name belonging to it.
  for (size_t i = 0; i < fields.size(); i += 7) {
    keys.push_back(fields[i]);
    EXPECT_EQ(fields[i + 1], "/pics/" + fields[i] + "\r.bmp");
  }
  for (const auto &[key, shown] : entries)
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end());

  // Deletes by the displayed form, so the tool has to turn it back into the raw key. The empty
  // listing afterwards proves that each one hit its own entry.
  for (const auto &[key, shown] : entries) {
    r = Cmd({"delete", db, shown});
    EXPECT_EQ(r.code, 0) << shown << ": " << r.err;
    EXPECT_NE(r.out.find("deleted " + shown + " "), std::string::npos) << r.out;
  }
  EXPECT_EQ(Cmd({"list", db}).out, "0 entries\n");
  EXPECT_NE(Cmd({"help"}).out.find("\\xNN"), std::string::npos);
}

TEST_F(Cli, StoredJpegExportHonoursTheUmask) {
  const auto db = File("j.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  ASSERT_EQ(Cmd({"import", db, "--method", "jpeg", WriteBmp(dir / "photo.bmp", 40, 30, 9)}).code, 0);
  // New files are normally requested with mode 0666 less the umask: 077 leaves 0600 and 022 leaves
  // 0644.
  for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
    const auto out = File(mask == 077 ? "private.jpg" : "shared.jpg");
    // The umask belongs to the whole process and is inherited by the forked tool. It is put back
    // straight after the run, before any check could leave the test early.
    const mode_t old = ::umask(mask);
    const Result r = Cmd({"export", db, "photo.bmp", out});
    ::umask(old);
    ASSERT_EQ(r.code, 0) << r.err;
    // Confirms that the export took the path that copies the stored file, since that is the one
    // whose permissions are tested here.
    ASSERT_NE(r.out.find("stored JPEG"), std::string::npos) << r.out;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask 0777 removes the file type bits, so only the permissions are compared.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << out;
  }
}

// A file that only starts with the database signature is no database: no
// command writes it.
TEST_F(Cli, SignatureAloneDoesNotMakeADatabase) {
  const auto fake = File("fake.bif");
  // Four bytes of signature followed by 600 bytes of a fixed pattern. Being computed and not
  // random, the content is the same in every run.
  std::string bytes = "FBPR";
  for (int i = 0; i < 600; ++i)
    bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  std::ofstream(fake, std::ios::binary) << bytes;
  const std::string pic = WriteBmp(dir / "p.bmp", 8, 8, 1);
  for (const auto &args : std::vector<std::vector<std::string>>{{"list", fake},
                                                                {"check", fake},
                                                                {"check", "--repair", fake},
                                                                {"compact", fake},
                                                                {"import", fake, pic},
                                                                {"delete", fake, "x"},
                                                                {"export", fake, "x", File("x.bmp")}}) {
    const Result r = Cmd(args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_NE(r.err.find("holds no readable header, index or record"), std::string::npos) << args[0] << ": " << r.err;
  }
  EXPECT_EQ(Slurp(fake), bytes);
  // The repair in the list above must refuse before it makes a backup, not only leave the file
  // itself alone.
  EXPECT_FALSE(fs::exists(fake + ".bak"));
}

// Entries of every kind made as the program stores them uncompressed: a
// metafile, a video clip and an OLE object.
TEST_F(Cli, ExportWritesMetafileVideoAndOleEntries) {
  const auto db = File("kinds.bif");
  // A plain metafile: its header and the end record.
  const std::string wmf("\x01\x00\x09\x00\x00\x03\x0C\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00"
                        "\x03\x00\x00\x00\x00\x00",
                        24);
  // These bytes repeat every 241 positions and are no playable clip. The export below therefore
  // has to copy them without decoding; a shifted or missing block would break the comparison.
  std::string clip(30000, '\0');
  for (size_t i = 0; i < clip.size(); ++i)
    clip[i] = static_cast<char>(i % 241);
  std::string ole;
  {
    zev::ScriptedUi ui;
    // The library receives a pointer to a local object. It is taken back with a null pointer
    // before the block ends, so nothing keeps pointing at an object that no longer exists.
    zev::InstallUi(&ui);
    auto object = zev::TOleObj::Create(std::string(zev::TOleObj::kImportTitle), "");
    object->AddEmbedded("text/plain", {'h', 'i'}, 10, 10);
    ASSERT_TRUE(object->WriteCopy(File("made.ole")));
    zev::InstallUi(nullptr);
    ole = Slurp(File("made.ole"));
  }
  auto bytes = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  {
    auto f = zev::TRezFile::Open(db, zev::TSafeStream::Mode::Create, zev::TRezRecovery::Rebuild);
    ASSERT_TRUE(f);
    zev::TBitmapRecord meta;
    meta.imageName = "drawing";
    meta.kind = zev::TBitmapRecord::kMetafile;
    meta.metafile = zev::TMetafileRecord{24, 24, 256, 256};
    // The length of the metafile above: an 18-byte header and a 6-byte end record. Size, data and
    // the presence flag are separate fields that have to be filled in together.
    meta.payload.size = 24;
    meta.payload.data = bytes(wmf);
    meta.payload.present = true;
    ASSERT_TRUE(f->Put(meta, meta.imageName));
    zev::TBitmapRecord video;
    video.imageName = "clip";
    video.kind = zev::TBitmapRecord::kVideo;
    // The video part has to be given a value before its fields can be set through the arrow below.
    video.video = zev::TVideoRecord{};
    video.video->fileSize = static_cast<int32_t>(clip.size());
    video.video->stored.size = static_cast<int32_t>(clip.size());
    video.video->stored.data = bytes(clip);
    video.video->stored.present = true;
    ASSERT_TRUE(f->Put(video, video.imageName));
    zev::TBitmapRecord object;
    object.imageName = "object";
    object.kind = zev::TBitmapRecord::kOle;
    object.payload.size = static_cast<int32_t>(ole.size());
    object.payload.data = bytes(ole);
    object.payload.present = true;
    ASSERT_TRUE(f->Put(object, object.imageName));
  }
  Result r = Cmd({"export", db, "drawing", File("back.wmf")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Slurp(File("back.wmf")), wmf);
  r = Cmd({"export", db, "drawing", File("drawn.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Slurp(File("drawn.png")).substr(1, 3), "PNG");
  // The same entry exports as its own file and as a PNG, but this type is refused with a message
  // and without leaving a file.
  r = Cmd({"export", db, "drawing", File("drawn.wpg")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("HSIOWPV.DLL required to perform this operation"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(File("drawn.wpg")));
  r = Cmd({"export", db, "clip", File("copy.avi")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Slurp(File("copy.avi")), clip);
  r = Cmd({"export", db, "object", File("copy.dat")});
  ASSERT_EQ(r.code, 0) << r.err;
  // The requested name ended in .dat, yet the object is written with the extension .ole, and the
  // output must name the file that was really made.
  EXPECT_NE(r.out.find(File("copy.ole")), std::string::npos) << r.out;
  EXPECT_EQ(Slurp(File("copy.ole")), ole);
}

}  // namespace

// print: the catalog into a PDF with every entry once, and one entry on the
// upper half of a page (the layout's default place), measured on the
// rendered page; the refusals print nothing.
// Clips the ffmpeg tool writes are imported as video entries (AVI and the
// other containers alike, with either method), checked, and exported as the
// file's own bytes; a clip no decoder reads is reported, not stored.
TEST_F(Cli, ClipsAreImportedAndExportedAsTheirOwnBytes) {
  const auto db = File("clips.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  const fs::path avi = dir / "walk.avi", mp4 = dir / "walk.mp4", mkv = dir / "walk.mkv";
  ZEV_REQUIRE_CLIP(avi);
  ZEV_REQUIRE_CLIP(mp4, "320x240", 5, 25, "-c:v libx264 -pix_fmt yuv420p -c:a aac");
  ZEV_REQUIRE_CLIP(mkv, "160x120", 2, 25, "-c:v mpeg4 -c:a flac");
  Result r = Cmd({"import", db, avi.string(), mkv.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The method that stores without packing goes through a separate import, so the comparison below
  // covers clips stored both ways.
  r = Cmd({"import", db, "--method", "none", mp4.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Cmd({"list", db});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("walk.avi\t" + avi.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("walk.mp4\t" + mp4.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 entries\n"), std::string::npos) << r.out;
  r = Cmd({"check", db});
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  for (const fs::path &clip : {avi, mp4, mkv}) {
    SCOPED_TRACE(clip.string());
    const std::string copy = (dir / ("copy-" + clip.filename().string())).string();
    r = Cmd({"export", db, clip.filename().string(), copy});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Slurp(copy), Slurp(clip.string()));
  }
  // The same clip with its pictures' codec renamed to one nobody knows.
  std::string bytes = Slurp(avi.string());
  // The replacement has the same length, so every offset inside the clip stays valid and only the
  // codec name is wrong. A replaced spot no longer matches, so searching again from the same
  // position moves on and the loop ends.
  for (size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at))
    bytes.replace(at, 4, "ZZZZ");
  std::ofstream(dir / "odd.avi", std::ios::binary) << bytes;
  r = Cmd({"import", db, File("odd.avi")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("odd.avi (it could not be opened as a clip"), std::string::npos) << r.err;
  // The refused clip must not leave an entry behind, so the count stays at three.
  EXPECT_NE(Cmd({"list", db}).out.find("3 entries\n"), std::string::npos);
}

TEST_F(Cli, PrintCatalogAndOneEntryIntoPdf) {
  const auto db = File("print.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  const auto empty = File("empty.pdf");
  Result r = Cmd({"print", db, "--pdf", empty});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Database is empty"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(empty));
  // Without an output file the command is incomplete, which is wrong usage and not a failed print.
  EXPECT_EQ(Cmd({"print", db}).code, 2);

  // A blue picture and eleven patterned ones: more than one page.
  std::vector<std::string> files;
  {
    const std::string path = File("blue.bmp");
    WriteBmp(path, 60, 40, 0);
    std::string bytes = Slurp(path);
    // Starts behind the 54-byte header and paints each pixel pure blue. Stepping by three stays
    // aligned across rows only because 60 * 3 = 180 is already a multiple of four and the rows
    // have no padding.
    for (size_t i = 54; i + 2 < bytes.size(); i += 3) {
      bytes[i] = static_cast<char>(255);
      bytes[i + 1] = bytes[i + 2] = 0;
    }
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path);
  }
  // The sizes run from 70x50 to 80x60. With the blue picture this makes twelve entries.
  for (int i = 0; i < 11; ++i)
    files.push_back(WriteBmp(dir / ("p" + std::to_string(i) + ".bmp"), 70 + i, 50 + i, i));
  std::vector<std::string> import{"import", db};
  import.insert(import.end(), files.begin(), files.end());
  ASSERT_EQ(Cmd(import).code, 0);

  const auto catalog = File("catalog.pdf");
  r = Cmd({"print", db, "--pdf", catalog});
  ASSERT_EQ(r.code, 0) << r.err;
  const int pages = zev::pdftest::PageCount(QString::fromStdString(catalog));
  EXPECT_GE(pages, 2);
  // The number of pages the tool reports has to match what is really in the PDF.
  EXPECT_NE(r.out.find("(" + std::to_string(pages) + " pages)"), std::string::npos) << r.out;
  const QString text = zev::pdftest::PageTexts(QString::fromStdString(catalog)).join(QString());
  for (const std::string &f : files) {
    const QString key = QStringLiteral("IMAGENAME: ") + QString::fromStdString(fs::path(f).filename().string());
    // Exactly once: zero would mean a lost entry and two a repeated one. The extension belongs to
    // the searched text, so "p1.bmp" does not match within "p10.bmp".
    EXPECT_EQ(text.count(key), 1) << f;
  }

  const auto one = File("one.pdf");
  r = Cmd({"print", db, "BLUE.BMP", "--pdf", one});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(zev::pdftest::PageCount(QString::fromStdString(one)), 1);
  // Asking for the value at 0 gives an empty string when there are no pages, where plain indexing
  // would fail.
  const QString page = zev::pdftest::PageTexts(QString::fromStdString(one)).value(0);
  EXPECT_TRUE(page.contains(QStringLiteral("IMAGENAME: blue.bmp")));
  const int dpi = 100;
  const QImage rendered = zev::pdftest::RenderPage(QString::fromStdString(one), 1, dpi);
  ASSERT_FALSE(rendered.isNull());
  // Counts only strongly blue pixels as ink, so the text and the white paper do not widen the
  // measured box.
  const QRect box = zev::pdftest::InkBox(rendered, [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; });
  // 10 mm margins; the upper half of the 190 x 277 mm printable area, from
  // 5 pixels in of the 170 x 220 layout window to its right edge.
  const double mm = dpi / 25.4;
  // At 100 dots per inch a millimetre is about 3.94 pixels, so the left edge is expected at (10 +
  // 5.59) * 3.94, about 61. The tolerance of two pixels, half a millimetre, absorbs rounding in
  // layout and rendering.
  EXPECT_NEAR(box.left(), (10 + 190.0 * 5 / 170) * mm, 2);
  EXPECT_NEAR(box.top(), (10 + 277.0 * 5 / 220) * mm, 2);
  // The right and bottom of a QRect name the last pixel inside it, so one is added to get the
  // outer edge.
  EXPECT_NEAR(box.right() + 1, (10 + 190.0) * mm, 2);
  EXPECT_NEAR(box.bottom() + 1, (10 + 277.0 * 115 / 220) * mm, 2);

  r = Cmd({"print", db, "missing", "--pdf", File("none.pdf")});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(File("none.pdf")));
}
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
  // Twelve characters cover the key, the tab and the word note, showing that the match was found
  // in the note and not in the key.
  EXPECT_EQ(r.out.substr(0, 12), "pic.bmp\tnote");
  // An unknown key is a failure with code 1; leaving out the text is wrong usage with code 2.
  EXPECT_EQ(Cmd({"note", db, "absent", "x"}).code, 1);
  EXPECT_EQ(Cmd({"note", db, "pic.bmp"}).code, 2);

  // Taken after the note was saved, so it is the state every failing command below has to
  // preserve.
  const std::string before = Slurp(db);
  // A tiny picture: its scratch files fit under the limits below.
  const auto other = WriteBmp(dir / "other.bmp", 4, 3, 2);
  // Used as the limit, the present size still lets the tool rewrite bytes inside the file but not
  // add one at its end.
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
    // Run without a limit, this shows that the database still opens normally after the failed
    // write, besides having the same bytes.
    r = Cmd({"list", db});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1 entry\n"), std::string::npos) << r.out;
    // Nothing left beside the database (the tool's own scratch folder aside).
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
      if (e.path().filename() != "scratch")
        names.push_back(e.path().filename().string());
    // A directory is walked in no fixed order, so the names are sorted before they are compared.
    // stdout and stderr in the list come from the runs themselves.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"other.bmp", "pic.bmp", "stderr", "stdout", "w.bif"}));
  }
}

}  // namespace

namespace {

// What killed runs left in the scratch directory goes at the next command,
// whichever it is, even one that needs no scratch files of its own; what the
// program did not make stays.
TEST_F(Cli, EveryCommandClearsWhatEndedRunsLeftInTheScratchDirectory) {
  const auto db = File("s.bif");
  ASSERT_EQ(Cmd({"new", db}).code, 0);
  ASSERT_EQ(Cmd({"import", db, WriteBmp(dir / "one.bmp", 8, 6, 1)}).code, 0);
  // Has to be the same folder that each run is given as its scratch directory, otherwise the
  // planted files would never be seen.
  const fs::path scratch = dir / "scratch";
  for (const char *cmd : {"list", "check", "compact"}) {
    SCOPED_TRACE(cmd);
    // Planted anew for each command, because the one before is expected to have removed the folder
    // together with its content.
    fs::create_directories(scratch / "run-1234-0000ABCD");
    fs::permissions(scratch / "run-1234-0000ABCD", fs::perms::owner_all, fs::perm_options::replace);
    // Two leftovers lie directly in the scratch directory and one inside the folder of a run, so
    // both places have to be cleared.
    const std::vector<fs::path> left = {scratch / "~ICO_1A2B3C4D.tmp", scratch / ".lh5pack-77.tmp",
                                        scratch / "run-1234-0000ABCD" / "~AVs0002.tmp"};
    for (const auto &p : left)
      std::ofstream(p) << "left by a killed run";
    std::ofstream(scratch / "keep.txt") << "the user's";
    const Result r = Cmd({cmd, db});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const auto &p : left)
      EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(scratch / "run-1234-0000ABCD"));
    // A file whose name is not of the program's own kind must survive, which rules out simply
    // emptying the directory.
    EXPECT_TRUE(fs::exists(scratch / "keep.txt"));
  }
}

}  // namespace
