// TPrintout: one print job's pages, either the displayed picture in the
// chosen page layout or the thumbnail catalog of the current database, and
// the loop that prints them onto a QPagedPaintDevice (a QPrinter, or a
// QPdfWriter for PrintToPdf).
//
// The catalog reads the current database (rez_session.h) in one read-only
// bracket per page. A catalog page starts with the heading line and a rule;
// then per entry its thumbnail at four times its size, three text lines
// beside it and its note under it. An entry that does not fit under the
// entries before it begins the next page; an entry taller than a whole page
// is printed alone on its page, scaled down to fit. So every entry is
// printed once, and the job always ends.
#ifndef ZEV_PRINTING_PRINTOUT_H
#define ZEV_PRINTING_PRINTOUT_H

#include <functional>
#include <string>

#include <QSize>

#include <zev/printing/page_layout.h>

class QPainter;
class QPagedPaintDevice;

namespace zev {

class TBitmapObj;

enum class TPrintMode {
  Image,    // the displayed entry in the page layout
  Catalog,  // the thumbnail catalog of the whole database
};

// The resolution the catalog's thumbnails are measured in: four times a
// thumbnail's pixels at this resolution, the same size on paper on every
// printer.
inline constexpr int kCatalogReferenceDpi = 300;

class TPrintout {
public:
  // `entry` (Image mode) is the caller's and must outlive the printout.
  TPrintout(std::string title, TPrintMode mode, TBitmapObj *entry = nullptr);

  const std::string &Title() const { return title_; }
  TPrintMode Mode() const { return mode_; }
  void SetLayout(const TPrintLayout &layout) { layout_ = layout; }
  void SetPrintNotes(bool on) { printNotes_ = on; }
  bool PrintNotes() const { return printNotes_; }

  // Page number := page; true while the printout is not done.
  bool HasNextPage(int page);
  // Prints the current page on `painter`, whose device is `page` device
  // pixels large.
  void PrintPage(QPainter &painter, QSize page);
  // One page of the catalog; true when its last entry has been printed.
  // False also when the database cannot be read (Failed() then tells).
  bool CatalogPage(QPainter &painter, QSize page);

  bool Done() const { return done_; }
  int PageNumber() const { return page_; }
  // How many pages PrintPage has printed.
  int PagesPrinted() const { return printed_; }
  // The index of the entry the next catalog page begins with.
  int NextEntry() const { return next_; }
  // The database could not be opened or held no entries when read.
  bool Failed() const { return failed_; }

private:
  std::string title_;
  TPrintMode mode_;
  TBitmapObj *entry_;
  TPrintLayout layout_ = DefaultPrintLayout();
  bool printNotes_ = false;
  int page_ = 1;
  int printed_ = 0;
  int next_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// Called before each page with its number; false stops the job (the pages
// printed so far stay).
using TPageCallback = std::function<bool(int page)>;

// Prints every page of `printout` onto `device`: begins a painter on it,
// sets the print font, calls PrintPage page by page with newPage between,
// and ends the painter. False when painting could not begin, the device
// failed to take a page, the printout failed, or `beforePage` stopped it.
bool PrintPages(QPagedPaintDevice &device, TPrintout &printout, const TPageCallback &beforePage = {});

// Painting text needs a QGuiApplication: makes one (on the offscreen
// platform unless QT_QPA_PLATFORM names another) when the process has none,
// for programs without a display such as zevpix-cli. It lives until exit.
void EnsurePrintingGui(const char *programName);

// Prints `printout` into the PDF file `path` (A4 portrait, margins of
// 10 mm, `dpi` device pixels per inch), written to a temporary name beside
// it and renamed over `path` only when complete. Needs a QGuiApplication
// (the offscreen platform will do). False with `error` filled in on failure.
bool PrintToPdf(const std::string &path, TPrintout &printout, int dpi = kCatalogReferenceDpi,
                std::string *error = nullptr, const TPageCallback &beforePage = {});

}  // namespace zev

#endif  // ZEV_PRINTING_PRINTOUT_H
