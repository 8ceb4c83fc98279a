// The commands of zevpix-cli that live in their own files.
#ifndef ZEVPIX_CLI_RUNNERS_H
#define ZEVPIX_CLI_RUNNERS_H

#include "commands.h"

#include <span>
#include <string>

namespace zevcli {

// import DB [--method auto|lzw|jpeg|none|custom] [--factor N] [--recursive]
//        [--on-duplicate rename|replace|skip] [--all-pages] PATH...
int RunImport(std::span<const std::string> args, Io &io);
// export DB KEY FILE
int RunExport(std::span<const std::string> args, Io &io);
// print DB [KEY] --pdf FILE [--no-notes]
int RunPrint(std::span<const std::string> args, Io &io);
// check [--quick] [--repair] DB
int RunCheck(std::span<const std::string> args, Io &io);
// note DB KEY TEXT
int RunNote(std::span<const std::string> args, Io &io);

}  // namespace zevcli

#endif  // ZEVPIX_CLI_RUNNERS_H
