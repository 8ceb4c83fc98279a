// Activation: an object opened in the user's default application. Embedded
// data is written to a private scratch file named for its type and opened;
// while it is open, every change to that file is read back and handed on,
// so that an edit in the other application comes back into the object. A
// link opens its file. Opening goes through a seam that tests replace.
#ifndef ZEV_OLE_ACTIVATION_H
#define ZEV_OLE_ACTIVATION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QUrl>

class QFileSystemWatcher;
class QTemporaryDir;

namespace zev::ole {

// True for a type or file the desktop would run rather than show: programs,
// scripts, launchers (.desktop files), installers, and for a file any with
// execute permission. An object like that in a database from elsewhere
// could run its code when opened, so activation never opens one.
bool IsLaunchableType(const std::string &mimeType);
bool IsLaunchableFile(const std::string &path);

// Opens a URL in the desktop's default application; false when it cannot.
using UrlOpener = std::function<bool(const QUrl &url)>;
// Replaces the opener for the process (tests); null restores
// QDesktopServices::openUrl.
void SetUrlOpener(UrlOpener opener);
bool OpenUrl(const QUrl &url);

class Activation : public QObject {
  Q_OBJECT
public:
  // `changed` receives the file's new bytes after each change.
  explicit Activation(std::function<void(std::vector<uint8_t>)> changed, QObject *parent = nullptr);
  ~Activation() override;

  // Writes `bytes` to a scratch file "Object.<extension of mimeType>" in a
  // private folder of this activation and opens it. False when the file
  // cannot be written or opened, or would be run (IsLaunchableType/File).
  bool OpenEmbedded(const std::string &mimeType, const std::vector<uint8_t> &bytes);
  // Opens a linked file as it is; false for a file that would be run.
  static bool OpenLink(const std::string &path);
  // The scratch file ("" before OpenEmbedded).
  QString ScratchFile() const { return file_; }

private:
  void fileChanged();
  void watch();
  std::function<void(std::vector<uint8_t>)> changed_;
  std::unique_ptr<QTemporaryDir> dir_;
  QFileSystemWatcher *watcher_ = nullptr;
  QString file_;
  std::vector<uint8_t> last_;
};

}  // namespace zev::ole

#endif  // ZEV_OLE_ACTIVATION_H
