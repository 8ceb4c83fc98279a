#include "commands.h"

#include "cli_common.h"
#include "display_text.h"
#include "runners.h"

#include <zev/store/rez_file.h>
#include <zev/store/info_obj.h>
#include <zev/store/rez_session.h>
#include <zev/store/text.h>
#include <zev/support/text_routines.h>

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

std::string Trimmed(const std::string &text) { return zev::Trim(text); }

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
  auto file = OpenForReading(path, io);
  if (!file)
    return kFailed;
  int damaged = 0;
  for (int i = 0; i < file->Count(); ++i) {
    const zev::TIndexItem *item = file->ItemAt(i);
    std::string problem;
    const auto record = ReadEntry(*file, *item, true, &problem);
    if (!record) {
      ++damaged;
      std::fprintf(io.out, "%s	(unreadable: %s)\n", DisplayText(item->key).c_str(), problem.c_str());
      continue;
    }
    const auto info = zev::TInfoObj::FromRecord(*record, false);
    // The info panel's texts: size, method with ratio, colours, dimensions.
    std::fprintf(io.out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", DisplayText(item->key).c_str(),
                 DisplayText(record->fileName).c_str(), Trimmed(info->SizeText()).c_str(),
                 Trimmed(info->CompText()).c_str(), Trimmed(info->RatioText()).c_str(),
                 Trimmed(info->ColorsText()).c_str(), Trimmed(info->DimsText()).c_str());
  }
  std::fprintf(io.out, "%d %s\n", static_cast<int>(file->Count()), file->Count() == 1 ? "entry" : "entries");
  if (damaged > 0) {
    Error(io, std::to_string(damaged) + " damaged " + (damaged == 1 ? "record" : "records") + "; see zevpix-cli check " + path);
    return kFailed;
  }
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
    if (check.report.outcome == Outcome::Empty) {
      std::fprintf(io.out, "%s: empty database, nothing stored yet\n", path.c_str());
      return kOk;
    }
    {
      // Every record the index points at must read as a whole entry.
      auto file = OpenForReading(path, io);
      if (!file)
        return kFailed;
      int damaged = 0;
      for (int i = 0; i < file->Count(); ++i) {
        const zev::TIndexItem *item = file->ItemAt(i);
        std::string problem;
        if (!ReadEntry(*file, *item, false, &problem)) {
          ++damaged;
          Error(io, path + ": entry \"" + DisplayText(item->key) + "\": " + problem);
        }
      }
      if (damaged > 0) {
        Error(io, path + ": " + std::to_string(damaged) + " of " + std::to_string(file->Count()) +
                      " records are damaged; the other entries are sound");
        return kFailed;
      }
    }
    std::fprintf(io.out, "%s: header, index and records are sound, %d %s\n", path.c_str(), check.report.entries,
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
  std::string error;
  zev::TCompactSizes sizes;
  if (!zev::CompactRezFile(path, &error, &sizes)) {
    Error(io, "cannot compact " + path + ": " + error + "; the file was left as it is");
    return kFailed;
  }
  std::fprintf(io.out, "%s: compacted from %lld to %lld bytes\n", path.c_str(), static_cast<long long>(sizes.before),
               static_cast<long long>(sizes.after));
  return kOk;
}

int RunDelete(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("delete"), p, {}, io, 2, 2))
    return kUsage;
  const std::string &path = p.operands[0];
  if (!Exists(path, io))
    return kFailed;
  TRezOpenReport rep;
  auto file = zev::TRezFile::Open(path, zev::TSafeStream::Mode::ReadWrite, zev::TRezRecovery::ReportOnly, &rep);
  if (!file) {
    Error(io, Explain(path, rep));
    return kFailed;
  }
  const auto key = ResolveKey(*file, p.operands[1], io);
  if (!key)
    return kFailed;
  if (!file->Delete(*key) || !file->Flush()) {
    Error(io, "cannot delete \"" + DisplayText(*key) + "\" from " + path + ": " +
                  (file->LastFailure().empty() ? "the index could not be written" : file->LastFailure()) +
                  "; the database is as it was");
    return kFailed;
  }
  std::fprintf(io.out, "deleted %s (its space is reclaimed by zevpix-cli compact)\n", DisplayText(*key).c_str());
  return kOk;
}

// Upper case of a..z only, as the note search compares.
std::string SearchCase(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}

int RunSearch(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("search"), p, {"--case"}, io, 2, 2))
    return kUsage;
  const std::string &path = p.operands[0];
  const std::string &text = p.operands[1];
  if (text.empty()) {
    Error(io, "search: the search text is empty");
    return kUsage;
  }
  auto file = OpenForReading(path, io);
  if (!file)
    return kFailed;
  const bool exact = p.Has("--case");
  const std::string pattern = exact ? text : SearchCase(text);
  int found = 0, damaged = 0;
  for (int i = 0; i < file->Count(); ++i) {
    const zev::TIndexItem *item = file->ItemAt(i);
    const auto record = ReadEntry(*file, *item, true);
    if (!record) {
      ++damaged;
      continue;
    }
    const char *where = nullptr;
    if (!record->note.empty() &&
        (exact ? record->note : SearchCase(record->note)).find(pattern) != std::string::npos)
      where = "note";
    else if (zev::EqualNoCase(item->key, text))
      where = "key";
    else if (zev::EqualNoCase(record->fileName, text) || zev::EqualNoCase(zev::FileNamePart(record->fileName), text))
      where = "file name";
    if (!where)
      continue;
    ++found;
    std::string line = DisplayText(record->note.substr(0, record->note.find('\n')));
    if (line.size() > 60)
      line = std::string(zev::CutUtf8(line, 57)) + "...";
    std::fprintf(io.out, "%s\t%s\t%s\n", DisplayText(item->key).c_str(), where, line.c_str());
  }
  if (damaged > 0)
    Error(io, std::to_string(damaged) + " damaged records were skipped; see zevpix-cli check " + path);
  if (found == 0) {
    Error(io, "NOT Found: " + text);
    return kFailed;
  }
  std::fprintf(io.out, "%d %s\n", found, found == 1 ? "match" : "matches");
  return kOk;
}

int RunHelp(std::span<const std::string>, Io &io);

constexpr Command kCommands[] = {
    {"new", "DB", "create an empty database file (an existing file is left alone)", &RunNew},
    {"list", "DB", "list every entry: key, file, size, method and ratio, colours, dimensions", &RunList},
    {"import", "DB [--method lzw|jpeg|none|custom] [--factor N] [--recursive] PATH...",
     "store picture files (directories: their files) through the compression queue", &RunImport},
    {"export", "DB KEY FILE", "write an entry's picture in the format FILE's extension names", &RunExport},
    {"delete", "DB KEY", "delete an entry (compact reclaims its space)", &RunDelete},
    {"note", "DB KEY TEXT", "replace the note of an entry", &RunNote},
    {"search", "DB TEXT [--case]", "find TEXT in the notes, or entries whose key or file name is TEXT", &RunSearch},
    {"check", "[--repair] DB", "verify header, index and every record; --repair rebuilds a damaged index", &RunCheck},
    {"compact", "DB", "copy the live entries into a fresh file that replaces the old one", &RunCompact},
    {"help", "", "show this help", &RunHelp},
};

void Usage(std::FILE *to) {
  std::fprintf(to, "usage: zevpix-cli COMMAND [ARGS]\n\ncommands:\n");
  for (const auto &c : kCommands) {
    const std::string head = std::string(c.name) + (c.synopsis.empty() ? "" : " " + std::string(c.synopsis));
    if (head.size() > 22)
      std::fprintf(to, "  %s\n  %-22s %s\n", head.c_str(), "", std::string(c.help).c_str());
    else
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
