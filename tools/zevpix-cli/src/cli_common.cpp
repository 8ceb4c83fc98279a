/*
 * Gives the commands one way to read their arguments, open a database and report trouble. Parse
 * only splits the arguments and notes a problem; Expect then judges the result against the
 * command's own options and prints the usage line. The opening functions go through Exists and
 * OpenExisting, so a null file has already been explained to the user. ResolveKey turns the key as
 * typed into the stored one that the entry functions need, and ReadEntry checks a record without
 * building an object from it.
 */
#include "cli_common.h"

#include "display_text.h"

#include <zev/store/registry.h>
#include <zev/store/text.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zevcli {

using zev::TRezOpenReport;
using Outcome = TRezOpenReport::Outcome;

void Error(Io &io, const std::string &text) { std::fprintf(io.err, "zevpix-cli: %s\n", text.c_str()); }

bool Parsed::Has(std::string_view option) const { return Value(option) != nullptr; }

// The first occurrence wins when an option is repeated. A flag gives a pointer to an empty string,
// so null alone means absent, which is what Has relies on. The pointer leads into `options` and
// lasts only as long as that list is unchanged.
const std::string *Parsed::Value(std::string_view option) const {
  for (const auto &o : options)
    if (o.first == option)
      return &o.second;
  return nullptr;
}

// With --factor in `valued`, the arguments DB --factor 5 -- -x give the operands DB and -x and the
// option --factor with the value 5. Nothing is printed here, and parsing goes on after a problem.
Parsed Parse(std::span<const std::string> args, std::initializer_list<std::string_view> valued) {
  Parsed p;
  bool operandsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Only the first "--" is a separator; a later one is an operand. A lone "-" is an operand too,
    // as the option test asks for more than one character.
    if (!operandsOnly && a == "--") {
      operandsOnly = true;
    } else if (!operandsOnly && a.size() > 1 && a[0] == '-') {
      std::string name = a, value;
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        // The split is at the first '=', so the value may contain further ones: --x=a=b gives the
        // value a=b.
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
      }
      bool takesValue = false;
      for (auto v : valued)
        takesValue = takesValue || name == v;
      if (takesValue && eq == std::string::npos) {
        if (i + 1 >= args.size()) {
          p.problem = name + " needs a value";
        } else {
          // The next argument is taken as the value even if it begins with a dash, and stepping
          // `i` keeps the loop from reading it a second time.
          value = args[++i];
        }
      } else if (!takesValue && eq != std::string::npos && p.problem.empty()) {
        p.problem = name + " takes no value";
      }
      // The option is stored even when it has a problem, so that Expect can still report an
      // unknown name: --bogus=1 is called unknown rather than said to take no value.
      p.options.emplace_back(name, value);
    } else {
      p.operands.push_back(a);
    }
  }
  return p;
}

namespace {
void PrintUsage(const Command &cmd, Io &io) {
  std::fprintf(io.err, "usage: zevpix-cli %s %s\n", std::string(cmd.name).c_str(), std::string(cmd.synopsis).c_str());
}
}  // namespace

// Unknown options are reported first, then the problem noted by Parse, then the operand count;
// only the first fault found is printed. A runner may index operands up to minOperands once this
// returns true.
bool Expect(const Command &cmd, const Parsed &p, std::initializer_list<std::string_view> allowed, Io &io,
            size_t minOperands, size_t maxOperands) {
  for (const auto &o : p.options) {
    bool known = false;
    for (auto a : allowed)
      known = known || o.first == a;
    if (!known) {
      Error(io, std::string(cmd.name) + ": unknown option " + o.first);
      PrintUsage(cmd, io);
      return false;
    }
  }
  if (!p.problem.empty()) {
    Error(io, std::string(cmd.name) + ": " + p.problem);
    PrintUsage(cmd, io);
    return false;
  }
  if (p.operands.size() < minOperands || p.operands.size() > maxOperands) {
    if (minOperands == 1 && maxOperands == 1)
      Error(io, std::string(cmd.name) + ": expected one database path");
    else
      Error(io, std::string(cmd.name) + ": wrong number of arguments");
    PrintUsage(cmd, io);
    return false;
  }
  return true;
}

std::string Explain(const std::string &path, const TRezOpenReport &rep) {
  switch (rep.outcome) {
  case Outcome::NotADatabase: return path + " is not a Zevpix database (" + rep.problem + ")";
  case Outcome::Damaged:
    return path + ": the index is damaged (" + rep.problem + "); " + std::to_string(rep.recovered) +
           " entries can be recovered with: zevpix-cli check --repair " + path +
           (rep.lost.empty() ? std::string()
                             : " (" + std::to_string(rep.lost.size()) +
                                   (rep.lost.size() == 1 ? " part" : " parts") +
                                   " cannot be recovered; the original is then kept as " + path + ".bak)");
  default: return path + ": " + rep.problem;
  }
}

bool Exists(const std::string &path, Io &io) {
  // stat follows symbolic links, so a link to a regular file passes, while a directory or a pipe
  // is refused below.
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

namespace {
std::unique_ptr<zev::TRezFile> OpenExisting(const std::string &path, zev::TSafeStream::Mode mode, Io &io) {
  if (!Exists(path, io))
    return nullptr;
  TRezOpenReport rep;
  // ReportOnly is passed for writing as well as for reading. When the open fails, `rep` carries
  // the reason, and Explain adds the repair command if the index is damaged.
  auto file = zev::TRezFile::Open(path, mode, zev::TRezRecovery::ReportOnly, &rep);
  if (!file)
    Error(io, Explain(path, rep));
  return file;
}
}  // namespace

std::unique_ptr<zev::TRezFile> OpenForReading(const std::string &path, Io &io) {
  return OpenExisting(path, zev::TSafeStream::Mode::ReadOnly, io);
}

std::unique_ptr<zev::TRezFile> OpenForWriting(const std::string &path, Io &io) {
  return OpenExisting(path, zev::TSafeStream::Mode::ReadWrite, io);
}

std::unique_ptr<zev::TBitmapObj> GetEntry(zev::TRezFile &file, const std::string &key, const std::string &db, Io &io) {
  std::unique_ptr<zev::TBitmapObj> entry(dynamic_cast<zev::TBitmapObj *>(file.Get(key).release()));
  if (!entry)
    Error(io, "the entry \"" + DisplayText(key) + "\" cannot be read; see zevpix-cli check " + db);
  return entry;
}

std::optional<zev::TBitmapRecord> ReadEntry(zev::TRezFile &file, const zev::TIndexItem &item, bool summaryOnly,
                                            std::string *problem) {
  auto fail = [problem](std::string text) -> std::optional<zev::TBitmapRecord> {
    if (problem)
      *problem = std::move(text);
    return std::nullopt;
  };
  zev::TStream &s = file.Stream();
  // Index positions count from Base(), not from the start of the file: with a base of 1000 and a
  // position of 400 the record starts at 1400, and a size of 200 means it must end at exactly
  // 1600.
  const int64_t start = file.Base() + item.pos;
  const int64_t size = s.GetSize();
  // A record needs at least the two bytes of its type. A negative stream size is handled as a
  // failure here too.
  if (item.pos < zev::TRezFile::kHeaderSize || item.size < 2 || size < 0 || start + item.size > size)
    return fail("the record lies outside the file");
  // The count is compared before and after, not with zero, so a failure from an earlier read on
  // the same stream does not condemn this record.
  const uint64_t failuresBefore = s.FailureCount();
  s.Seek(start);
  const uint16_t type = s.ReadU16();
  if (type != zev::kTypeBitmap)
    return fail("the record is not an entry (type " + std::to_string(type) + ")");
  zev::TBitmapRecord record = zev::TBitmapRecord::Read(s, summaryOnly);
  if (record.damaged || s.FailureCount() != failuresBefore)
    return fail("the record is damaged");
  // This holds for summaryOnly as well, so Read has to leave the stream at the end of the record
  // in both modes.
  if (s.GetPos() != start + item.size)
    return fail("the record does not end where the index says");
  return record;
}

std::optional<std::string> ResolveKey(zev::TRezFile &file, const std::string &key, Io &io) {
  // The key as typed, or the bytes its shown form stands for ("\xNN").
  std::vector<std::string> names{key};
  if (const auto parsed = ParseDisplayText(key); parsed && *parsed != key)
    names.push_back(*parsed);
  std::vector<std::string> similar;
  // An exact match wins over any match that ignores case, and the key as typed is tried before its
  // decoded form.
  for (const auto &name : names) {
    size_t at = 0;
    if (file.Index().Search(name, at))
      return file.Index().At(at).key;
  }
  for (int i = 0; i < file.Count(); ++i) {
    const zev::TIndexItem *item = file.ItemAt(i);
    // The break counts an entry once even if both forms of the key match it; otherwise a single
    // entry could look ambiguous.
    for (const auto &name : names)
      if (zev::EqualNoCase(item->key, name)) {
        similar.push_back(item->key);
        break;
      }
  }
  if (similar.size() == 1)
    return similar.front();
  if (similar.empty())
    Error(io, "no entry with the key \"" + DisplayText(key) + "\"");
  else
    Error(io, "the key \"" + DisplayText(key) + "\" names " + std::to_string(similar.size()) +
                  " entries that differ only in case; give it exactly");
  return std::nullopt;
}

}  // namespace zevcli
