// check: the header and index, then every record the index points at, and
// (unless --quick) every payload expanded as showing or exporting it would.
// --repair rebuilds a damaged index into a new file (rez_session.h).
#include "cli_common.h"
#include "display_text.h"
#include "payload_check.h"
#include "runners.h"

#include <zev/objects/bitmap_obj.h>
#include <zev/store/rez_session.h>

namespace zevcli {

namespace {

using Outcome = zev::TRezOpenReport::Outcome;

// Zero takes the plural as well: "0 entries", "1 entry", "2 entries".
std::string Entries(int n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

// Reads every entry of a database whose index is sound; prints each damaged
// one with its reason. The number of damaged entries, -1 when the file
// cannot be opened.
int CheckEntries(const std::string &path, bool quick, int &count, Io &io) {
  // OpenForReading has already printed the reason when it gives null, so -1 needs no further
  // message.
  auto file = OpenForReading(path, io);
  if (!file)
    return -1;
  count = file->Count();
  int damaged = 0;
  for (int i = 0; i < file->Count(); ++i) {
    const zev::TIndexItem item = *file->ItemAt(i);
    std::string problem;
    // The whole record is read here, not just its summary, and checked against the file's bounds
    // and the index. Only a record that passes is loaded as an object below; --quick stops at this
    // step.
    bool sound = ReadEntry(*file, item, false, &problem).has_value();
    if (sound && !quick) {
      std::unique_ptr<zev::TBitmapObj> entry(dynamic_cast<zev::TBitmapObj *>(file->Get(item.key).release()));
      if (!entry) {
        sound = false;
        // ReadEntry accepted the record and so left the reason empty; it has to be set here or the
        // message would end in nothing.
        problem = "the record cannot be loaded";
      } else {
        sound = ExpandEntry(*entry, problem, true);
      }
    }
    if (!sound) {
      ++damaged;
      Error(io, path + ": entry \"" + DisplayText(item.key) + "\": " + problem);
    }
  }
  return damaged;
}

// Parts that were lost are printed as errors, yet the result is kOk once the index is rebuilt. The
// status tells that the index was restored, not that every entry came back.
int Repair(const std::string &path, Io &io) {
  zev::TRezOpenReport rep;
  if (!zev::RepairRezFile(path, &rep)) {
    Error(io, "cannot repair " + path + ": " + (rep.problem.empty() ? "the index could not be written" : rep.problem) +
                  "; the file was left as it is");
    return kFailed;
  }
  std::fprintf(io.out, "%s: index rebuilt from the records, %s recovered\n", path.c_str(),
               Entries(rep.entries).c_str());
  for (const auto &lost : rep.lost)
    Error(io, path + ": not recovered: " + DisplayText(lost));
  if (!rep.backup.empty())
    std::fprintf(io.out, "%s: the original file was kept as %s\n", path.c_str(), rep.backup.c_str());
  return kOk;
}

}  // namespace

// A sound index leads on to the entries, a damaged one to Repair if --repair was given, and
// everything else to an explanation with kFailed.
int RunCheck(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("check"), p, {"--repair", "--quick"}, io))
    return kUsage;
  const std::string &path = p.operands[0];
  if (!Exists(path, io))
    return kFailed;
  const bool quick = p.Has("--quick");
  const zev::TRezCheck check = zev::CheckRezFile(path);
  if (check.sound) {
    // An empty database counts as sound, so it is answered here, before any entry is looked for.
    if (check.report.outcome == Outcome::Empty) {
      std::fprintf(io.out, "%s: empty database, nothing stored yet\n", path.c_str());
      return kOk;
    }
    int count = 0;
    const int damaged = CheckEntries(path, quick, count, io);
    if (damaged < 0)
      return kFailed;
    if (damaged > 0) {
      Error(io, path + ": " + std::to_string(damaged) + " of " + std::to_string(count) +
                    " records are damaged; the other entries are sound");
      // Repair rebuilds an index only. With a sound index --repair changes nothing, and the
      // command still fails because of the damaged entries.
      if (p.Has("--repair"))
        Error(io, path + ": the index is sound, so there is nothing to repair; a damaged entry can be deleted "
                         "with zevpix-cli delete");
      return kFailed;
    }
    std::fprintf(io.out, "%s: header, index, records%s are sound, %s\n", path.c_str(),
                 quick ? "" : " and payloads", Entries(count).c_str());
    return kOk;
  }
  // Only the Damaged outcome goes on to Repair; a file that is not a database is refused even with
  // --repair.
  if (check.report.outcome != Outcome::Damaged || !p.Has("--repair")) {
    Error(io, Explain(path, check.report));
    return kFailed;
  }
  return Repair(path, io);
}

}  // namespace zevcli
