// The directory walk: which files it lists, and that links back up the tree,
// unreadable and very deep directories end it cleanly.
#include <zev/support/dir_walk.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct NameCase {
  const char *name;
  const char *pattern;
  bool listed;
};

TEST(WalkMatchesName, ExtensionsOfThreeCharactersNamedByTheMask) {
  // Upper and lower case are treated alike, and what counts is the part after the last dot:
  // "two.dots.tif" is listed, "a.tif.bak" is not. An empty mask lists nothing.
  const NameCase cases[] = {
      {"a.bmp", "*.bmp;*.dib", true},
      {"A.DIB", "*.bmp;*.dib", true},
      {"photo.Jpg", "*.JPG", true},
      {"A.JPEG", "*.JPG", false},         // four characters
      {"a.jp", "*.JPG", false},           // two characters
      {"drawing.ai", "*.EPS;*.AI", false},  // two characters, though named
      {"noext", "*.JPG", false},
      {"trailing.", "*.JPG", false},
      {"two.dots.tif", "*.TIF", true},
      {"a.tif.bak", "*.TIF", false},
      {"a.pcx", "*.bmp;*.dib", false},
      {"a.bmp", "", false},
      {"x.webp", "*.png;*.webp", true},  // a longer extension the mask names whole
      {"x.ebp", "*.png;*.webp", false},  // inside an entry, not an entry
  };
  for (const NameCase &c : cases)
    EXPECT_EQ(zev::WalkMatchesName(c.name, c.pattern), c.listed) << c.name << " with " << c.pattern;
}

struct WalkTree : ::testing::Test {
  fs::path root;
  void SetUp() override {
    char tmpl[] = "/tmp/zevwalkXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  // Tests may take all rights from a directory, and remove_all could not empty it then, so the
  // owner's rights are given back first.
  void TearDown() override {
    std::error_code ec;
    // The iterator enters a directory when it advances, after the loop body has restored the
    // rights. Links are left out, because changing permissions would follow them to their target.
    for (const auto &e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec))
      if (e.is_directory(ec) && !e.is_symlink(ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator does not return its own starting directory, so that one is handled separately.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  void file(const std::string &relative, size_t bytes = 10) {
    // The leading slash is cut off because joining an absolute path would replace the root instead
    // of extending it.
    fs::create_directories((root / relative.substr(1)).parent_path());
    // Ten bytes by default, because an empty file is not listed.
    std::ofstream(root / relative.substr(1)) << std::string(bytes, 'x');
  }
  // A multiset ignores the order in which directories are read but keeps duplicates, so a file
  // reported twice makes the comparison fail.
  std::multiset<std::string> walk(const std::string &pattern, bool *result = nullptr) {
    std::multiset<std::string> found;
    const bool ok = zev::WalkDirectory(root.string(), pattern, [&](const std::string &rel) {
      found.insert(rel);
      return true;
    });
    if (result)
      *result = ok;
    return found;
  }
};

TEST_F(WalkTree, ListsMatchingFilesOfEveryDepthRelativeToTheStart) {
  file("/top.jpg");
  file("/a/mid.JPG");
  file("/a/b/c/deep.jpg");
  file("/a/A.JPEG");           // four-character extension
  file("/a/empty.jpg", 0);     // no bytes
  file("/a/.hidden.jpg");      // hidden file
  file("/.cache/inside.jpg");  // hidden directory
  file("/a/other.bmp");
  bool ok = false;
  const auto found = walk("*.JPG", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(found, (std::multiset<std::string>{"/top.jpg", "/a/mid.JPG", "/a/b/c/deep.jpg"}));
}

TEST_F(WalkTree, StartWithTrailingSeparatorGivesTheSameRelativePaths) {
  file("/x/one.tif");
  std::vector<std::string> found;
  // The reported path must keep its leading slash even though the start already ends in one.
  EXPECT_TRUE(zev::WalkDirectory(root.string() + "/", "*.TIF", [&](const std::string &rel) {
    found.push_back(rel);
    return true;
  }));
  EXPECT_EQ(found, std::vector<std::string>{"/x/one.tif"});
}

TEST_F(WalkTree, LinksBackUpTheTreeAndSecondWaysInAreVisitedOnce) {
  file("/a/b/pic.gif");
  // A relative target is resolved from the directory that holds the link, so ".." in a/b means a.
  fs::create_directory_symlink("..", root / "a/b/up");      // loop to a
  fs::create_directory_symlink(root, root / "a/b/toRoot");  // loop to the start
  fs::create_directory_symlink(root / "a", root / "alias");  // second way into a
  fs::create_symlink(root / "a/b/pic.gif", root / "link.gif");  // a link to a file is a file
  // A link to nothing must neither be listed nor end the walk.
  fs::create_directory_symlink(root / "missing", root / "dangling");
  const auto found = walk("*.GIF");
  // Five links and one real file give two results: the file itself and the link to it.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.count("/link.gif"), 1u);
  // a/b/pic.gif is listed once, through whichever way in was read first.
  EXPECT_TRUE(found.count("/a/b/pic.gif") == 1 || found.count("/alias/b/pic.gif") == 1);
}

TEST_F(WalkTree, UnreadableDirectoryIsSkipped) {
  file("/open/seen.tga");
  file("/closed/unseen.tga");
  fs::permissions(root / "closed", fs::perms::none);
  // An ordinary user is stopped by the missing rights, so the walk can be checked in this process.
  if (::geteuid() != 0) {
    EXPECT_EQ(walk("*.TGA"), (std::multiset<std::string>{"/open/seen.tga"}));
    return;
  }
  // The superuser reads every directory: the walk runs in a child that has
  // given up its rights.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // Given up rights cannot be taken back, and the parent still needs its own to clean up. mkdtemp
  // creates a directory for its owner alone, so the root was opened to others above; otherwise the
  // child could not even start.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since the process may no longer change it once the user is given up.
    // _exit ends the child without running the fixture's clean-up on the tree it shares with the
    // parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(2);
    const auto found = walk("*.TGA");
    ::_exit(found == std::multiset<std::string>{"/open/seen.tga"} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong files listed, 2: could not give up rights";
}

TEST_F(WalkTree, VeryDeepTreeIsWalkedWithoutRunningOutOfStackOrDescriptors) {
  std::string rel;
  // 400 levels of "/d" make a path of 800 characters. A walk that kept a directory open per level
  // could come close to a common limit of 1024 descriptors.
  for (int i = 0; i < 400; ++i)
    rel += "/d";
  file(rel + "/bottom.pcx");
  const auto found = walk("*.PCX");
  EXPECT_EQ(found, (std::multiset<std::string>{rel + "/bottom.pcx"}));
}

TEST_F(WalkTree, FoundReturningFalseCancels) {
  for (int i = 0; i < 5; ++i)
    file("/f" + std::to_string(i) + ".bmp");
  int calls = 0;
  // The first call returns true and the second false, so the walk stops after two of the five
  // files and reports the cancel as false.
  EXPECT_FALSE(zev::WalkDirectory(root.string(), "*.BMP", [&](const std::string &) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

TEST_F(WalkTree, EnteringSeesEveryDirectoryAndCanCancel) {
  file("/a/x.bmp");
  file("/b/y.bmp");
  std::set<std::string> entered;
  EXPECT_TRUE(zev::WalkDirectory(
      root.string(), "*.BMP", [](const std::string &) { return true; },
      [&](const std::string &rel) {
        entered.insert(rel);
        return true;
      }));
  // The start itself is announced too, with an empty path.
  EXPECT_EQ(entered, (std::set<std::string>{"", "/a", "/b"}));
  int found = 0;
  // The second callback accepts the start alone. Refusing the first subdirectory ends the whole
  // walk instead of passing over that directory, so no file is found.
  EXPECT_FALSE(zev::WalkDirectory(
      root.string(), "*.BMP", [&](const std::string &) { return ++found > 0; },
      [](const std::string &rel) { return rel.empty(); }));
  EXPECT_EQ(found, 0);
}

TEST_F(WalkTree, StartThatIsNoDirectoryFails) {
  file("/plain.bmp");
  int calls = 0;
  // Returns true whenever it is called, so a false result below comes from the start path and not
  // from a cancel.
  const auto count = [&](const std::string &) { return ++calls > 0; };
  EXPECT_FALSE(zev::WalkDirectory((root / "missing").string(), "*.BMP", count));
  EXPECT_FALSE(zev::WalkDirectory((root / "plain.bmp").string(), "*.BMP", count));
  EXPECT_EQ(calls, 0);
}

}  // namespace
