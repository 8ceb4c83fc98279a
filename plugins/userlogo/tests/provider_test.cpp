// Loading the logo plug-in from the program's library directory.
#include <zev/message_recorder.h>

#include <userlogo/provider.h>

#include <gtest/gtest.h>

namespace {

TEST(LogoProvider, LoadsFromTheLibraryDirectory) {
  std::string error;
  auto provider = userlogo::LogoProvider::open(error);
  ASSERT_TRUE(provider) << error;
  // Counted before the plug-in hands out a block. The inner scope closes before the second count,
  // so the Block destructors have run by then.
  const size_t live = zev_mem_live_blocks();
  {
    userlogo::Block error104 = provider->bitmap(USERLOGO_ERROR_BITMAP);
    userlogo::Block note105 = provider->bitmap(USERLOGO_NOTE_BITMAP);
    // The plug-in has no bitmap 107, so this Block holds handle 0.
    userlogo::Block about107 = provider->bitmap(107);
    userlogo::Block logo = provider->metafile();
    EXPECT_TRUE(error104);
    EXPECT_TRUE(note105);
    EXPECT_FALSE(about107);
    ASSERT_TRUE(logo);
    // A bare metafile header is 18 bytes, so a larger block has records too.
    EXPECT_GT(logo.size(), 18u);
    userlogo::Block moved = std::move(logo);
    // Moving sets the source handle to 0, so `moved` alone frees the block.
    EXPECT_FALSE(logo);
    EXPECT_TRUE(moved);
  }
  EXPECT_EQ(zev_mem_live_blocks(), live) << "blocks are freed by their owners";
}

TEST(LogoProvider, MissingOrBrokenPluginIsAClearMessage) {
  struct Case {
    const char *name;
    const char *expected;
  };
  const Case cases[] = {
      {"userlogo_not_installed", "cannot be loaded"},
      {"userlogo_without_meta", "has no MYMETA entry"},
      {"user logo", "cannot be loaded"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(userlogo::LogoProvider::open(error, c.name));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

} // namespace
