// The application object: the core set up, the UI seam installed, the
// launcher's lock kept, the frame made and run.
#include <zev/catalog/dlg_app.h>

#include <QByteArray>
#include <QCommandLineParser>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

#include <zev/catalog/dlg_win.h>
#include <zev/catalog/qt_ui.h>
#include <zev/metafile/display_dpi.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/resources/artwork.h>
#include <zev/store/info_obj.h>
#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bitmap_drawing.h>

namespace zev {

// Gives the name that TDlgApp::Error logs and shows. Only code 1 is positive; a code not listed
// still gets a name, so callers need no check.
std::string_view ApplicationErrorName(int code) {
  switch (code) {
  case 1:
    return "em_DLLNotFound";
  case -1:
    return "em_InvalidWindow";
  case -2:
    return "OutOfMemory";
  case -3:
    return "em_InValidClient";
  case -4:
    return "em_InValidChild";
  case -5:
    return "em_InValidMainWindow";
  default:
    return "em_UNKNOWN";
  }
}

// Takes over the lock descriptor that the launcher passes by number in the environment. It returns
// the descriptor, or -1 if there is none to keep, and never closes it: it stays open as long as
// the process does.
int KeepInstanceLock() {
  const char *value = std::getenv("ZEVPIX_LOCK_FD");
  if (!value || !*value)
    return -1;
  char *end = nullptr;
  // strtol sets errno only on overflow, so an old value must be cleared before the test below.
  errno = 0;
  const long fd = std::strtol(value, &end, 10);
  // Removed before any check, so child processes do not inherit the variable even when its value
  // is refused.
  unsetenv("ZEVPIX_LOCK_FD");
  // Only a plain descriptor number that is really open is taken.
  if (errno != 0 || *end != '\0' || fd < 3 || fd > 65535)
    return -1;
  const int flags = fcntl(static_cast<int>(fd), F_GETFD);
  if (flags < 0)
    return -1;
  // Close-on-exec keeps programs started from here from holding the descriptor open after this
  // process has ended.
  if (fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) < 0)
    return -1;
  return static_cast<int>(fd);
}

void SetUpCore() {
  RememberStartupDirectory();
  // The screen's resolution is read once, at start.
  SetDisplayResolution(DisplayResolution());
  ui::InstallBitmapDrawing();
  SetSortMode(1);
  RegisterObjectTypes();
}

TDlgApp::TDlgApp(int &argc, char **argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Zevpix"));
  setApplicationVersion(QStringLiteral("2.1"));
  setWindowIcon(res::AppIcon());
  KeepInstanceLock();
  SetUpCore();
  ui_ = std::make_unique<QtUi>();
  InstallUi(ui_.get());
}

// The frame goes first, while the UI seam is still installed, and the seam is cleared before the
// member ui_ is destroyed.
TDlgApp::~TDlgApp() {
  delete frame_.data();
  InstallUi(nullptr);
}

void TDlgApp::InitMainWindow() {
  if (frame_)
    return;
  frame_ = new TDlgWin;
  ui_->SetOwner(frame_);
  frame_->show();
  frame_->SetupWindow();
}

TDlgWin *TDlgApp::MainWindow() const { return frame_.data(); }

// Uses parse and not process, so the parser neither prints nor exits. An exit code of 0 or more
// tells Run to print the message and stop; 0 is for help and version, 2 for wrong usage, such as
// two database names.
StartOptions ParseStartOptions(const QStringList &arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Zevpix: a picture catalog in one .BIF database file."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("database"), QStringLiteral("The .BIF database to open."),
                               QStringLiteral("[database]"));
  StartOptions options;
  if (!parser.parse(arguments)) {
    options.message = parser.errorText() + QLatin1Char('\n') + parser.helpText();
    options.exitCode = 2;
    return options;
  }
  if (parser.isSet(help)) {
    options.message = parser.helpText();
    options.exitCode = 0;
    return options;
  }
  if (parser.isSet(version)) {
    options.message = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion());
    options.exitCode = 0;
    return options;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    options.message = QStringLiteral("Only one database can be opened at a time.\n") + parser.helpText();
    options.exitCode = 2;
    return options;
  }
  if (!files.isEmpty())
    options.database = files.first();
  return options;
}

int TDlgApp::Run() {
  const StartOptions options = ParseStartOptions(arguments());
  if (options.exitCode >= 0) {
    std::fputs(options.message.toLocal8Bit().constData(), options.exitCode == 0 ? stdout : stderr);
    return options.exitCode;
  }
  InitMainWindow();
  if (!frame_)
    Error(-5);
  // Handed over after the window is set up and before the event loop starts; it is empty when no
  // name was given.
  frame_->setStartupDatabase(options.database);
  exec();
  return 0;
}

// Does not return. The shell sees only the low 8 bits of the exit code, so -5 appears as 251.
void TDlgApp::Error(int code) {
  const std::string name(ApplicationErrorName(code));
  RecordDiagnostic("TDlgApp.Error", name, code);
  AppMessageBox(name, "TDlgApp.Error", ZEV_MB_OK | ZEV_MB_SYSTEMMODAL);
  std::exit(code);
}

}  // namespace zev
