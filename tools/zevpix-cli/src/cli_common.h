// Helpers shared by the commands of zevpix-cli: command-line parsing, the
// user's messages, opening a database for reading and reading its entry
// records straight from the index.
#ifndef ZEVPIX_CLI_CLI_COMMON_H
#define ZEVPIX_CLI_CLI_COMMON_H

#include "commands.h"

#include <zev/objects/bitmap_obj.h>
#include <zev/store/bitmap_record.h>
#include <zev/store/rez_file.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zevcli {

void Error(Io &io, const std::string &text);

// The arguments split into options ("--x", "--x VALUE", "--x=VALUE") and
// operands; "--" ends the options.
struct Parsed {
  std::vector<std::string> operands;
  std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for flags)
  std::string problem;                                        // a value option without its value
  bool Has(std::string_view option) const;
  const std::string *Value(std::string_view option) const;
};
// `valued` names the options that take a value.
Parsed Parse(std::span<const std::string> args, std::initializer_list<std::string_view> valued = {});

// Checks the options against `allowed` and the operand count against
// minOperands..maxOperands; prints the problem with the usage line.
bool Expect(const Command &cmd, const Parsed &p, std::initializer_list<std::string_view> allowed, Io &io,
            size_t minOperands = 1, size_t maxOperands = 1);

// The reason a file cannot be used as a database, for the user.
std::string Explain(const std::string &path, const zev::TRezOpenReport &rep);
// True when `path` is an existing regular file; otherwise prints why not.
bool Exists(const std::string &path, Io &io);

// Opens a database read-only for a command; prints the problem and gives
// null when it cannot.
std::unique_ptr<zev::TRezFile> OpenForReading(const std::string &path, Io &io);
// The same for reading and writing.
std::unique_ptr<zev::TRezFile> OpenForWriting(const std::string &path, Io &io);
// The entry stored under `key` with its payload, or null (said, naming `db`).
std::unique_ptr<zev::TBitmapObj> GetEntry(zev::TRezFile &file, const std::string &key, const std::string &db, Io &io);

// Reads the entry record the index item points at. Empty, with `problem`
// filled in, when the record lies outside the file, is not an entry record,
// is damaged or does not end where the index says.
std::optional<zev::TBitmapRecord> ReadEntry(zev::TRezFile &file, const zev::TIndexItem &item, bool summaryOnly,
                                            std::string *problem = nullptr);

// The index key a user's key names: the key itself, else the one key equal
// to it ignoring the case of a..z. Empty (with a message) when there is none
// or more than one.
std::optional<std::string> ResolveKey(zev::TRezFile &file, const std::string &key, Io &io);

}  // namespace zevcli

#endif  // ZEVPIX_CLI_CLI_COMMON_H
