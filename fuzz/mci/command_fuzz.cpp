// Command strings through the parser and, except "open" (which would ask a
// sound server), through the dispatcher: no crash, and the parse is stable.
// A tiny clip is kept open under "NewAVI", playing into a surface, so the
// clip player's commands run too. An input is up to eight commands, one a
// line, so commands also arrive while a clip plays; the clip is stopped at
// the end of each input, so that no player or sound thread of one input is
// still running (and allocating) while the next is judged for leaks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zev/mci/command.h"
#include "zev/mci/mci.h"
#include "zev/mci/video_surface.h"

namespace {

constexpr int kMaxCommands = 8;

// A window that takes the frames and drops them.
class Sink final : public zev::mci::VideoSurface {
public:
  zev::mci::VideoRect Area() override { return {0, 0, 262, 224}; }
  void Present(std::shared_ptr<const zev::mci::VideoFrame>, zev::mci::VideoRect) override {}
};

void KeepClipOpen() {
  static Sink sink;
  static const uint32_t window = zev::mci::RegisterVideoSurface(&sink);
  std::string reply;
  if (zev::mci::SendString("status NewAVI mode", reply) == zev::mci::kOk)
    return;
  zev::mci::SendString("open \"" ZEV_FUZZ_CLIP "\" type AVIVideo alias NewAVI wait", reply);
  zev::mci::SendString("window NewAVI handle " + std::to_string(window), reply);
}

void Run(const std::string &text) {
  zev::mci::Command command;
  const uint32_t error = zev::mci::ParseCommand(text, command);
  if (error == zev::mci::kOk && command.verb.empty())
    std::abort();
  if (error == zev::mci::kOk && command.verb != "open") {
    std::string reply;
    const uint32_t sent = zev::mci::SendString(text, reply);
    if (sent != zev::mci::kOk && zev::mci::GetErrorString(sent).empty())
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  KeepClipOpen();
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  for (int n = 0; n < kMaxCommands && !rest.empty(); ++n) {
    const size_t end = rest.find('\n');
    Run(std::string(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string reply;
  zev::mci::SendString("stop NewAVI", reply);
  return 0;
}
