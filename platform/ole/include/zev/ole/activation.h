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
  // cannot be written or opened.
  bool OpenEmbedded(const std::string &mimeType, const std::vector<uint8_t> &bytes);
  // Opens a linked file as it is.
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
