// zevpix-screenshots OUTDIR: sets the program up as it starts, builds each
// scene with sample data made in a temporary folder, and saves a PNG of
// every window into OUTDIR together with an index.md listing them.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <zev/catalog/comp_dlg.h>
#include <zev/catalog/dlg_app.h>
#include <zev/catalog/dlg_win.h>
#include <zev/catalog/print_commands.h>
#include <zev/catalog/search_command.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/help/help.h>
#include <zev/host.h>
#include <zev/mci/riff_wave.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/objects/comp_queue.h>
#include <zev/objects/wav_obj.h>
#include <zev/support/diagnostics.h>
#include <zev/ui/dialogs/about_dialog.h>
#include <zev/ui/dialogs/bitmap_info_dialog.h>
#include <zev/ui/dialogs/image_value_dialogs.h>
#include <zev/ui/dialogs/dropped_files_dialog.h>
#include <zev/ui/dialogs/file_dialogs.h>
#include <zev/ui/dialogs/import_dialog.h>
#include <zev/ui/dialogs/job_progress_dialog.h>
#include <zev/ui/dialogs/ole_option_dialog.h>
#include <zev/catalog/ole_command.h>
#include <zev/ui/dialogs/print_layout_dialog.h>
#include <zev/ui/dialogs/search_dialog.h>
#include <zev/ui/dialogs/sound_manager_dialog.h>
#include <zev/mci/test_clip.h>
#include <zev/objects/avi_obj.h>
#include <zev/ui/dialogs/storage_dialog.h>
#include <zev/ui/dialogs/system_error_dialog.h>
#include <zev/ui/viewer/full_res_wnd.h>
#include <zev/ui/viewer/meta_view_wnd.h>
#include <gdi/writer.h>
#include <zevimg/zevimg.h>

#include "sample_data.h"
#include "shooter.h"

using zevshots::Settle;
using zevshots::SettleUntil;
using zevshots::Shooter;

namespace {

// A scene must never wait for a person: a message box that opens is
// recorded as a failure and closed.
void WatchForMessageBoxes(Shooter &shooter) {
  // Owned by the application object, so nothing here deletes it. The shooter is captured by
  // reference and must exist whenever events are processed.
  auto *timer = new QTimer(qApp);
  // Polling also works while a box runs its own modal loop, because timers keep firing in nested
  // event loops. A scene blocked inside such a box is therefore released.
  QObject::connect(timer, &QTimer::timeout, timer, [&shooter] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
        // Title and text are recorded before the box is closed, so the failure list tells which
        // message stopped the scene. Any recorded failure makes the program return 1.
        shooter.Fail(QStringLiteral("unexpected message box \"%1\": %2").arg(box->windowTitle(), box->text()));
        // Ends the box with the Cancel result, so code waiting for an answer goes on as if the
        // user had cancelled.
        box->done(ZEV_IDCANCEL);
      }
  });
  timer->start(100);
}

// A dialog shown on its own (not run modally) and photographed.
template <typename Dialog>
void TakeDialog(Shooter &shooter, Dialog &dialog, const QString &name, const QString &title,
                const QString &description) {
  shooter.Take(&dialog, name, title, description);
  // Hidden at once so that it does not stay on screen behind later pictures. The dialog still
  // belongs to the caller and can be used further, as the recording scene does when it presses
  // Stop.
  dialog.hide();
}

// The bitmap information block (header and colour table) of a picture file.
QByteArray InfoBlock(const QString &path) {
  // A negative handle means the file did not load. Every failure in this function ends in an empty
  // array, not in a recorded failure.
  const int16_t handle = zevimg_load(QFile::encodeName(path).constData());
  if (handle < 0)
    return {};
  int32_t bits = 0;
  ZevMem block = zevimg_info(handle, nullptr, nullptr, &bits);
  // The information block is a separate piece of memory with its own lock and free calls, so the
  // picture handle can go before the block is read.
  zevimg_delete(handle);
  if (block == 0)
    return {};
  QByteArray info;
  if (const auto *p = static_cast<const char *>(zev_mem_lock(block))) {
    // Pictures of up to 8 bits have a colour table of 2 to the power of their depth; deeper ones
    // have none here. For 8 bits that is 256 entries of 4 bytes after the 40-byte header, 1064
    // bytes in all.
    const qsizetype colours = bits <= 8 ? qsizetype{1} << bits : 0;
    // The size is capped by what the block really holds, so a block with a shorter colour table is
    // not read past its end.
    const qsizetype size = std::min<qsizetype>(40 + 4 * colours, static_cast<qsizetype>(zev_mem_size(block)));
    // This constructor copies the bytes, which is needed because the block is unlocked and freed
    // before the array is returned.
    info = QByteArray(p, size);
    zev_mem_unlock(block);
  }
  zev_mem_free(block);
  return info;
}

// Print (409) of the catalog with the displayed entry: the Print Layout
// dialog as the command opens it, with the centred layout chosen and the
// picture shown in it; then the thumbnail catalog printed into a PDF file
// (the print dialog's PDF choice), whose first page is rendered by
// pdftoppm and shown as a picture.
void PrintScenes(Shooter &shooter, zev::TZevDlg &catalog) {
  // Holds the PDF and the rendered page, and is removed with them on return. The page has been
  // loaded into a pixmap by then.
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("catalog.pdf"));
  zev::CatalogPrint &print = catalog.printCommand();
  // Takes the place of the command's modal Print Layout dialog: it shows the dialog, operates it,
  // photographs it and returns a result code without waiting for a user. The command then
  // continues as if that choice had been made.
  print.SetLayoutRunner([&shooter](int16_t handle, QWidget *parent) {
    zev::ui::PrintLayoutDialog dialog(handle, parent);
    dialog.show();
    Settle(50);
    // The order matters: the layout must be chosen before the picture can be drawn into it. A
    // button that is missing or disabled is passed over, and the picture is then taken without its
    // effect.
    for (const char *name : {"id858", "id864"})  // "Centered", then "Show"
      if (auto *button = dialog.findChild<QAbstractButton *>(QLatin1String(name)); button && button->isEnabled())
        button->click();
    TakeDialog(shooter, dialog, QStringLiteral("print-layout-in-use"), QStringLiteral("Print Layout (905) in use"),
               QStringLiteral("Print pressed with \"Meadow\" displayed: the centred layout chosen (so "
                              "\"Print Notes\" is cleared) and the picture shown in it with \"Show\"; "
                              "\"Print Thumnail Catalog\" prints every entry instead."));
    // The result asks for the thumbnail catalog, so what gets printed is every entry and not the
    // single picture arranged in the dialog above.
    return int{zev::ui::PrintLayoutDialog::kResultThumbnailCatalog};
  });
  // Stands in for the system's print dialog. It sends the output to the PDF file on an A4 page
  // with 10 mm margins and returns true for an accepted dialog, so no printer is needed.
  print.SetPrinterChooser([pdf](QPrinter &printer, QWidget *) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                      QPageLayout::Millimeter));
    return true;
  });
  // Both runners must be in place before this call, since the command asks them for the layout and
  // then for the printer while it runs.
  print.Print();
  // The runners refer to this scene's shooter and to a file in a folder that is about to vanish,
  // so they are taken out before anything else can print.
  print.SetLayoutRunner(nullptr);
  print.SetPrinterChooser(nullptr);

  const QString prefix = dir.filePath(QStringLiteral("page"));
  // Waits for the tool to end. With -singlefile the output is named exactly prefix plus ".png",
  // without a page number, which is the name loaded below.
  const int rc = QProcess::execute(QStringLiteral("pdftoppm"),
                                   {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                    QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                    QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, prefix});
  QPixmap page(prefix + QStringLiteral(".png"));
  // A tool that is not installed gives a negative code and a failed rendering a non-zero one. The
  // pixmap test also catches a run that reported success without leaving a readable picture.
  if (rc != 0 || page.isNull()) {
    shooter.Fail(QStringLiteral("print: the printed catalog could not be rendered (pdftoppm)"));
    return;
  }
  // The shooter photographs widgets, so the page is put into a label of exactly its own size,
  // which shows it without scaling or margins.
  QLabel label;
  label.setPixmap(page);
  label.setFixedSize(page.size());
  label.setWindowTitle(QStringLiteral("Thumbnail Catalog"));
  shooter.Take(&label, QStringLiteral("printed-catalog-page"), QStringLiteral("Printed thumbnail catalog"),
               QStringLiteral("The first page of the thumbnail catalog of the sample database, printed into a PDF "
                              "file and rendered from it: the heading and rule, then each entry's thumbnail at four "
                              "times its size with its file name, key and storage method, and its note."));
}

// The catalog's picture with `dialog` drawn over it, as the user sees a
// dialog the catalog runs: the dialog centred over the catalog's right part.
void TakeOverCatalog(Shooter &shooter, QWidget &catalog, QWidget &dialog, const QString &name, const QString &title,
                     const QString &description) {
  // The dialog needs time to lay itself out and paint before it is grabbed. It is hidden as soon
  // as both grabs are done, because the combined picture is made from the two pixmaps and not from
  // the screen.
  dialog.show();
  Settle(150);
  const QPixmap back = catalog.grab();
  const QPixmap front = dialog.grab();
  dialog.hide();
  // A copy to paint on; the first stroke detaches it, so the grabbed catalog picture keeps its
  // contents.
  QPixmap picture = back;
  {
    // The painter lives in its own block because it has to finish with the pixmap before the label
    // uses it.
    QPainter painter(&picture);
    // Two thirds of the spare width lie to the left and one third of the spare height above. A 300
    // x 300 dialog over a 900 x 600 catalog lands at (400, 100), which leaves 200 pixels at its
    // right.
    const QPoint at((back.width() - front.width()) * 2 / 3, (back.height() - front.height()) / 3);
    // Drawn before the dialog, which then covers all of it but a strip of 4 pixels at the right
    // and the bottom.
    painter.fillRect(QRect(at + QPoint(4, 4), front.size()), QColor(0, 0, 0, 70));  // a shadow
    painter.drawPixmap(at, front);
  }
  QLabel label;
  label.setPixmap(picture);
  label.setFixedSize(picture.size());
  // The picture already shows a whole window, so the label that carries it gets no frame of its
  // own.
  label.setWindowFlag(Qt::FramelessWindowHint);
  shooter.Take(&label, name, title, description);
}

// The note search in use: dialog 800 with its text, then dialog 825 over
// the catalog showing the first match, its note text selected.
void SearchScenes(Shooter &shooter, zev::TZevDlg &catalog) {
  // Set by the second runner, which the command calls only when it has a match to offer. If it is
  // still false after Run(), the search found nothing and that is recorded as a failure.
  bool matchTaken = false;
  catalog.searchCommand().SetDialogRunners(
      [&](zev::ui::SearchTransfer &data, QWidget *parent) {
        // Filled in before the dialog is built, so the dialog opens with the text in it and the
        // command finds the same text in its transfer data afterwards.
        data.text = "harbour";
        zev::ui::SearchDialog dialog(data, parent);
        TakeOverCatalog(shooter, catalog, dialog, QStringLiteral("search-800-in-use"),
                        QStringLiteral("Searching the notes (800)"),
                        QStringLiteral("Search pressed in the catalog: the text to look for, typed in dialog 800, "
                                       "without regard to case."));
        return int(zev::ui::SearchDialog::kResultOk);
      },
      [&](int16_t previous, QWidget *parent) {
        zev::ui::MatchFoundDialog dialog(previous, parent);
        TakeOverCatalog(shooter, catalog, dialog, QStringLiteral("search-825-in-use"),
                        QStringLiteral("A match in the catalog (825)"),
                        QStringLiteral("The first match of \"harbour\": the entry is selected in the list, its "
                                       "values fill the info panel and the matching text of its note is selected; "
                                       "dialog 825 asks whether to show it, go on or stop."));
        matchTaken = true;
        // Cancel ends the search at the first match. Any answer that went on searching could call
        // this runner again and take the same picture twice.
        return int(zev::ui::MatchFoundDialog::kResultCancel);
      });
  catalog.searchCommand().Run();
  // Empty runners replace the two above, which hold references to local variables of this function
  // and must not be called once it has returned.
  catalog.searchCommand().SetDialogRunners({}, {});
  if (!matchTaken)
    shooter.Fail(QStringLiteral("search: no match of \"harbour\" was offered"));
}

// The OLE command with a drawing another program copied: dialog 908 as the
// command opens it (Paste allowed, Paste Link not, Copy of the displayed
// entry), then the pasted object shown in the slide window. The entry that
// was displayed comes back afterwards, the pasted one is let go unsaved.
void OleScenes(Shooter &shooter, zev::TZevDlg &catalog) {
  // Not deleted here, because the clipboard takes ownership in setMimeData().
  auto *data = new QMimeData;
  data->setData(QStringLiteral("image/svg+xml"),
                "<svg xmlns='http://www.w3.org/2000/svg' width='320' height='200'>"
                "<rect width='320' height='200' fill='#fdf6e3'/>"
                "<rect x='20' y='110' width='50' height='70' fill='#268bd2'/>"
                "<rect x='90' y='70' width='50' height='110' fill='#2aa198'/>"
                "<rect x='160' y='40' width='50' height='140' fill='#859900'/>"
                "<rect x='230' y='90' width='50' height='90' fill='#cb4b16'/>"
                "<text x='160' y='28' font-size='20' text-anchor='middle' fill='#073642'>Sales 2026</text>"
                "</svg>");
  // Must come before Run(): the command looks at the clipboard to decide which of the dialog's
  // choices are allowed.
  QGuiApplication::clipboard()->setMimeData(data);
  // The name is copied, not the entry pointer, because pasting replaces the displayed entry. An
  // empty name means that nothing was displayed and nothing has to be restored.
  const std::string shown = catalog.DisplayedEntry() ? catalog.DisplayedEntry()->ImageName : std::string();
  // Receives from the command what may be embedded, what may be linked and whether an entry is
  // displayed, and passes this on unchanged. The photographed dialog therefore has the state the
  // command worked out from the clipboard.
  catalog.oleCommand().SetOptionRunner([&shooter](bool canEmbed, bool canLink, bool hasEntry, QWidget *parent) {
    zev::ui::OleOptionDialog dialog(canEmbed, canLink, hasEntry, parent);
    dialog.show();
    Settle(50);
    TakeDialog(shooter, dialog, QStringLiteral("ole-908-in-use"), QStringLiteral("OLE (874) in use"),
               QStringLiteral("OLE pressed after a chart drawing was copied in another program: Paste embeds "
                              "it, Paste Link needs a file copied in a file manager, Copy to Clipboard copies "
                              "the displayed entry."));
    // Choosing Paste makes the command embed the copied drawing after this runner returns, which
    // is what the check further down looks for.
    return int{zev::ui::OleOptionDialog::kResultPaste};
  });
  catalog.oleCommand().Run();
  catalog.oleCommand().SetOptionRunner({});
  Settle(100);
  // A refused paste may leave the earlier entry displayed, so it is not enough that there is an
  // entry: it must also be an OLE one.
  if (catalog.DisplayedEntry() == nullptr || !catalog.DisplayedEntry()->IsOle) {
    shooter.Fail(QStringLiteral("ole: the copied drawing was not pasted"));
  } else {
    shooter.Take(&catalog, QStringLiteral("catalog-ole-object"), QStringLiteral("An embedded object in the catalog"),
                 QStringLiteral("The pasted drawing as a new entry, drawn in the slide window from its picture; "
                                "Full opens it in the default application for SVG drawings, and what is saved "
                                "there comes back into the entry."));
  }
  // Removes the sample drawing, so that it is not offered for pasting after this scene.
  QGuiApplication::clipboard()->clear();
  // The second argument is false because the name is a key of the database; it is true where a
  // file path is given.
  if (!shown.empty())
    catalog.displayed().ShowSlideObj(shown, false, nullptr, 0, false);
  Settle(50);
}

// A plotter drawing imported through the filter kit, shown as a new drawing
// entry; the entry that was displayed comes back afterwards.
void DrawingScene(Shooter &shooter, zev::TZevDlg &catalog) {
  // Kept until the end of the scene, so the plot file exists for as long as its entry is
  // displayed.
  QTemporaryDir dir;
  const std::string plot = dir.filePath(QStringLiteral("floorplan.plt")).toStdString();
  {
    // The file object is confined to this block, so its destructor writes out and closes the file
    // before the import opens it.
    QFile f(QString::fromStdString(plot));
    if (!f.open(QIODevice::WriteOnly))
      return;
    // In HP-GL a label runs from LB to the ETX character, written \x03 here. The semicolon after
    // each one also ends the C++ escape; a hexadecimal digit in that place would be read as part
    // of it.
    f.write("IN;SP1;PW0.7;PA0,0;PD8000,0,8000,5000,0,5000,0,0;PU0,3000;PD3000,3000,3000,5000;"
            "PU3000,0;PD3000,1800;PU5200,0;PD5200,5000;SP5;PW0.35;PU6600,2500;CI900;PU1500,1500;CI600;"
            "SP2;LT2;PU600,4000;PD2400,4000;PU6000,4200;PD7600,4200;LT;SP3;PU3600,400;PD4800,400,4800,1400,3600,1400,3600,400;"
            "SP1;SI0.35,0.5;PU400,3300;LBKitchen\x03;PU3400,3300;LBHall\x03;PU5600,300;LBStudy\x03;PU400,300;LBLiving\x03;");
  }
  // Remembered before the import replaces the displayed entry, for the restoring call at the end.
  const std::string shown = catalog.DisplayedEntry() ? catalog.DisplayedEntry()->ImageName : std::string();
  // The import runs first and the two checks then look at its result. A plot that was shown but
  // did not become a metafile entry counts as a failure too.
  if (!catalog.displayed().ShowSlideObj(plot, true, nullptr, 0, false) || catalog.DisplayedEntry() == nullptr ||
      !catalog.DisplayedEntry()->IsMeta) {
    shooter.Fail(QStringLiteral("drawing: the plot was not imported"));
  } else {
    Settle(100);
    shooter.Take(&catalog, QStringLiteral("catalog-imported-drawing"), QStringLiteral("An imported drawing"),
                 QStringLiteral("A floor plan in the plotter language (.PLT) imported through the filter kit: "
                                "the new entry holds it as a metafile, drawn in the slide window."));
  }
  if (!shown.empty())
    catalog.displayed().ShowSlideObj(shown, false, nullptr, 0, false);
  Settle(50);
}

// A clip written by the ffmpeg tool, imported and playing in the slide window.
void VideoScene(Shooter &shooter, zev::TZevDlg &catalog, const QString &directory) {
  // The clip is written to the caller's folder and not to a temporary one of this scene, so the
  // file outlives the function while the entry may still refer to it.
  const std::string clip = QFile::encodeName(QDir(directory).filePath(QStringLiteral("Waterfall.avi"))).toStdString();
  // Returns the reason for a failure, or an empty string on success. Without a clip there is
  // nothing to show, so the scene records the reason and ends before it has changed the catalog.
  const std::string why = zev::mci::testing::MakeClip(clip, "320x240", 5, 25, "-c:v mpeg4 -q:v 3 -c:a pcm_s16le");
  if (!why.empty()) {
    shooter.Fail(QStringLiteral("video: ") + QString::fromStdString(why));
    return;
  }
  const std::string shown = catalog.DisplayedEntry() ? catalog.DisplayedEntry()->ImageName : std::string();
  if (!catalog.displayed().ShowSlideObj(clip, true, nullptr, 0, false)) {
    shooter.Fail(QStringLiteral("video: the clip could not be shown"));
    return;
  }
  catalog.displayed().Video();
  // Lets 1.2 seconds of the five-second clip pass: enough for the scroll bar and the counter to
  // have moved, while the clip is still running when the picture is taken.
  Settle(1200);
  shooter.Take(&catalog, QStringLiteral("catalog-video-playing"), QStringLiteral("A clip playing in the slide window"),
               QStringLiteral("A five-second clip (FFmpeg's test pattern with a tone) imported from its AVI file "
                              "and playing after Video was pressed: the frames are drawn centred in the slide "
                              "window, the page scroll bar follows the clip and the counter shows the frame."));
  // Playback is stopped before the entry is replaced. Both pointers are tested because the entry,
  // or its clip, may be gone after the wait.
  if (zev::TBitmapObj *entry = catalog.DisplayedEntry(); entry && entry->AVIObj)
    entry->AVIObj->Stop();
  if (!shown.empty())
    catalog.displayed().ShowSlideObj(shown, false, nullptr, 0, false);
  Settle(50);
}

void CatalogScenes(Shooter &shooter, zev::TDlgWin &frame, const zevshots::SampleSet &samples) {
  // Without an open catalog none of the scenes below can run, so this failure ends the function,
  // while most later ones are recorded and the remaining scenes still go on.
  if (!frame.OpenCatalog(samples.database, false) || frame.Catalog() == nullptr) {
    shooter.Fail(QStringLiteral("catalog: the sample database did not open"));
    return;
  }
  // Becomes null when the window is deleted. The waits at the end of this function rely on that to
  // see that the catalog has really gone.
  QPointer<zev::TZevDlg> catalog = frame.Catalog();
  catalog->show();
  Settle(100);
  // Selecting only marks the entry in the list; ShowSelected() then brings it into the slide
  // window.
  if (catalog->SelectKey("Meadow"))
    catalog->displayed().ShowSelected();
  if (catalog->DisplayedEntry() == nullptr)
    shooter.Fail(QStringLiteral("catalog: the entry Meadow could not be shown"));
  shooter.Take(catalog, QStringLiteral("catalog"), QStringLiteral("Catalog window (400)"),
               QStringLiteral("A database of five entries sorted by file name, with the entry \"Meadow\" selected "
                              "(highlighted in the list) and shown in the slide window, its note below it and its "
                              "values in the info panel."));
  // The same window made larger: the list shows more entries and the slide
  // grows with the window.
  const QSize normalSize = catalog->size();
  // The window is enlarged before the large picture is shown. If the samples hold no large
  // picture, the enlarged window is photographed with Meadow still in it.
  catalog->resize(1180, 820);
  if (!samples.large.isEmpty() &&
      !catalog->displayed().ShowSlideObj(QFile::encodeName(samples.large[0]).toStdString(), true, nullptr, 0, false))
    shooter.Fail(QStringLiteral("catalog: the large picture could not be shown"));
  Settle(200);
  shooter.Take(catalog, QStringLiteral("catalog-large"), QStringLiteral("Catalog window (400), made larger"),
               QStringLiteral("The catalog window made larger, showing a picture of 1600 x 1200 read from its file: "
                              "the list shows more entries and the picture grows with the window, keeping its "
                              "proportions."));
  // Size and entry are put back because the scenes that follow photograph the catalog at its
  // normal size, and the print scene describes Meadow as the displayed entry.
  catalog->resize(normalSize);
  catalog->displayed().ShowSlideObj("Meadow", false, nullptr, 0, false);
  Settle(100);
  // The print command works on the displayed entry, so this scene is left out when there is none.
  if (catalog->DisplayedEntry() != nullptr)
    PrintScenes(shooter, *catalog);
  SearchScenes(shooter, *catalog);
  OleScenes(shooter, *catalog);
  DrawingScene(shooter, *catalog);
  // The folder of the sample database serves as the place for the clip.
  VideoScene(shooter, *catalog, QFileInfo(samples.database).absolutePath());

  // The compression job working through three large pictures.
  for (int i = 0; i < samples.large.size(); ++i) {
    // Each object is shared between this loop and the queue, so it stays alive for the job after
    // the loop has let go of it. The keys count from 1: index 0 becomes "Panorama 1".
    auto object = std::make_shared<zev::TBitmapObj>(QFile::encodeName(samples.large[i]).toStdString());
    object->ImageName = "Panorama " + std::to_string(i + 1);
    object->Method = zev::kMethodLzw;
    if (!catalog->displayed().EnqueueNew(object))
      shooter.Fail(QStringLiteral("status: a picture could not be queued"));
  }
  zev::TCompDlg *status = catalog->compressionWindow();
  // Opens the window as a user would, through the catalog's own button. If the control is missing
  // or is not a button, the cast gives null, nothing is clicked and the visibility test below
  // reports it.
  if (auto *button = qobject_cast<QAbstractButton *>(catalog->control(478)))
    button->click();
  if (status == nullptr || !status->isVisible()) {
    shooter.Fail(QStringLiteral("status: the Status button did not show the window"));
  } else {
    // Waits for the pie to move, so that the picture shows work in progress. An idle queue ends
    // the wait as well; otherwise a job that finished early would cost the full 20 seconds.
    SettleUntil([status] { return status->PieValue() > 0 || status->Queue().Idle(); }, 20000);
    // Having gone idle, the window no longer shows a running job. The picture is taken all the
    // same, but the failure marks it as not showing what its text says.
    if (status->Queue().Idle())
      shooter.Fail(QStringLiteral("status: the queue finished before the window was taken"));
    shooter.Take(status, QStringLiteral("compression-status"), QStringLiteral("Compression Status (700)"),
                 QStringLiteral("The compression job packing the first of three queued pictures: the pie of the "
                                "picture, the bar of the database and the list of waiting keys."));
  }
  // The queue must run dry before the catalog is closed. The null test stands first so that the
  // queue is not asked for through a window that has disappeared.
  if (!SettleUntil([catalog] { return catalog.isNull() || catalog->compressionQueue()->Idle(); }, 120000))
    shooter.Fail(QStringLiteral("status: the queue did not finish"));
  if (status != nullptr)
    status->HideWindow();
  if (catalog) {
    // Closing does not have to delete the window at once, so events are processed until the
    // pointer turns null. The last check records a failure if that has not happened within 20
    // seconds.
    catalog->close();
    SettleUntil([catalog] { return catalog.isNull(); }, 20000);
  }
  if (catalog)
    shooter.Fail(QStringLiteral("catalog: the window did not close"));
}

void DialogScenes(Shooter &shooter, QWidget *parent, const zevshots::SampleSet &samples) {
  using namespace zev::ui;
  {
    // Each dialog has a block of its own, so it is destroyed before the next one is built. Its
    // data is declared first and therefore outlives it.
    StorageTransfer data;
    data.key = "Harbour";
    StorageDialog dialog(data, true, true, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-600-storage"), QStringLiteral("Database Storage Method (600)"),
               QStringLiteral("The key and the storage method asked for when a picture is saved."));
  }
  {
    // A negative handle is still passed on and the dialog is photographed without a picture; only
    // a valid handle is deleted at the end of the block.
    const int16_t handle = zevimg_load(QFile::encodeName(samples.photo).constData());
    PrintLayoutDialog dialog(handle, parent);
    // Shown before the buttons are tried, so that "Show" is clicked in an open dialog, as in real
    // use. TakeDialog then photographs the result.
    dialog.show();
    // "Show" draws the picture into the centred layout.
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
      if (button->text() == QLatin1String("Show") && button->isEnabled())
        button->click();
    TakeDialog(shooter, dialog, QStringLiteral("dialog-905-print-layout"), QStringLiteral("Print Layout (905)"),
               QStringLiteral("Where on the page a picture is printed, drawn in the layout window or picked from "
                              "the presets."));
    // Deleted only after the picture was taken, since the dialog draws from this handle.
    if (handle >= 0)
      zevimg_delete(handle);
  }
  {
    // The same three flags as the command passes: embedding allowed, linking not, and an entry
    // displayed for copying.
    OleOptionDialog dialog(true, false, true, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-908-ole-option"),
               QStringLiteral("Select OLE/Clipboard Option (908)"),
               QStringLiteral("Paste, Paste Link or Copy to Clipboard for the displayed entry."));
  }
  {
    // An entry with three seconds of sound attached.
    zev::TBitmapObj entry;
    entry.WavObj = std::make_unique<zev::TWavObj>();
    const zev::mci::WaveFormat format;
    // Zero bytes for three seconds at the default format's byte rate; at 22050 bytes per second,
    // for example, this would be 66150 bytes.
    const std::vector<uint8_t> silence(size_t{format.BytesPerSecond()} * 3);
    entry.WavObj->SetWaveBytes(zev::mci::WriteWave(format, silence));
    // Set by hand beside the sound object, because this entry is put together here and not read
    // from a database.
    entry.HasSound = true;
    SoundManagerDialog dialog(entry, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-906-sound-manager"), QStringLiteral("Sound Manager (906)"),
               QStringLiteral("Recording, playing and deleting the sound attached to the displayed entry, with "
                              "the 60-second time limit on the pie."));
  }
  {
    // Recording from a sound server of our own (a null sink whose monitor is
    // the default source) while a tone plays into it.
    zev::mci::testing::PrivatePulseServer server;
    // Only the recording picture depends on the server. If it did not start, its own error text is
    // recorded and the remaining dialogs are still photographed.
    if (!server.Running()) {
      shooter.Fail(QStringLiteral("906: no sound server: ") + QString::fromStdString(server.Error()));
    } else {
      // Started before Record is pressed, so that there is sound to capture from the first moment.
      zev::mci::PlaySound(zev::mci::testing::ToneWave(440, 8), false);
      zev::TBitmapObj entry;
      SoundManagerDialog dialog(entry, parent);
      dialog.show();
      Settle(100);
      auto *record = dialog.findChild<QAbstractButton *>(QStringLiteral("id870"));
      auto *stop = dialog.findChild<QAbstractButton *>(QStringLiteral("id872"));
      // Both buttons are looked up before Record is pressed: without Stop, a recording once begun
      // could not be ended from here.
      if (record == nullptr || stop == nullptr) {
        shooter.Fail(QStringLiteral("906: no Record or Stop button"));
      } else {
        record->click();
        // Records for 2.6 seconds, about 4 percent of the 60-second limit, which is enough to show
        // a slice on the pie.
        Settle(2600);
        TakeDialog(shooter, dialog, QStringLiteral("dialog-906-recording"),
                   QStringLiteral("Sound Manager (906) while recording"),
                   QStringLiteral("Record pressed: the pie fills towards the 60-second limit as the sound comes "
                                  "in, Stop ends the take (a second Record appends to it)."));
        // Pressed after the picture, so that the picture shows the running state. The dialog is
        // hidden by now, but click() works on a hidden button as long as it is enabled.
        stop->click();
      }
      // Playback ends and the recorded sound is released while the private server still exists;
      // the server is destroyed at the end of the enclosing block.
      zev::mci::StopSound();
      entry.WavObj.reset();
    }
  }
  {
    DroppedFilesDialog dialog(samples.pictures, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-850-dropped-files"), QStringLiteral("Import Dropped Files (850)"),
               QStringLiteral("The files dropped on the program, before they are imported."));
  }
  {
    // The sample folder listed with every format, the photo highlighted and
    // previewed.
    ImportDialog dialog(parent);
    // Folder and type are set before the list is searched, since they decide which files it holds.
    dialog.setDirectory(QFileInfo(samples.photo).path());
    dialog.setTypeIndex(zev::ui::ImportTypeCount());
    auto *files = dialog.findChild<QListWidget *>(QStringLiteral("id1120"));
    const auto photo = files ? files->findItems(QFileInfo(samples.photo).fileName(), Qt::MatchExactly)
                             : QList<QListWidgetItem *>{};
    // If the list or the photo is missing, nothing is highlighted and the dialog is photographed
    // as it is.
    if (!photo.isEmpty())
      files->setCurrentItem(photo.first());
    if (auto *preview = dialog.findChild<QAbstractButton *>(QStringLiteral("id883")))
      preview->click();
    TakeDialog(shooter, dialog, QStringLiteral("dialog-import"), QStringLiteral("Import Utility (MAIN)"),
               QStringLiteral("Picking pictures to import: the sample folder listed with every format, the photo "
                              "previewed with its size, date and time."));
  }
  {
    SearchTransfer data;
    data.text = "harbour";
    SearchDialog dialog(data, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-800-search"), QStringLiteral("Search Database Notes (800)"),
               QStringLiteral("The text to look for in the notes, and whether case matters."));
  }
  {
    MatchFoundDialog dialog(2, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-825-match-found"), QStringLiteral("Match was found! (825)"),
               QStringLiteral("What to do with a note that matches: show it, step to the previous or next match, "
                              "or stop."));
  }
  {
    // If the palette picture cannot be read, InfoBlock gives an empty array and the dialog is
    // opened with that.
    BitmapInfoDialog dialog(InfoBlock(samples.palette), ZEVIMG_DIB, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-904-bitmap-info"), QStringLiteral("Bitmap Info (904)"),
               QStringLiteral("The header and colour table of a 256-colour picture."));
  }
  {
    JobProgressDialog dialog(parent);
    dialog.setTitle(QStringLiteral("Opening database..."));
    // The total comes first, then the position within it: 9 of 24 leaves the bar a little over a
    // third full.
    dialog.setTotal(24);
    dialog.setPosition(9);
    dialog.setLines(QStringLiteral("Loading..."), QStringLiteral("Panorama 2"));
    TakeDialog(shooter, dialog, QStringLiteral("dialog-500-job-progress"), QStringLiteral("Job Progress (500)"),
               QStringLiteral("The progress window shown while a large database opens."));
  }
  {
    zev::CheckResourceState();  // the resource line under the page
    // The page number is given twice, once to the dialog and once for its lines, and the two must
    // agree.
    SystemErrorDialog dialog(1, true, zev::SystemPageLines(1), zev::ResourceStateText(), parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-901-system-error"), QStringLiteral("System Error! (901)"),
               QStringLiteral("The page shown when a database cannot be opened, with the resource state under it."));
  }
}

// The full-resolution viewer on the sample photo, and the value dialogs of
// its operations.
void ViewerScenes(Shooter &shooter, QWidget *parent, const zevshots::SampleSet &samples) {
  using namespace zev::ui;
  // The large picture is preferred because it does not fit the window, so the viewer appears
  // scrolled; the photo serves when the samples hold no large one.
  const QString picture = samples.large.isEmpty() ? samples.photo : samples.large.first();
  const int16_t handle = zevimg_load(QFile::encodeName(picture).constData());
  if (handle < 0) {
    shooter.Fail(QStringLiteral("viewer: the sample picture did not load"));
    return;
  }
  // The handle goes to the viewer and is not deleted here. The guarded pointer covers the case
  // that the window is destroyed while events are processed.
  QPointer<TFullResWnd> viewer = new TFullResWnd(parent, QStringLiteral("Full resolution of Meadow"), handle, 13);
  viewer->show();
  viewer->resize(720, 540);
  Settle(100);
  shooter.Take(viewer, QStringLiteral("viewer-full-resolution"), QStringLiteral("Full-resolution viewer"),
               QStringLiteral("An entry's picture at its real size, scrolled, with the File, Orient, Attributes, "
                              "Convert and View menus."));
  // Deletion is left to the event loop, so events already under way for the window can finish
  // first.
  if (viewer)
    viewer->deleteLater();
  {
    // A small drawing: a house on a hill under a sun.
    gdi::MetafileWriter w;
    // The mapping mode has to be set before the window extent, because GDI ignores an extent set
    // in one of its fixed modes.
    w.setMapMode(gdi::MM_ANISOTROPIC);
    w.setWindowExt(480, 320);
    // The pen stays selected for every shape below; only the brush is changed. Shapes drawn later
    // cover earlier ones, so the order runs from the hill to the door.
    w.selectObject(w.createPen(gdi::PS_SOLID, 2, gdi::rgb(40, 40, 40)));
    w.selectObject(w.createBrush(gdi::BS_SOLID, gdi::rgb(120, 180, 90)));
    // Larger than the 480 x 320 drawing on three sides, so only the upper part of the ellipse
    // shows, as a hill whose top is at x 240, y 220.
    w.ellipse(-80, 220, 560, 520);
    w.selectObject(w.createBrush(gdi::BS_SOLID, gdi::rgb(250, 210, 60)));
    w.ellipse(370, 30, 440, 100);
    w.selectObject(w.createBrush(gdi::BS_SOLID, gdi::rgb(200, 90, 70)));
    // The lower edge at y 160 meets the top of the wall drawn next, and it reaches 15 units beyond
    // the wall on either side.
    w.polygon({QPoint(150, 160), QPoint(230, 90), QPoint(310, 160)});
    w.selectObject(w.createBrush(gdi::BS_SOLID, gdi::rgb(235, 225, 200)));
    w.rectangle(165, 160, 295, 250);
    w.selectObject(w.createBrush(gdi::BS_SOLID, gdi::rgb(90, 60, 40)));
    // Runs from x 215 to 245, centred under the roof's peak at x 230, and ends at y 250 like the
    // wall.
    w.rectangle(215, 195, 245, 250);
    const QString path = QFileInfo(samples.database).dir().filePath(QStringLiteral("house.wmf"));
    QFile file(path);
    // The bounds repeat the window extent set above, so the drawing's frame and its coordinates
    // agree. An unopened file and a failed write, which returns -1, both lead to the failure
    // branch.
    if (file.open(QIODevice::WriteOnly) && file.write(w.finish(gdi::PlaceableBounds{QRect(0, 0, 480, 320), 96})) > 0) {
      // Closed before the viewer is built, so that buffered bytes are on disk when it opens the
      // path.
      file.close();
      QPointer<TMetaViewWnd> drawing = new TMetaViewWnd(parent, QStringLiteral("MetaView Window"), path.toStdString());
      drawing->show();
      Settle(100);
      shooter.Take(drawing, QStringLiteral("viewer-metafile"), QStringLiteral("Metafile viewer (MetaView Window)"),
                   QStringLiteral("A drawing entry by itself, fitted on white, with the File and Attributes menus."));
      if (drawing)
        drawing->deleteLater();
    } else {
      shooter.Fail(QStringLiteral("viewer: the sample drawing could not be written"));
    }
  }
  {
    // These dialogs exchange their values as text, as typed into their fields. Each value is
    // declared before its dialog so that it outlives it.
    std::string quality = "3";
    JpegQualityDialog dialog(quality, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-902-jpeg-quality"), QStringLiteral("JPEG Quality (902)"),
               QStringLiteral("The compression factor of the viewer's JPEG preview."));
  }
  {
    ValuePair size{"640", "480"};
    ResizeDialog dialog(size, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-903-resize"), QStringLiteral("Resize Image (903)"),
               QStringLiteral("The new width and height of the viewer's picture, up to twice each."));
  }
  {
    ValuePair values{"20", "-10"};
    ContrastDialog dialog(values, parent);
    TakeDialog(shooter, dialog, QStringLiteral("dialog-907-contrast"), QStringLiteral("Contrast/Brightness (907)"),
               QStringLiteral("Contrast and brightness, each from -128 to 128."));
  }
}

// Opens the help the way the program does and then looks for its window by object name, because
// the call hands back no pointer.
void HelpScene(Shooter &shooter) {
  zev::help::ShowContents();
  QWidget *help = nullptr;
  // Looks again while events are processed, for up to 5 seconds. A window counts only once it is
  // visible, so a hidden or half-built one is not photographed.
  SettleUntil(
      [&help] {
        for (QWidget *w : QApplication::topLevelWidgets())
          if (w->objectName() == QLatin1String("zevhelp") && w->isVisible())
            help = w;
        return help != nullptr;
      },
      5000);
  if (help == nullptr) {
    shooter.Fail(QStringLiteral("help: the help window did not open"));
    return;
  }
  shooter.Take(help, QStringLiteral("help"), QStringLiteral("Help window"),
               QStringLiteral("The help contents, opened from Help > Contents or with F1."));
  // Closes the help again, so that its window does not outlast the scene.
  zev::help::Quit();
}

}  // namespace

// Returns 2 for wrong usage and 1 when the set-up fails or any scene recorded a failure; 0 means
// that every picture was taken as described. A failed scene does not keep the later ones from
// running.
int main(int argc, char **argv) {
  // An argument starting with a dash is refused, so that asking for "--help" prints the usage line
  // and does not make a folder of that name.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: zevpix-screenshots OUTDIR\n");
    return 2;
  }
  // Sample data and the program's scratch files stay in a folder of our own.
  QTemporaryDir work;
  // The folder object is declared before the application and so is destroyed after it; the
  // program's files remain in place until its windows are gone.
  if (!work.isValid()) {
    std::fprintf(stderr, "zevpix-screenshots: cannot make a temporary folder\n");
    return 1;
  }
  const QString scratch = QDir(work.path()).filePath(QStringLiteral("scratch"));
  QDir().mkpath(scratch);
  ::setenv("ZEVPIX_SCRATCH_DIR", QFile::encodeName(scratch).constData(), 1);
  // So do the program's settings: the sample databases do not join the
  // user's recent files.
  const QString config = QDir(work.path()).filePath(QStringLiteral("config"));
  // The two environment variables are set before the application object is made, so that whatever
  // it reads at start already comes from the temporary folder.
  QDir().mkpath(config);
  ::setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);

  zev::TDlgApp app(argc, argv);
  // A relative argument is resolved against the folder the tool was started in, once and before
  // the program's own code runs any further; an absolute one is kept.
  const QDir out(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
  // Succeeds for a folder that exists already, so pictures can be written into the same place
  // again.
  if (!QDir().mkpath(out.path())) {
    std::fprintf(stderr, "zevpix-screenshots: cannot make %s\n", qPrintable(out.path()));
    return 1;
  }
  Shooter shooter(out);
  // Installed before the samples and the first window are made, so that a message box during
  // start-up is caught as well.
  WatchForMessageBoxes(shooter);

  zevshots::SampleSet samples;
  QString error;
  // Every scene draws on these files, so a failure here ends the run before any picture is taken.
  if (!zevshots::MakeSamples(work.path(), samples, error)) {
    std::fprintf(stderr, "zevpix-screenshots: %s\n", qPrintable(error));
    return 1;
  }

  // The frame as the program starts it; its start-up About box is the first picture.
  app.InitMainWindow();
  zev::TDlgWin *frame = app.MainWindow();
  if (frame == nullptr) {
    std::fprintf(stderr, "zevpix-screenshots: no frame window\n");
    return 1;
  }
  // A fixed answer takes the place of the real resource check, so that the start does not depend
  // on the state of the machine.
  frame->setResourceCheck([] { return false; });
  // Set before events are processed below, which is when the start-up About box comes up. The
  // runner photographs the box and returns, so nobody has to close it.
  frame->setAboutRunner([&shooter](QWidget *parent) {
    zev::ui::AboutDialog about(parent);
    TakeDialog(shooter, about, QStringLiteral("dialog-300-about"), QStringLiteral("About (300)"),
               QStringLiteral("The About box the program opens at start, with the logo window."));
  });
  // The frame holds back its painting until the About box is done, so waiting for this flag also
  // ensures that the frame's own picture will not be blank.
  if (!SettleUntil([frame] { return !frame->paintingSuppressed(); }, 10000))
    shooter.Fail(QStringLiteral("frame: the start-up About box did not finish"));
  // A window of a modest size keeps the picture small.
  frame->setWindowState(Qt::WindowNoState);
  // Comes after the return to the normal state, because a maximised window would not keep this
  // size.
  frame->resize(800, 560);
  shooter.Take(frame, QStringLiteral("frame"), QStringLiteral("Frame window"),
               QStringLiteral("The program's main window with its menu and painted title, before a database is "
                              "opened."));

  shooter.PutFirst(QStringLiteral("frame.png"));  // taken after the start-up About box

  // The catalog comes first and closes itself at its end, so the later scenes have the frame alone
  // as their parent.
  CatalogScenes(shooter, *frame, samples);
  DialogScenes(shooter, frame, samples);
  ViewerScenes(shooter, frame, samples);
  HelpScene(shooter);

  // Written before the failures are listed, so that a failure to write the index is printed and
  // counted as well.
  if (!shooter.WriteIndex())
    shooter.Fail(QStringLiteral("cannot write index.md"));
  // One line for each picture on standard output, its file name and size separated by a tab.
  // Failures go to standard error, so the two lists can be kept apart.
  for (const Shooter::Shot &shot : shooter.Shots())
    std::printf("%s\t%dx%d\n", qPrintable(shot.file), shot.size.width(), shot.size.height());
  for (const QString &failure : shooter.Failures())
    std::fprintf(stderr, "zevpix-screenshots: %s\n", qPrintable(failure));
  return shooter.Failures().isEmpty() ? 0 : 1;
}
