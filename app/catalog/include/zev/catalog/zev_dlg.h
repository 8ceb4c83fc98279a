// TZevDlg: the catalog window (dialog 400) on one open database. It lists the
// entries with their thumbnails, shows the values of the selected or
// displayed entry, holds the note of the displayed entry and carries the
// buttons of the catalog's commands. It owns InfoList, the displayed entry and
// the compression status window (which owns the compression queue).
//
// Lifetime: made by the frame after New/Open; when isOpen() is false the
// database could not be opened ("Unable to open database!" has been shown)
// and the owner deletes the window without showing it. A Close or Cancel the
// user confirms hides the window, compacts a changed database, ends the
// compression thread, removes the scratch files of the video and sound
// objects, emits closed() and deletes the window later (deleteLater).
// Destroying an open catalog directly does the same.
#ifndef ZEV_CATALOG_ZEV_DLG_H
#define ZEV_CATALOG_ZEV_DLG_H

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zev/catalog/displayed_entry.h>
#include <zev/catalog/print_commands.h>
#include <zev/catalog/ui_targets.h>
#include <zev/objects/comp_queue.h>
#include <zev/store/info_obj.h>

class QAbstractButton;
class QLabel;
class QListView;
class QPlainTextEdit;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace zev {

class DeleteCommand;
class EntryListModel;
class ExportCommand;
class OleCommand;
class SearchCommand;
class ImportCommands;
class TBitmapObj;
class TCompDlg;

class TZevDlg : public QDialog,
                public TCompCatalog,
                public CatalogUiTarget,
                public DisplayedEntryHost {
  Q_OBJECT

public:
  // Opens the database at `path` (created when `create` is set or no file of
  // that name exists) and lists it; see isOpen().
  TZevDlg(const QString &path, bool create, QWidget *parent = nullptr);
  ~TZevDlg() override;

  // False when the database could not be opened: no catalog then.
  bool isOpen() const { return open_; }
  QString DatabasePath() const;

  // Fills the info panel with the values of `key` (the displayed entry when
  // it is new and has exactly this key, else its summary); null clears it.
  void ShowInfo(const std::string *key) override;
  // "2 of 7", "0 of 7" with nothing selected, "(no images)".
  void UpdateImageCount() override;

  // Help on a control (F1 on it): its help context, or "Help not available
  // for this topic".
  void helpOnControl(QWidget *control);
  // Files dropped on the program for a batch import.
  void dropFiles(const QStringList &paths);
  // The displayed entry has been stored under `key` by the compression job:
  // the info panel shows it again.
  void entryStored(const std::string &key);

  // The entry list (490): one row per InfoList item, in InfoList order.
  QListView *entryList() const { return list_; }
  // Refills the list from InfoList (Rebuild, with or without re-sort); the
  // selected entry stays selected and in view.
  void RebuildList(bool resort) override;
  // Selects the first list item whose key equals `key` ignoring case.
  bool SelectKey(std::string_view key) override;
  // Text of the selected list item ("" when none).
  std::string SelectedKey() const override;
  // Texts of every selected list item, in list order.
  std::vector<std::string> SelectedKeys() const;
  // Row of the list item whose key equals `key` ignoring case, -1 when none.
  int ListRowOf(std::string_view key) const;
  // Removes the list selection.
  void ClearSelection();

  // The note edit (476) of the displayed entry.
  QPlainTextEdit *noteEdit() const { return note_; }
  // Set once anything was written to the database since it was opened; the
  // database is compacted when the window is destroyed.
  bool Modified() const { return modified_; }
  void MarkModified() override { modified_ = true; }
  // The compression status window (dialog 700), null when it could not be made.
  TCompDlg *compressionWindow() const { return compPie_; }
  // The compression queue of that window, null without one.
  TCompQueue *compressionQueue() const override;
  // The displayed entry and its commands.
  zev::DisplayedEntry &displayed() { return *displayed_; }
  // "&Print" (409).
  zev::CatalogPrint &printCommand() { return *print_; }
  // Import (403), dropped files and the batch import.
  ImportCommands &importCommands() { return *import_; }
  // A control of the window by its id (null when it has none).
  QWidget *control(int id) const;
  // Enables each command button as the catalog's state allows (see
  // command_state.h); called whenever that state may have changed.
  void UpdateCommandButtons();

  // The commands of the window (tests replace their dialogs through them).
  DeleteCommand &deleteCommand() { return *delete_; }
  SearchCommand &searchCommand() { return *search_; }
  ExportCommand &exportCommand() { return *export_; }
  OleCommand &oleCommand() { return *ole_; }

  // ---- DisplayedEntryHost ----
  std::string NoteText() const override;
  void SetNoteText(const std::string &text) override;
  bool NoteModified() const override;
  void SetNoteModified(bool modified) override;
  void RepaintSlide() override;
  uint32_t SlideVideoWindow() override;
  void ClearSlideVideo() override;
  void RepaintList() override;
  QWidget *DialogParent() override { return this; }

  // ---- TCompCatalog ----
  TInfoList &InfoList() override { return infoList_; }
  TBitmapObj *DisplayedEntry() override;
  void RemoveListKey(const std::string &key) override;
  void InvalidateList() override;
  void DisplayedEntryStored(const std::string &key) override;

  // ---- CatalogUiTarget ----
  void SetStatusText(std::string_view text) override;
  void SetPageCounter(std::string_view text) override;
  void SetImageCounter(std::string_view text) override;
  void SetPageScrollRange(int minimum, int maximum, bool redraw) override;
  void SetPageScrollPos(int position, bool redraw) override;
  int PageScrollPos() const override;
  int PageScrollMax() const override;

  // The help context of control `id` (0 when it has none).
  static int HelpContextOf(int id);

signals:
  // The user's Close or Cancel went through; the window is deleted later.
  void closed();

protected:
  void reject() override;
  void closeEvent(QCloseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  // Enter and Delete in the entry list.
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct Impl;
  void buildControls();
  void openDatabase(bool create);
  void listEntries();
  void connectControls();
  bool tryClose();
  void finishClose();
  void onSelectionChanged();
  void onDoubleClicked();
  void onListDelete();
  void onSortButton(int mode);
  void onStatus();
  void shutdown();
  void purge();
  void removeScratchFiles();

  std::unique_ptr<Impl> d_;
  std::unique_ptr<zev::DisplayedEntry> displayed_;
  std::unique_ptr<zev::CatalogPrint> print_;
  std::unique_ptr<DeleteCommand> delete_;
  std::unique_ptr<SearchCommand> search_;
  std::unique_ptr<ExportCommand> export_;
  std::unique_ptr<OleCommand> ole_;
  TCompDlg *compPie_ = nullptr;
  ImportCommands *import_ = nullptr;
  bool open_ = false;
  bool modified_ = false;
  bool closing_ = false;
  bool shutDown_ = false;
  int entryCount_ = 0;
  zev::TInfoList infoList_;
  QListView *list_ = nullptr;
  EntryListModel *model_ = nullptr;
  QPlainTextEdit *note_ = nullptr;
  QScrollBar *pageScroll_ = nullptr;
};

}  // namespace zev

#endif  // ZEV_CATALOG_ZEV_DLG_H
