// note: replaces the note of a stored entry, as saving an edited note in the
// catalog does: the entry is read whole, given the new note and stored again
// under its key (the old record becomes dead space).
#include "cli_common.h"
#include "display_text.h"
#include "runners.h"

#include <zev/objects/bitmap_obj.h>
#include <zev/store/rez_file.h>
#include <zev/store/text.h>

namespace zevcli {

namespace {
constexpr size_t kNoteBytes = 4096;  // the stored note field
}  // namespace

int RunNote(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("note"), p, {}, io, 3, 3))
    return kUsage;
  const std::string &path = p.operands[0];
  auto file = OpenForWriting(path, io);
  if (!file)
    return kFailed;
  const auto key = ResolveKey(*file, p.operands[1], io);
  if (!key)
    return kFailed;
  const std::unique_ptr<zev::TBitmapObj> entry = GetEntry(*file, *key, path, io);
  if (!entry)
    return kFailed;
  const std::string_view note = zev::CutUtf8(p.operands[2], kNoteBytes);
  entry->Note = std::string(note);
  if (!file->Put(*entry, *key) || !file->Flush()) {
    const std::string why = file->LastFailure().empty() ? "the entry could not be written" : file->LastFailure();
    Error(io, "cannot save the note of \"" + DisplayText(*key) + "\" in " + path + ": " + why +
                  "; the database is as it was");
    return kFailed;
  }
  std::fprintf(io.out, "saved the note of %s (%zu bytes%s)\n", DisplayText(*key).c_str(), note.size(),
               note.size() < p.operands[2].size() ? ", cut to the note field" : "");
  return kOk;
}

}  // namespace zevcli
