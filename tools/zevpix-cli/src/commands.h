// The commands of zevpix-cli. Each command is one entry of the table: its
// name, its argument synopsis, a line of help and the function that runs it.
// New commands (import, export, search, compact, ...) are added to the table.
#ifndef ZEVPIX_CLI_COMMANDS_H
#define ZEVPIX_CLI_COMMANDS_H

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace zevcli {

// Exit codes.
enum Exit : int {
  kOk = 0,
  kFailed = 1,  // the database is damaged, or the operation failed
  kUsage = 2,   // the command line is wrong
};

struct Io {
  std::FILE *out = stdout;
  std::FILE *err = stderr;
};

struct Command {
  std::string_view name;
  std::string_view synopsis;
  std::string_view help;
  int (*run)(std::span<const std::string> args, Io &io);
};

std::span<const Command> Commands();
const Command *FindCommand(std::string_view name);
// Runs a whole command line (without the program name).
int Dispatch(std::span<const std::string> args, Io &io);

}  // namespace zevcli

#endif  // ZEVPIX_CLI_COMMANDS_H
