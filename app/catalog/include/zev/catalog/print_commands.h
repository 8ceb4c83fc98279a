// CatalogPrint: the catalog window's "&Print" (409). The Print Layout dialog
// (905) chooses between the displayed picture in a page layout and the
// thumbnail catalog of the whole database; the platform's print dialog then
// chooses the printer (printing into a PDF file needs no printer), and the
// pages are printed through the printouts of zev/printing with an abort
// window. Video clips and OLE objects are not printed; a metafile entry
// leads to the metafile printing note and can still print the catalog.
#ifndef ZEV_CATALOG_PRINT_COMMANDS_H
#define ZEV_CATALOG_PRINT_COMMANDS_H

#include <cstdint>
#include <functional>

#include <zev/printing/printout.h>

class QPrinter;
class QWidget;

namespace zev {

class DisplayedEntry;
class DisplayedEntryHost;

// Runs the Print Layout dialog (905) modally on image handle `imageHandle`
// (negative: no picture) and returns its result: 1 OK, 861 the thumbnail
// catalog, 2 Cancel.
using PrintLayoutRunner = std::function<int(int16_t imageHandle, QWidget *parent)>;
// Lets the user choose the printer and its settings for a job (the
// platform's print dialog); false cancels the job.
using PrinterChooser = std::function<bool(QPrinter &printer, QWidget *parent)>;

class CatalogPrint {
public:
  // Both must outlive this object.
  CatalogPrint(DisplayedEntryHost &host, DisplayedEntry &displayed);

  // "&Print" (409).
  void Print();
  // Prints the displayed entry (Image) or the catalog; true when every page
  // was printed.
  bool PrintJob(TPrintMode mode);

  // Replace the dialogs (tests); null restores dialog 905 and the platform's
  // print dialog.
  void SetLayoutRunner(PrintLayoutRunner runner);
  void SetPrinterChooser(PrinterChooser chooser);

private:
  DisplayedEntryHost &host_;
  DisplayedEntry &displayed_;
  PrintLayoutRunner layout_;
  PrinterChooser chooser_;
};

}  // namespace zev

#endif  // ZEV_CATALOG_PRINT_COMMANDS_H
