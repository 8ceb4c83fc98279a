// The message-box hook and its headless fallback.
#include "zev/host.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {
// Sends message boxes to an installed hook, or answers them without a user when there is none: the
// text goes to the trail and standard error, and the style's default button is returned.
std::atomic<ZevMessageBoxHook> gHook{nullptr};
std::atomic<void *> gUser{nullptr};
} // namespace

extern "C" {

void zev_set_message_box_hook(ZevMessageBoxHook hook, void *user) {
  // Stored before the hook, so a thread that sees the new hook does not pair it with the earlier
  // user value.
  gUser.store(user);
  gHook.store(hook);
}

// Yes/No with the second button as default is 0x0104: row 4, column 1, so ZEV_IDNO. Unknown types
// count as OK, and unknown defaults as the first button.
int zev_default_answer(unsigned style) {
  static const int buttons[][3] = {
      {ZEV_IDOK, ZEV_IDOK, ZEV_IDOK},              // OK
      {ZEV_IDOK, ZEV_IDCANCEL, ZEV_IDCANCEL},      // OK, Cancel
      {ZEV_IDABORT, ZEV_IDRETRY, ZEV_IDIGNORE},    // Abort, Retry, Ignore
      {ZEV_IDYES, ZEV_IDNO, ZEV_IDCANCEL},         // Yes, No, Cancel
      {ZEV_IDYES, ZEV_IDNO, ZEV_IDNO},             // Yes, No
      {ZEV_IDRETRY, ZEV_IDCANCEL, ZEV_IDCANCEL},   // Retry, Cancel
  };
  unsigned type = style & ZEV_MB_TYPEMASK;
  if (type > 5)
    type = 0;
  unsigned def = (style & ZEV_MB_DEFMASK) >> 8;
  if (def > 2)
    def = 0;
  return buttons[type][def];
}

int zev_message_box(const char *text, const char *caption, unsigned style) {
  const char *t = text ? text : "";
  const char *c = caption ? caption : "";
  if (ZevMessageBoxHook hook = gHook.load())
    return hook(gUser.load(), t, c, style);
  std::string line = std::string(c) + ": " + t;
  zev_trail_write("MessageBox", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
  return zev_default_answer(style);
}

} // extern "C"
