// Loading the custom codec plug-in from the program's library directory.
#include <zev/message_recorder.h>

#include <usercodec/plugin.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(UserCodecPlugin, LoadsFromTheLibraryDirectoryAndTransforms) {
  std::string error;
  auto plugin = usercodec::Plugin::open(error);
  ASSERT_TRUE(plugin) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(plugin->path(), std::string(zev_library_dir()) + "/libusercodec.so");

  const char text[] = "payload bytes";
  // sizeof text includes the closing zero: 13 characters make 14 bytes. The zero travels with the
  // payload, so EXPECT_STREQ below can read the result as a C string.
  ZevMem block = zev_mem_alloc(sizeof text + ZEV_MEM_SLACK);
  std::memcpy(zev_mem_lock(block), text, sizeof text);
  zev_mem_unlock(block);
  // transform overwrites `block` on success, so the old handle is kept here for the comparison.
  const ZevMem given = block;
  int32_t size = sizeof text;
  MessageRecorder boxes;
  ASSERT_TRUE(plugin->transform(block, size, true));
  EXPECT_NE(block, given);
  EXPECT_EQ(size, int32_t(sizeof text));
  EXPECT_STREQ(static_cast<const char *>(zev_mem_lock(block)), text);
  zev_mem_unlock(block);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "UserCodec.DLL");

  // A failure reaches the caller as false with its variables untouched.
  int32_t tooLarge = int32_t(zev_mem_size(block)) + 1;
  const ZevMem kept = block;
  // The count is one more than the block holds, so the codec's range check refuses it before it
  // allocates anything. `block` is still a live handle afterwards and must be freed here.
  EXPECT_FALSE(plugin->transform(block, tooLarge, false));
  EXPECT_EQ(block, kept);
  EXPECT_EQ(tooLarge, int32_t(zev_mem_size(block)) + 1);
  zev_mem_free(block);
}

TEST(UserCodecPlugin, MissingOrBrokenPluginIsAClearMessage) {
  struct Case {
    const char *name;
    const char *expected;
  };
  // The names cover a library that is absent, one that loads but lacks the entry, and one with a
  // path in it, which is expected to fail like the absent one.
  const Case cases[] = {
      {"usercodec_not_installed", "cannot be loaded"},
      {"usercodec_without_entry", "has no MYCOMP entry"},
      {"../usercodec", "cannot be loaded"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(usercodec::Plugin::open(error, c.name));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find("Custom storage method"), std::string::npos) << error;
  }
}

} // namespace
