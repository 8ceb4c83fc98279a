// TDlgWin: the program's frame window. An empty maximised backdrop with the
// painted title, the menu (File New/Open/Exit, Help Contents/Using help/
// About), context help, the periodic low-resource check and the drop target
// for picture files. It owns at most one catalog window (TZevDlg) at a time.
#ifndef ZEV_CATALOG_DLG_WIN_H
#define ZEV_CATALOG_DLG_WIN_H

#include <QBasicTimer>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QList>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

namespace zev {

class TZevDlg;

// Caption of the frame and the text painted in its corner.
inline constexpr const char *kFrameTitle = "Zevpix v2.1";
inline constexpr const char *kPaintedTitle = "Zevpix...";

class TDlgWin : public QMainWindow {
  Q_OBJECT

public:
  // Command numbers of menu 100 (also the help mode's command numbers).
  enum Command : int {
    CmNew = 24329,
    CmOpen = 24330,
    CmSave = 24333,
    CmExit = 24340,
    CmAbout = 301,
    CmHelpContents = 302,
    CmUsingHelp = 304,
  };

  // Picks a database file: runs with `directory` as the starting directory
  // and returns the chosen path, or an empty text for Cancel. `forNew` tells
  // New from Open.
  using FileChooser = std::function<QString(QWidget *parent, const QString &directory, bool forNew)>;
  // Makes the catalog window on `path` (create: a new empty database).
  using CatalogMaker = std::function<TZevDlg *(const QString &path, bool create, QWidget *parent)>;
  // Runs the About box modally.
  using AboutRunner = std::function<void(QWidget *parent)>;
  // Asks the resource monitor; true while resources are low.
  using ResourceCheck = std::function<bool()>;

  explicit TDlgWin(QWidget *parent = nullptr);
  ~TDlgWin() override;

  // What the frame does once its window exists: drops accepted, scratch
  // directory and resource threshold set, timer 1 started (15000 ms), and
  // the About box posted so it opens as soon as the event loop runs.
  void SetupWindow();

  // The open catalog window, null when there is none.
  TZevDlg *Catalog() const;
  // Makes the catalog on `path` (what New and Open do after their dialog and
  // questions). False when the database could not be opened (the catalog has
  // told the user) or a catalog is open already (it is brought to the front).
  bool OpenCatalog(const QString &path, bool create);
  // Files dropped on the frame: handed to the catalog, or refused with a box.
  void dropFiles(const QStringList &paths);

  // Runs a menu command, or in help mode shows its help instead.
  void command(int id);

  // Timer 1: the low-resource check with the once-per-low-period warning.
  void checkResources();
  // Forgets an earlier warning, so the next low period warns (a newly
  // opened catalog can warn once).
  void resetLowResourceWarning() { lowWarned_ = false; }
  bool lowResourceWarned() const { return lowWarned_; }

  // The path chosen in the last New/Open dialog and the directory the next
  // one starts in.
  QString databasePath() const { return databasePath_; }
  QString databaseDirectory() const { return databaseDirectory_; }
  void setDatabaseDirectory(const QString &directory) { databaseDirectory_ = directory; }

  // True while the painted title is held back (until the start-up About closes).
  bool paintingSuppressed() const { return paintingSuppressed_; }

  // The menu action of `id` (null for an unknown number).
  QAction *menuAction(int id) const;

  // The databases the File menu offers, newest first (at most four), and
  // opening one of them (a file that is gone is dropped from the list).
  QStringList recentFiles() const;
  void openRecent(const QString &path);

  // A database named on the command line: opened (made when it does not
  // exist) once the start-up About box has closed.
  void setStartupDatabase(const QString &path);

  // Replaceable parts (tests): the file dialog, the catalog maker, the
  // About box and the resource monitor. Null restores the program's own.
  void setFileChooser(FileChooser chooser);
  void setCatalogMaker(CatalogMaker maker);
  void setAboutRunner(AboutRunner runner);
  void setResourceCheck(ResourceCheck check);

  // The program's own database file dialog.
  static QString ChooseDatabaseFile(QWidget *parent, const QString &directory, bool forNew);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void changeEvent(QEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void timerEvent(QTimerEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildMenu();
  void newOrOpen(bool forNew);
  void about();
  void raiseCatalog();
  void placeRestored();
  void refreshRecentFiles(const QStringList &files);
  void openStartupDatabase();

  QPointer<TZevDlg> catalog_;
  QString databasePath_;
  QString databaseDirectory_;
  bool paintingSuppressed_ = true;
  bool lowWarned_ = false;
  QBasicTimer resourceTimer_;
  QMenu *fileMenu_ = nullptr;
  QMenu *helpMenu_ = nullptr;
  QAction *recentSeparator_ = nullptr;
  QAction *exitSeparator_ = nullptr;
  QList<QAction *> recentActions_;
  QString startupDatabase_;
  FileChooser chooser_;
  CatalogMaker maker_;
  AboutRunner aboutRunner_;
  ResourceCheck resourceCheck_;
  bool filterKitLoaded_ = false;  // the vector filter kit's auto-detection library
};

// True when a database can live at `path`: its folder exists and, for a
// file not made yet, can be written to. Otherwise the user is told why
// ("Unable to open database") and the result is false.
bool DatabaseFolderUsable(const QString &path);

// The frame's normal geometry (client area) in the working area `available`
// when it is restored from maximised: three quarters of the area, centred,
// with the window manager's `frame` (title bar included) inside the area.
QRect RestoredFrameGeometry(const QRect &available, const QMargins &frame);

// True when the resources are low now: CheckResourceState reports a problem,
// or its unchanged-since-last-time answer stands for a state that was low
// (a percentage at or below the threshold, or no file descriptor left).
bool ResourcesLow();

}  // namespace zev

#endif  // ZEV_CATALOG_DLG_WIN_H
