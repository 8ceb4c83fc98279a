// print: the thumbnail catalog of a database, or one entry's picture at the
// print layout's default place (the upper half of the page, with its text
// lines and note), printed into a PDF file through the program's own page
// code. Runs on Qt's offscreen platform, so no display is needed.
#include "cli_common.h"
#include "display_text.h"
#include "runners.h"

#include <zev/objects/bitmap_obj.h>
#include <zev/printing/printout.h>
#include <zev/store/rez_session.h>

#include <memory>

namespace zevcli {

namespace {

// Words for the refusal in RunPrint, which is reached only for entries that are not plain bitmaps.
const char *KindName(uint8_t kind) {
  switch (kind) {
  case zev::TBitmapRecord::kVideo: return "a video clip";
  case zev::TBitmapRecord::kOle: return "an OLE object";
  case zev::TBitmapRecord::kMetafile: return "a metafile";
  default: return "not a picture";
  }
}

}  // namespace

// Prepares one of two printouts, a single expanded picture when a key is given or else the
// thumbnail catalog, and both then go through the same PDF call. Everything that can be refused
// beforehand is checked before the printing GUI is started.
int RunPrint(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args, {"--pdf"});
  const Command &cmd = *FindCommand("print");
  if (!Expect(cmd, p, {"--pdf", "--no-notes"}, io, 1, 2))
    return kUsage;
  const std::string *pdf = p.Value("--pdf");
  // An empty file name is treated like a missing option.
  if (pdf == nullptr || pdf->empty()) {
    Error(io, "print needs --pdf FILE, the PDF file to print into");
    std::fprintf(io.err, "usage: zevpix-cli %s %s\n", std::string(cmd.name).c_str(), std::string(cmd.synopsis).c_str());
    return kUsage;
  }
  const std::string &db = p.operands[0];
  auto file = OpenForReading(db, io);
  if (!file)
    return kFailed;

  // Declared before `printout`, which is given a bare pointer to the entry: locals are destroyed
  // in reverse order, so the entry outlives it.
  std::unique_ptr<zev::TBitmapObj> entry;
  std::unique_ptr<zev::TPrintout> printout;
  if (p.operands.size() == 2) {
    const auto key = ResolveKey(*file, p.operands[1], io);
    if (!key)
      return kFailed;
    entry.reset(dynamic_cast<zev::TBitmapObj *>(file->Get(*key).release()));
    if (!entry) {
      Error(io, "the entry \"" + DisplayText(*key) + "\" cannot be read; see zevpix-cli check " + db);
      return kFailed;
    }
    // The entry is in memory by now, so the database need not stay open while it is expanded and
    // printed.
    file.reset();
    if (entry->Kind != zev::TBitmapRecord::kBitmap) {
      Error(io, "the entry \"" + DisplayText(*key) + "\" is " + KindName(entry->Kind) +
                    "; only pictures are printed one by one (without KEY the catalog shows every entry)");
      return kFailed;
    }
    // Expansion can succeed and still yield no picture, which a negative handle shows, so both are
    // tested.
    if (!entry->AccuComp(false) || entry->AccuHandle < 0) {
      Error(io, "the picture of \"" + DisplayText(*key) + "\" cannot be expanded; see zevpix-cli check " + db);
      return kFailed;
    }
    printout = std::make_unique<zev::TPrintout>(*key, zev::TPrintMode::Image, entry.get());
    printout->SetLayout(zev::DefaultPrintLayout());
    printout->SetPrintNotes(!p.Has("--no-notes"));
  } else {
    // An empty database is refused here, before any PDF is begun.
    if (file->Count() <= 0) {
      Error(io, "Database is empty: " + db + " has no entries to print");
      return kFailed;
    }
    file.reset();
    printout = std::make_unique<zev::TPrintout>("Thumbnail Catalog", zev::TPrintMode::Catalog);
  }

  zev::EnsurePrintingGui("zevpix-cli");
  // The reader was closed above and the catalog printout got only a title and a mode, so the
  // database to print from is named here, ahead of PrintToPdf.
  zev::SetDatabasePath(db);
  std::string error;
  if (!zev::PrintToPdf(*pdf, *printout, zev::kCatalogReferenceDpi, &error)) {
    Error(io, "cannot print into " + *pdf + ": " + error);
    return kFailed;
  }
  // Asked for after printing, when the pages have been counted.
  const int pages = printout->PagesPrinted();
  std::fprintf(io.out, "printed %s into %s (%d %s)\n", DisplayText(printout->Title()).c_str(), pdf->c_str(), pages,
               pages == 1 ? "page" : "pages");
  return kOk;
}

}  // namespace zevcli
