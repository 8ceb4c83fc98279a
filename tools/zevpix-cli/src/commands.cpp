#include "commands.h"

#include "display_text.h"

#include <zev/store/rez_file.h>
#include <zev/store/rez_session.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zevcli {

namespace {

using zev::TRezOpenReport;
using Outcome = TRezOpenReport::Outcome;

void Error(Io &io, const std::string &text) { std::fprintf(io.err, "zevpix-cli: %s\n", text.c_str()); }

// Splits the arguments into options ("--x") and operands.
struct Parsed {
  std::vector<std::string> operands;
  std::vector<std::string> options;
  bool Has(std::string_view option) const {
    for (const auto &o : options)
      if (o == option)
        return true;
    return false;
  }
};

Parsed Parse(std::span<const std::string> args) {
  Parsed p;
  bool operandsOnly = false;
  for (const auto &a : args) {
    if (!operandsOnly && a == "--")
      operandsOnly = true;
    else if (!operandsOnly && a.size() > 1 && a[0] == '-')
      p.options.push_back(a);
    else
      p.operands.push_back(a);
  }
  return p;
}

// Checks the command line of a command that takes one database path and the
// given options; prints the problem and returns false when it is wrong.
bool Expect(const Command &cmd, const Parsed &p, std::initializer_list<std::string_view> allowed, Io &io) {
  for (const auto &o : p.options) {
    bool known = false;
    for (auto a : allowed)
      known = known || o == a;
    if (!known) {
      Error(io, std::string(cmd.name) + ": unknown option " + o);
      std::fprintf(io.err, "usage: zevpix-cli %s %s\n", std::string(cmd.name).c_str(),
                   std::string(cmd.synopsis).c_str());
      return false;
    }
  }
  if (p.operands.size() != 1) {
    Error(io, std::string(cmd.name) + ": expected one database path");
    std::fprintf(io.err, "usage: zevpix-cli %s %s\n", std::string(cmd.name).c_str(),
                 std::string(cmd.synopsis).c_str());
    return false;
  }
  return true;
}

// The reason a file cannot be used as a database, for the user.
std::string Explain(const std::string &path, const TRezOpenReport &rep) {
  switch (rep.outcome) {
  case Outcome::NotADatabase: return path + " is not a Zevpix database (" + rep.problem + ")";
  case Outcome::Damaged:
    return path + ": the index is damaged (" + rep.problem + "); " + std::to_string(rep.recovered) +
           " entries can be recovered with: zevpix-cli check --repair " + path;
  default: return path + ": " + rep.problem;
  }
}

bool Exists(const std::string &path, Io &io) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    Error(io, "cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Error(io, path + " is not a regular file");
    return false;
  }
  return true;
}

int RunNew(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("new"), p, {}, io))
    return kUsage;
  const std::string &path = p.operands[0];
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    Error(io, errno == EEXIST ? path + " already exists; it was left as it is"
                              : "cannot create " + path + ": " + std::strerror(errno));
    return kFailed;
  }
  // A new database is an empty file until its first entry is stored.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) {
    Error(io, "cannot write " + path + ": " + std::strerror(errno));
    return kFailed;
  }
  std::fprintf(io.out, "created empty database %s\n", path.c_str());
  return kOk;
}

int RunList(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("list"), p, {}, io))
    return kUsage;
  const std::string &path = p.operands[0];
  if (!Exists(path, io))
    return kFailed;
  TRezOpenReport rep;
  auto file = zev::TRezFile::Open(path, zev::TSafeStream::Mode::ReadOnly, zev::TRezRecovery::ReportOnly, &rep);
  if (!file) {
    Error(io, Explain(path, rep));
    return kFailed;
  }
  for (int i = 0; i < file->Count(); ++i) {
    const zev::TIndexItem *item = file->ItemAt(i);
    std::fprintf(io.out, "%s\t%d\n", DisplayText(item->key).c_str(), item->size);
  }
  std::fprintf(io.out, "%d %s\n", static_cast<int>(file->Count()), file->Count() == 1 ? "entry" : "entries");
  return kOk;
}

int RunCheck(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("check"), p, {"--repair"}, io))
    return kUsage;
  const std::string &path = p.operands[0];
  if (!Exists(path, io))
    return kFailed;
  const zev::TRezCheck check = zev::CheckRezFile(path);
  if (check.sound) {
    if (check.report.outcome == Outcome::Empty)
      std::fprintf(io.out, "%s: empty database, nothing stored yet\n", path.c_str());
    else
      std::fprintf(io.out, "%s: header and index are sound, %d %s\n", path.c_str(), check.report.entries,
                   check.report.entries == 1 ? "entry" : "entries");
    return kOk;
  }
  if (check.report.outcome != Outcome::Damaged || !p.Has("--repair")) {
    Error(io, Explain(path, check.report));
    return kFailed;
  }
  TRezOpenReport rep;
  if (!zev::RepairRezFile(path, &rep)) {
    Error(io, "cannot repair " + path + ": " + (rep.problem.empty() ? "the index could not be written" : rep.problem));
    return kFailed;
  }
  std::fprintf(io.out, "%s: index rebuilt from the records, %d %s recovered\n", path.c_str(), rep.recovered,
               rep.recovered == 1 ? "entry" : "entries");
  return kOk;
}

int RunCompact(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("compact"), p, {}, io))
    return kUsage;
  const std::string &path = p.operands[0];
  if (!Exists(path, io))
    return kFailed;
  struct stat before {};
  ::stat(path.c_str(), &before);
  std::string error;
  if (!zev::CompactRezFile(path, &error)) {
    Error(io, "cannot compact " + path + ": " + error + "; the file was left as it is");
    return kFailed;
  }
  struct stat after {};
  ::stat(path.c_str(), &after);
  std::fprintf(io.out, "%s: compacted from %lld to %lld bytes\n", path.c_str(),
               static_cast<long long>(before.st_size), static_cast<long long>(after.st_size));
  return kOk;
}

int RunHelp(std::span<const std::string>, Io &io);

constexpr Command kCommands[] = {
    {"new", "DB", "create an empty database file (an existing file is left alone)", &RunNew},
    {"list", "DB", "list every key with its record size", &RunList},
    {"check", "[--repair] DB", "verify header and index; --repair rebuilds a damaged index", &RunCheck},
    {"compact", "DB", "copy the live entries into a fresh file that replaces the old one", &RunCompact},
    {"help", "", "show this help", &RunHelp},
};

void Usage(std::FILE *to) {
  std::fprintf(to, "usage: zevpix-cli COMMAND [ARGS]\n\ncommands:\n");
  for (const auto &c : kCommands) {
    const std::string head = std::string(c.name) + (c.synopsis.empty() ? "" : " " + std::string(c.synopsis));
    std::fprintf(to, "  %-22s %s\n", head.c_str(), std::string(c.help).c_str());
  }
}

int RunHelp(std::span<const std::string>, Io &io) {
  Usage(io.out);
  return kOk;
}

}  // namespace

std::span<const Command> Commands() { return kCommands; }

const Command *FindCommand(std::string_view name) {
  for (const auto &c : kCommands)
    if (c.name == name)
      return &c;
  return nullptr;
}

int Dispatch(std::span<const std::string> args, Io &io) {
  if (args.empty()) {
    Usage(io.err);
    return kUsage;
  }
  if (args[0] == "--help" || args[0] == "-h")
    return RunHelp({}, io);
  const Command *cmd = FindCommand(args[0]);
  if (cmd == nullptr) {
    Error(io, "unknown command \"" + args[0] + "\"");
    Usage(io.err);
    return kUsage;
  }
  return cmd->run(args.subspan(1), io);
}

}  // namespace zevcli
