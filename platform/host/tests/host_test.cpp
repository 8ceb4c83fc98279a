/*
 * Exercises the host layer through its C interface: memory blocks addressed by handles, message
 * boxes with a hook and an unattended fallback, and libraries opened by name. Much of that state
 * belongs to the whole process, so order matters inside a test. The live-block count is compared
 * with a value taken at the start, and the hook is cleared before the fallback is examined.
 */
#include "zev/host.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

TEST(HostMemory, BlocksAreZeroFilledAndGrowZeroFilled) {
  ZevMem m = zev_mem_alloc(100);
  ASSERT_NE(m, 0u);
  auto *p = static_cast<unsigned char *>(zev_mem_lock(m));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(p[i], 0);
  std::memset(p, 0xAB, 100);
  EXPECT_EQ(zev_mem_realloc(m, 200), 0u) << "a locked block must not move";
  EXPECT_EQ(zev_mem_unlock(m), 0);
  // With the lock count back at 0 the block may grow, and its handle stays the same. Byte 99 must
  // keep its old value while bytes 100 to 199 arrive as zeros.
  EXPECT_EQ(zev_mem_realloc(m, 200), m);
  EXPECT_EQ(zev_mem_size(m), 200u);
  p = static_cast<unsigned char *>(zev_mem_lock(m));
  EXPECT_EQ(p[99], 0xAB);
  EXPECT_EQ(p[100], 0);
  EXPECT_EQ(p[199], 0);
  zev_mem_unlock(m);
  EXPECT_EQ(zev_mem_free(m), 0u);
}

TEST(HostMemory, StaleAndUnknownHandlesAreRefused) {
  size_t before = zev_mem_live_blocks();
  ZevMem a = zev_mem_alloc(8);
  EXPECT_EQ(zev_mem_free(a), 0u);
  ZevMem b = zev_mem_alloc(8); // reuses the slot with a new generation
  EXPECT_NE(a, b);
  EXPECT_EQ(zev_mem_lock(a), nullptr);
  EXPECT_EQ(zev_mem_unlock(b), -1) << "unlock without lock";
  EXPECT_EQ(zev_mem_size(a), 0u);
  // A refused free hands the handle back; a successful one, or freeing 0, returns 0.
  EXPECT_EQ(zev_mem_free(a), a);
  EXPECT_EQ(zev_mem_free(0), 0u);
  EXPECT_EQ(zev_mem_lock(0x12345678u), nullptr);
  EXPECT_NE(zev_mem_lock(zev_mem_alloc(0)), nullptr) << "empty blocks still lock";
  zev_mem_free(b);
  // The handle of the empty block was not kept, so that block is still live and accounts for the
  // one extra.
  EXPECT_EQ(zev_mem_live_blocks(), before + 1);
}

TEST(HostMessageBox, DefaultAnswersFollowTheDefaultButton) {
  struct Case {
    unsigned style;
    int answer;
  } cases[] = {
      {ZEV_MB_OK, ZEV_IDOK},
      {ZEV_MB_OKCANCEL | ZEV_MB_DEFBUTTON2, ZEV_IDCANCEL},
      {ZEV_MB_ABORTRETRYIGNORE, ZEV_IDABORT},
      {ZEV_MB_ABORTRETRYIGNORE | ZEV_MB_DEFBUTTON3, ZEV_IDIGNORE},
      {ZEV_MB_YESNOCANCEL | ZEV_MB_ICONQUESTION, ZEV_IDYES},
      {ZEV_MB_YESNO | ZEV_MB_DEFBUTTON2, ZEV_IDNO},
      {ZEV_MB_RETRYCANCEL, ZEV_IDRETRY},
  };
  for (const auto &c : cases)
    EXPECT_EQ(zev_default_answer(c.style), c.answer) << std::hex << c.style;
}

TEST(HostMessageBox, HookReceivesTheBoxAndFallbackWritesTheTrail) {
  auto dir = std::filesystem::temp_directory_path() / ("zevhost-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  ::setenv("ZEVPIX_STATE_DIR", dir.c_str(), 1);

  struct Seen {
    std::string text, caption;
    unsigned style = 0;
  } seen;
  zev_set_message_box_hook(
      [](void *user, const char *text, const char *caption, unsigned style) -> int {
        auto *s = static_cast<Seen *>(user);
        s->text = text;
        s->caption = caption;
        s->style = style;
        // An OK box has no Retry button, so this answer can reach the caller only if the hook's
        // return value is passed through.
        return ZEV_IDRETRY;
      },
      &seen);
  EXPECT_EQ(zev_message_box("Out of memory.", "AR Error", ZEV_MB_OK), ZEV_IDRETRY);
  EXPECT_EQ(seen.text, "Out of memory.");
  EXPECT_EQ(seen.caption, "AR Error");

  // The hook holds a pointer to the local `seen`, so it must be gone before the test returns.
  zev_set_message_box_hook(nullptr, nullptr);
  EXPECT_EQ(zev_message_box("Headless text", "Caption", ZEV_MB_YESNO), ZEV_IDYES);
  std::ifstream in(zev_trail_path());
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Caption: Headless text"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(HostLibrary, NamesOutsideThePatternAreRefused) {
  for (const char *bad : {"", "../evil", "a/b", "lib.so", "x y"}) {
    EXPECT_EQ(zev_library_open(bad), nullptr) << bad;
    EXPECT_STREQ(zev_library_error(), "refused library name");
  }
  EXPECT_EQ(zev_library_open("nosuchlibrary"), nullptr);
  EXPECT_NE(std::string(zev_library_dir()).find("lib"), std::string::npos);
}
