/*
 * Runs the Print command from the layout dialog to the finished job. Print turns away video and
 * OLE entries, shows the layout dialog and maps its result to an image job or a thumbnail catalog
 * job. PrintJob then builds the printout from the layout and note settings held in ui, lets the
 * user choose a printer and prints page by page while a progress window is polled for Cancel.
 * Print keeps the compression queue paused until it returns, dialogs included. Runners set
 * beforehand take the place of the layout and printer dialogs.
 */
#include "zev/catalog/print_commands.h"

#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>

#include <zev/catalog/displayed_entry.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/printing/entry_print.h>
#include <zev/store/rez_session.h>
#include <zev/support/diagnostics.h>
#include <zev/support/text_routines.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/print_layout.h>
#include <zev/ui/dialogs/print_layout_dialog.h>

#include "command_helpers.h"

namespace zev {

namespace {

int RunLayoutDialog(int16_t imageHandle, QWidget *parent) {
  ui::PrintLayoutDialog dialog(imageHandle, parent);
  return dialog.exec();
}

bool ChoosePrinter(QPrinter &printer, QWidget *parent) {
  QPrintDialog dialog(&printer, parent);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  return dialog.exec() == QDialog::Accepted;
}

// Where the job goes, for the abort window and the error message: the
// printer's name, or the file printed into.
QString PrinterName(const QPrinter &printer) {
  // The output file name decides first: a job printed into a file is named by its format, even
  // when a printer name is set as well.
  if (!printer.outputFileName().isEmpty())
    return printer.outputFormat() == QPrinter::PdfFormat ? QStringLiteral("PDF") : QStringLiteral("File");
  return printer.printerName().isEmpty() ? QStringLiteral("default") : printer.printerName();
}
QString PrinterPort(const QPrinter &printer) {
  return printer.outputFileName().isEmpty() ? QStringLiteral("the print system") : printer.outputFileName();
}

// The number of entries in the database (-1 when it cannot be read).
int DatabaseCount() {
  // A file that is already open is only read and stays open for whoever opened it; the open and
  // close below are for the other case.
  if (const TRezFile *open = CurrentRezFile())
    return open->Count();
  if (!OpenRezFile()) {
    RecordDiagnostic("TZevDlg.CMDelSlide", "Could not OpenRezFile", 0);
    return -1;
  }
  // Read while the file is open. A failed close is only recorded, and the count still goes back to
  // the caller.
  const int count = CurrentRezFile()->Count();
  if (!CloseRezFile())
    RecordDiagnostic("TZevDlg.CMDelSlide", "Could not CloseRezFile", 0);
  return count;
}

}  // namespace

CatalogPrint::CatalogPrint(DisplayedEntryHost &host, DisplayedEntry &displayed)
    : host_(host), displayed_(displayed) {}

// An empty runner brings the built-in dialog back, since Print and PrintJob test the runner before
// each use.
void CatalogPrint::SetLayoutRunner(PrintLayoutRunner runner) { layout_ = std::move(runner); }
void CatalogPrint::SetPrinterChooser(PrinterChooser chooser) { chooser_ = std::move(chooser); }

void CatalogPrint::Print() {
  // Declared first, so its destructor ends the pause on each way out, also the early returns for
  // video and OLE.
  ThreadPause pause(host_.compressionQueue());
  // -1 means there is no image to print. It stays so with no entry displayed and for a metafile;
  // the layout dialog still opens, because the thumbnail catalog needs no image.
  int16_t handle = -1;
  if (TBitmapObj *slide = displayed_.SlideObj()) {
    if (slide->HasVideo) {
      AppMessageBox("Can not print from Video object...yet", "Sorry...", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
      return;
    }
    if (slide->IsOle) {
      AppMessageBox("You must use server app to print OLE object", "Access server via \"FULL RES\" button",
                    ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
      return;
    }
    if (slide->IsMeta)
      Ui().ShowSystemNote(kPageMetafilePrinting);
    else
      handle = slide->AccuHandle;
  }
  const int r = layout_ ? layout_(handle, host_.DialogParent()) : RunLayoutDialog(handle, host_.DialogParent());
  RecordDiagnostic("", "Layout Result ", r);
  if (r == ui::PrintLayoutDialog::kResultOk) {
    RecordDiagnostic("id_OK", "Layout Result ", r);
    // OK without an image handle ends here quietly, with no job and no message.
    if (handle >= 0)
      PrintJob(TPrintMode::Image);
  } else if (r == ui::PrintLayoutDialog::kResultThumbnailCatalog) {
    RecordDiagnostic("id_PrintCatalog", "Layout Result ", r);
    // A count of 0 and the -1 of a failed open both stop here, so a catalog job starts only with
    // at least one entry.
    if (DatabaseCount() <= 0)
      AppMessageBox("Database is empty", "Note!", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    else
      PrintJob(TPrintMode::Catalog);
  }
}

// Returns true only when PrintPages reports success. A missing image, a dismissed printer dialog
// and a cancelled job give false without a message; only a failed job is reported to the user.
bool CatalogPrint::PrintJob(TPrintMode mode) {
  TBitmapObj *slide = displayed_.SlideObj();
  if (mode == TPrintMode::Image && slide == nullptr)
    return false;
  std::string title = "Thumbnail Catalog";
  if (slide == nullptr)
    ui::PrintNotes() = 0;
  if (mode == TPrintMode::Image)
    title = slide->ImageName;
  // Text in the note edit goes into the displayed entry itself, so unsaved edits are printed too.
  // An empty edit leaves the entry's note as it was.
  if (slide != nullptr && ui::PrintNotes() != 0) {
    const std::string note = host_.NoteText();
    if (!note.empty())
      slide->Note = note;
  }
  TPrintout printout(title, mode, mode == TPrintMode::Image ? slide : nullptr);
  printout.SetLayout(ui::PrintLayout());
  printout.SetPrintNotes(ui::PrintNotes() != 0);

  QPrinter printer(QPrinter::HighResolution);
  const QString shownTitle = PrintText(title);
  printer.setDocName(shownTitle);
  QWidget *parent = host_.DialogParent();
  // Comes before the progress window and the wait cursor, so a refusal has nothing to undo.
  if (!(chooser_ ? chooser_(printer, parent) : ChoosePrinter(printer, parent)))
    return false;

  // The abort window: the job stops before its next page once the user
  // presses Cancel.
  QProgressDialog abort(parent);
  abort.setWindowTitle(QStringLiteral("Print"));
  abort.setLabelText(QStringLiteral("Printing\n%1\non the %2 Printer\nconnected to %3")
                         .arg(shownTitle, PrinterName(printer), PrinterPort(printer)));
  // An equal minimum and maximum make Qt show a busy indicator instead of a percentage.
  abort.setRange(0, 0);
  // Without this Qt would hold the window back for a while, and a short job would never show it.
  abort.setMinimumDuration(0);
  abort.setWindowModality(Qt::WindowModal);
  abort.show();
  QApplication::processEvents();
  bool cancelled = false;
  Ui().SetWaitCursor(true);
  // The callback returns false to stop the job. It sets cancelled as well, so that a stopped job
  // can be told from a failed one afterwards.
  const bool printed = PrintPages(printer, printout, [&](int page) {
    QApplication::processEvents();
    if (abort.wasCanceled()) {
      cancelled = true;
      printer.abort();
      return false;
    }
    abort.setLabelText(QStringLiteral("Printing\n%1 (page %2)\non the %3 Printer\nconnected to %4")
                           .arg(shownTitle)
                           .arg(page)
                           .arg(PrinterName(printer), PrinterPort(printer)));
    return true;
  });
  Ui().SetWaitCursor(false);
  abort.close();
  // Tested before printed, so that a job the user stopped brings no error message.
  if (cancelled) {
    // A file printed into keeps nothing of a job the user stopped.
    if (!printer.outputFileName().isEmpty())
      QFile::remove(printer.outputFileName());
    return false;
  }
  if (!printed) {
    RecordDiagnostic("TZevDlg.PrintJob", "printing failed", printout.PagesPrinted());
    AppMessageBox("\"" + TextFromBytes(title) + "\" could not be printed on the " + PrinterName(printer).toStdString() +
                      " printer (" + PrinterPort(printer).toStdString() + ").",
                  "Print", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

}  // namespace zev
