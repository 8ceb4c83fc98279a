// Command strings through the parser and, except "open" (which would ask a
// sound server), through the dispatcher: no crash, and the parse is stable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zev/mci/command.h"
#include "zev/mci/mci.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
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
  return 0;
}
