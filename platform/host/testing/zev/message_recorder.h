// Test support: records the message boxes shown through the host while a
// test runs (installs itself as the message-box hook for its lifetime).
#pragma once

#include <zev/host.h>

#include <string>
#include <vector>

struct ShownBox {
  std::string text;
  std::string caption;
  unsigned style;
  friend bool operator==(const ShownBox &, const ShownBox &) = default;
};

class MessageRecorder {
public:
  MessageRecorder() { zev_set_message_box_hook(&MessageRecorder::hook, this); }
  ~MessageRecorder() { zev_set_message_box_hook(nullptr, nullptr); }
  MessageRecorder(const MessageRecorder &) = delete;
  MessageRecorder &operator=(const MessageRecorder &) = delete;

  std::vector<ShownBox> boxes;

private:
  static int hook(void *user, const char *text, const char *caption, unsigned style) {
    static_cast<MessageRecorder *>(user)->boxes.push_back({text, caption, style});
    return ZEV_IDOK;
  }
};
