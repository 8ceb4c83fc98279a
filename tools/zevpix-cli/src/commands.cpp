/*
 * Turns a command line into one run of a command and its exit status. Dispatch looks up the first
 * argument in kCommands and hands the rest to that row's runner. The runners here that work on a
 * database parse their arguments, let Expect check them against their own row, and only then touch
 * the file. Results go to io.out and problems to io.err; kUsage stands for a wrong call and
 * kFailed for work that did not succeed. The help text and the usage lines both come from the
 * table.
 */
#include "commands.h"

#include "cli_common.h"
#include "display_text.h"
#include "runners.h"

#include <zev/store/entry_search.h>
#include <zev/store/rez_file.h>
#include <zev/store/info_obj.h>
#include <zev/store/rez_session.h>
#include <zev/store/text.h>
#include <zev/support/scratch.h>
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
  // O_EXCL together with O_CREAT makes the test for an existing file and the creation one step, so
  // a file that appears in between is not opened by mistake. The mode 0666 is narrowed by the
  // user's umask.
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

// The dimensions of a stored entry in full: "WIDTHxHEIGHT", the height as a
// row count (a top-down picture stores it negative).
std::string Dimensions(const zev::TBitmapRecord &record) {
  int64_t width = 0, height = 0;
  zev::TInfoObj::RecordDimensions(record, width, height);
  // A stored 640 by -480 is shown as "640x480".
  return std::to_string(width) + "x" + std::to_string(height < 0 ? -height : height);
}

// One line of `list`: the fields shown (control characters and bytes that are
// not UTF-8 escaped), tab-separated; with --null the fields as stored, each
// ended by a NUL byte.
void PrintFields(const std::vector<std::string> &fields, bool raw, std::FILE *out) {
  // The fields a, b and c become a TAB b TAB c and a newline, or in raw form each followed by a
  // NUL with no mark between entries. A reader of the raw form has to count fields to find the
  // next entry.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (raw) {
      std::fwrite(fields[i].data(), 1, fields[i].size(), out);
      std::fputc('\0', out);
    } else {
      std::fputs(fields[i].c_str(), out);
      std::fputc(i + 1 < fields.size() ? '\t' : '\n', out);
    }
  }
}

// A damaged record does not stop the listing: it gets its own line, the rest follow, and the
// command returns kFailed at the end.
int RunList(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("list"), p, {"--null"}, io))
    return kUsage;
  const std::string &path = p.operands[0];
  const bool raw = p.Has("--null");
  auto file = OpenForReading(path, io);
  if (!file)
    return kFailed;
  // Names are escaped for the normal form only, which keeps a tab or newline inside a key from
  // breaking the columns.
  auto shown = [raw](const std::string &text) { return raw ? text : DisplayText(text); };
  int damaged = 0;
  for (int i = 0; i < file->Count(); ++i) {
    const zev::TIndexItem *item = file->ItemAt(i);
    std::string problem;
    // The summary is enough for the columns.
    const auto record = ReadEntry(*file, *item, true, &problem);
    if (!record) {
      ++damaged;
      if (raw) {
        // The key and six empty fields keep the count at seven per entry, so a script reading in
        // sevens stays aligned. The reason goes to the error stream because the raw form has no
        // place for it.
        PrintFields({item->key, "", "", "", "", "", ""}, true, io.out);
        Error(io, "entry \"" + DisplayText(item->key) + "\" is unreadable: " + problem);
      } else {
        PrintFields({DisplayText(item->key), "(unreadable: " + problem + ")"}, false, io.out);
      }
      continue;
    }
    const auto info = zev::TInfoObj::FromRecord(*record, false);
    // The info panel's texts: size, method with ratio, colours, dimensions.
    PrintFields({shown(item->key), shown(record->fileName), Trimmed(info->SizeText()), Trimmed(info->CompText()),
                 Trimmed(info->RatioText()), Trimmed(info->ColorsText()), Dimensions(*record)},
                raw, io.out);
  }
  // The count is left out of the raw form, where it would be read as the first field of another
  // entry.
  if (!raw)
    std::fprintf(io.out, "%d %s\n", static_cast<int>(file->Count()), file->Count() == 1 ? "entry" : "entries");
  if (damaged > 0) {
    Error(io, std::to_string(damaged) + " damaged " + (damaged == 1 ? "record" : "records") + "; see zevpix-cli check " + path);
    return kFailed;
  }
  return kOk;
}

int RunCompact(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("compact"), p, {}, io))
    return kUsage;
  const std::string &path = p.operands[0];
  // The database is not opened here, as CompactRezFile works from the path; this check gives the
  // plain message for a missing file first.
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

// Exactly two operands are needed. ResolveKey may settle on a key that differs in case from the
// typed one, so the messages below name the key it returned.
int RunDelete(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("delete"), p, {}, io, 2, 2))
    return kUsage;
  const std::string &path = p.operands[0];
  auto file = OpenForWriting(path, io);
  if (!file)
    return kFailed;
  const auto key = ResolveKey(*file, p.operands[1], io);
  if (!key)
    return kFailed;
  // Success is reported only after Flush as well as Delete. Flush is not tried when Delete has
  // failed.
  if (!file->Delete(*key) || !file->Flush()) {
    Error(io, "cannot delete \"" + DisplayText(*key) + "\" from " + path + ": " +
                  (file->LastFailure().empty() ? "the index could not be written" : file->LastFailure()) +
                  "; the database is as it was");
    return kFailed;
  }
  std::fprintf(io.out, "deleted %s (its space is reclaimed by zevpix-cli compact)\n", DisplayText(*key).c_str());
  return kOk;
}

int RunSearch(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("search"), p, {"--case"}, io, 2, 2))
    return kUsage;
  const std::string &path = p.operands[0];
  const std::string &text = p.operands[1];
  // Empty text is a wrong call, not a search without result, so it is refused before the file is
  // opened.
  if (text.empty()) {
    Error(io, "search: the search text is empty");
    return kUsage;
  }
  auto file = OpenForReading(path, io);
  if (!file)
    return kFailed;
  const bool exact = p.Has("--case");
  // A key may also be given in the escaped form `list` shows.
  const std::optional<std::string> shownKey = ParseDisplayText(text);
  int found = 0, damaged = 0;
  for (int i = 0; i < file->Count(); ++i) {
    const zev::TIndexItem *item = file->ItemAt(i);
    const auto record = ReadEntry(*file, *item, true);
    if (!record) {
      ++damaged;
      continue;
    }
    auto field = zev::MatchEntry(record->note, item->key, record->fileName, text, exact);
    // The decoded form is tried only on an entry whose key equals it ignoring case, so an escape
    // in TEXT does not widen the search to other entries' notes. MatchEntry still gets `exact` and
    // has the last word.
    if (!field && shownKey && zev::EqualNoCase(item->key, *shownKey))
      field = zev::MatchEntry(record->note, item->key, record->fileName, *shownKey, exact);
    if (!field)
      continue;
    const char *where = *field == zev::TSearchField::kNote ? "note"
                        : *field == zev::TSearchField::kKey ? "key"
                                                            : "file name";
    ++found;
    // Only the first line of the note is shown. Without a newline find gives npos, and substr then
    // takes the whole note.
    std::string line = DisplayText(record->note.substr(0, record->note.find('\n')));
    // Lengths are bytes of the escaped text: a line of 60 is printed whole, one of 61 is cut at 57
    // to leave room for the three dots.
    if (line.size() > 60)
      line = std::string(zev::CutUtf8(line, 57)) + "...";
    std::fprintf(io.out, "%s\t%s\t%s\n", DisplayText(item->key).c_str(), where, line.c_str());
  }
  // Unlike in `list`, damaged records do not change the exit status; that depends on whether
  // anything was found.
  if (damaged > 0)
    Error(io, std::to_string(damaged) + " damaged records were skipped; see zevpix-cli check " + path);
  if (found == 0) {
    Error(io, "NOT Found: " + text);
    return kFailed;
  }
  std::fprintf(io.out, "%d %s\n", found, found == 1 ? "match" : "matches");
  return kOk;
}

// Declared ahead because the table needs its address, while its body prints that same table
// through Usage.
int RunHelp(std::span<const std::string>, Io &io);

// The rows are printed by help in this order. Runners look up their own row by name and
// dereference the result unchecked, so a name changed here must be changed in its runner too, or
// that lookup gives null. The synopsis is only text: the options accepted are those the runner
// passes to Parse and Expect.
constexpr Command kCommands[] = {
    {"new", "DB", "create an empty database file (an existing file is left alone)", &RunNew},
    {"list", "DB [--null]",
     "list every entry: key, file, size, method and ratio, colours, dimensions (tab-separated; --null: "
     "the fields as stored, each ended by a NUL byte, 7 per entry, no count line)",
     &RunList},
    {"import",
     "DB [--method auto|lzw|jpeg|none|custom] [--factor N] [--recursive] [--on-duplicate rename|replace|skip] "
     "[--all-pages] PATH...",
     "store picture files (directories: their files) through the compression queue; auto (the default) keeps "
     "JPEG files as they are and packs the rest by LZW",
     &RunImport},
    {"export", "DB KEY FILE", "write an entry to FILE in the format its extension names (a clip or OLE object as its own file)", &RunExport},
    {"print", "DB [KEY] --pdf FILE [--no-notes]",
     "print the thumbnail catalog (or the entry KEY on the upper half of a page) into a PDF file", &RunPrint},
    {"delete", "DB KEY", "delete an entry (compact reclaims its space)", &RunDelete},
    {"note", "DB KEY TEXT", "replace the note of an entry", &RunNote},
    {"search", "DB TEXT [--case]", "find TEXT in the notes, or entries whose key or file name is TEXT", &RunSearch},
    {"check", "[--repair] [--quick] DB",
     "verify header, index, every record and every payload (--quick: not the payloads); --repair "
     "rebuilds a damaged index into a new file, keeping the original as DB.bak when anything is lost",
     &RunCheck},
    {"compact", "DB", "copy the live entries into a fresh file that replaces the old one", &RunCompact},
    {"help", "", "show this help", &RunHelp},
};

void Usage(std::FILE *to) {
  std::fprintf(to, "usage: zevpix-cli COMMAND [ARGS]\n\ncommands:\n");
  for (const auto &c : kCommands) {
    const std::string head = std::string(c.name) + (c.synopsis.empty() ? "" : " " + std::string(c.synopsis));
    // Up to 22 characters the command shares a line with its help. "delete DB KEY" has 13 and
    // fits; "search DB TEXT [--case]" has 23, so its help moves to the next line, padded to the
    // same column.
    if (head.size() > 22)
      std::fprintf(to, "  %s\n  %-22s %s\n", head.c_str(), "", std::string(c.help).c_str());
    else
      std::fprintf(to, "  %-22s %s\n", head.c_str(), std::string(c.help).c_str());
  }
}

int RunHelp(std::span<const std::string>, Io &io) {
  Usage(io.out);
  std::fprintf(io.out, "\nKeys and file names are shown with a backslash as \\\\ and every control character or byte\n"
                       "that is not UTF-8 as \\xNN (a tab as \\x09); a KEY given in that form names the entry.\n");
  return kOk;
}

}  // namespace

std::span<const Command> Commands() { return kCommands; }

// Names match exactly, with case and without abbreviations; null means there is no such command.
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
  // Claiming the scratch directory clears what killed runs left in it
  // (packer output, expanded copies), whichever command comes first after
  // them; a command that needs no scratch files goes on without one.
  if (cmd->name != "help")
    (void)zev::ScratchDir();
  // The name is dropped, so a runner sees only its own arguments.
  return cmd->run(args.subspan(1), io);
}

}  // namespace zevcli
