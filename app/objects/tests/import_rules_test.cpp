// The keys a batch import gives its files: free keys for taken ones, within
// the 24-byte key field and cut on a character boundary, and page keys.
#include <zev/objects/import_rules.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zev {
namespace {

TEST(ImportRules, FreeKeysStayWithinTheKeyFieldOnCharacterBoundaries) {
  struct Case {
    std::string key;
    std::set<std::string> taken;
    std::string expected;
  };
  const std::string a20(20, 'A');
  // "É" is two bytes: a cut never leaves half of it.
  const std::string accents = "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89.jpg";
  const Case cases[] = {
      {"PHOTO.JPG", {}, "PHOTO~2.JPG"},
      {"PHOTO.JPG", {"photo~2.jpg"}, "PHOTO~3.JPG"},
      {"README", {}, "README~2"},
      {".hidden", {}, ".hidden~2"},
      {a20 + ".JPG", {}, std::string(18, 'A') + "~2.JPG"},
      {a20 + ".JPG", {std::string(18, 'A') + "~2.JPG"}, std::string(18, 'A') + "~3.JPG"},
      {accents, {}, "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89~2.jpg"},
      {"x." + std::string(30, 'e'), {}, "x~2." + std::string(20, 'e')},
  };
  for (const Case &c : cases) {
    const std::string key = FreeKey(c.key, [&c](std::string_view k) {
      std::string upper(k);
      for (char &ch : upper)
        if (ch >= 'a' && ch <= 'z')
          ch = static_cast<char>(ch - 'a' + 'A');
      for (const std::string &t : c.taken) {
        std::string u = t;
        for (char &ch : u)
          if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
        if (u == upper)
          return true;
      }
      return false;
    });
    EXPECT_EQ(key, c.expected) << c.key;
    EXPECT_LE(key.size(), kImportKeyBytes) << c.key;
  }
}

TEST(ImportRules, PageAndFileKeys) {
  EXPECT_EQ(PageKey("/scans/PHOTO.TIF", 3), "PHOTO.3");
  EXPECT_EQ(PageKey("/scans/archive.2024.dcx", 12), "archive.2024.12");
  EXPECT_EQ(PageKey("/scans/" + std::string(30, 'L') + ".tif", 7), std::string(22, 'L') + ".7");
  EXPECT_EQ(ImportKey("/a/b/" + std::string(30, 'k') + ".bmp"), std::string(24, 'k'));
  EXPECT_EQ(BitmapFileSize(4000, 3000, 24), 14 + 40 + 12000 * 3000);
  EXPECT_EQ(BitmapFileSize(3, 2, 8), 14 + 40 + 1024 + 4 * 2);
}

}  // namespace
}  // namespace zev
