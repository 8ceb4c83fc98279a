// The parsed form of a media command string: the verb, the device (a type
// or an alias), the remaining words and the wait/notify flags.
#ifndef ZEV_MCI_COMMAND_H
#define ZEV_MCI_COMMAND_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zev::mci {

struct Command {
  std::string verb;                // lower case
  std::string device;              // as written (aliases compare ignoring case)
  std::vector<std::string> words;  // the words after the device, quotes removed
  bool wait = false;
  bool notify = false;
};

// Splits a command into words (double quotes keep spaces inside one word)
// and checks the verb against the commands the devices know. Returns 0 and
// fills `out`, or the error number (empty command, unknown verb, missing
// device name, unterminated quote).
uint32_t ParseCommand(std::string_view text, Command &out);

// ASCII case-insensitive comparison of two words.
bool SameWord(std::string_view a, std::string_view b);

}  // namespace zev::mci

#endif  // ZEV_MCI_COMMAND_H
