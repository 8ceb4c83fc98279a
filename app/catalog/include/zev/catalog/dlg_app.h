// TDlgApp: the program's application object. Sets the core up (stored
// types, sort order, the Qt UI seam, the picture drawing), keeps the
// single-instance lock inherited from the launcher, makes the frame window
// and runs the event loop; Error maps a fatal code to its name and ends.
#ifndef ZEV_CATALOG_DLG_APP_H
#define ZEV_CATALOG_DLG_APP_H

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <string_view>

namespace zev {

class QtUi;
class TDlgWin;

// The name of an application error code: 1 "em_DLLNotFound", -1
// "em_InvalidWindow", -2 "OutOfMemory", -3 "em_InValidClient", -4
// "em_InValidChild", -5 "em_InValidMainWindow", anything else "em_UNKNOWN".
std::string_view ApplicationErrorName(int code);

// Keeps the single-instance lock that the launcher hands over in
// ZEVPIX_LOCK_FD: the descriptor stays open for the whole run but is marked
// close-on-exec (and the variable removed), so programs started from here do
// not hold the lock. Returns the descriptor, or -1 when there is none.
int KeepInstanceLock();

// The core set-up the program does once at start, before any window: the
// start-up directory, the screen's resolution, the drawing of entries, the
// sort order and the stored types (already registered types are kept).
// TDlgApp calls it; tests that run the program's windows call it too.
void SetUpCore();

// What the command line asks for: a database to open, or (exitCode >= 0) a
// text to print and the exit code to end with (--help, --version, a wrong
// option).
struct StartOptions {
  QString database;
  QString message;
  int exitCode = -1;
};
// Reads `arguments` (the program name first): [--help] [--version] [database].
StartOptions ParseStartOptions(const QStringList &arguments);

class TDlgApp : public QApplication {
  Q_OBJECT

public:
  // The application "Zevpix" with its icon; sets the core up and installs
  // the Qt UI seam.
  TDlgApp(int &argc, char **argv);
  ~TDlgApp() override;

  // Makes the frame (titled "Zevpix v2.1"), shows it and sets it up.
  void InitMainWindow();
  TDlgWin *MainWindow() const;
  // The command line first (--help and --version print and end), then
  // InitMainWindow with the database named on the command line, then the
  // event loop; the exit code (0 after the frame closed).
  int Run();

  // A fatal application error: the box with the code's name under
  // "TDlgApp.Error", then the program ends with `code` as its exit code.
  [[noreturn]] void Error(int code);

private:
  std::unique_ptr<QtUi> ui_;
  QPointer<TDlgWin> frame_;
};

}  // namespace zev

#endif  // ZEV_CATALOG_DLG_APP_H
