/*
 * Hands an object's bytes or a linked file to the desktop and reports edits made to the bytes.
 * Embedded data is refused if its type can be launched, written to a scratch file, checked again
 * as a file, then watched and opened. Watcher signals lead to a read that compares the file with
 * the last known bytes and passes real changes to the callback. Links get the file check and are
 * opened without a watch. The opener is shared by the whole process.
 */
#include "zev/ole/activation.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSaveFile>
#include <QTemporaryDir>

#include "zev/ole/presentation.h"

namespace zev::ole {

namespace {

UrlOpener &Opener() {
  static UrlOpener opener;
  return opener;
}

// Largest edited file read back.
constexpr qint64 kMaxObjectFile = qint64(1) << 30;

bool IsLaunchableMime(const QMimeType &type) {
  static const char *const kRun[] = {
      "application/x-desktop",          "application/x-executable",      "application/x-sharedlib",
      "application/x-pie-executable",   "application/x-shellscript",     "application/x-ms-dos-executable",
      "application/x-msdownload",       "application/x-msi",             "application/vnd.microsoft.portable-executable",
      "application/x-perl",             "text/x-python",                 "text/x-python3",
      "application/x-ruby",             "application/x-java-archive",    "application/java-archive",
      "application/x-deb",              "application/vnd.debian.binary-package", "application/x-rpm",
      "application/x-flatpak",          "application/vnd.flatpak.ref",   "application/vnd.appimage",
      "application/x-appimage",         "text/x-script",
  };
  if (!type.isValid())
    return false;
  // inherits() also matches aliases and derived types, so a type based on a listed one is caught
  // without its own entry.
  for (const char *name : kRun)
    if (type.inherits(QString::fromLatin1(name)))
      return true;
  return false;
}

}  // namespace

bool IsLaunchableType(const std::string &mimeType) {
  // A name the MIME database does not know gives an invalid type, which counts as not launchable.
  return IsLaunchableMime(QMimeDatabase().mimeTypeForName(QString::fromStdString(mimeType)));
}

bool IsLaunchableFile(const std::string &path) {
  const QString file = QString::fromStdString(path);
  const QFileInfo info(file);
  // isFile() keeps folders out of this test, as they normally carry execute permission too.
  if (info.isFile() && info.isExecutable())
    return true;
  return IsLaunchableMime(QMimeDatabase().mimeTypeForFile(file));
}

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

bool OpenUrl(const QUrl &url) {
  if (Opener())
    return Opener()(url);
  return QDesktopServices::openUrl(url);
}

Activation::Activation(std::function<void(std::vector<uint8_t>)> changed, QObject *parent)
    : QObject(parent), changed_(std::move(changed)) {}

// Defined here because the header only forward-declares QTemporaryDir, and unique_ptr needs the
// full type to delete it. Deleting it removes the scratch folder.
Activation::~Activation() = default;

bool Activation::OpenEmbedded(const std::string &mimeType, const std::vector<uint8_t> &bytes) {
  if (IsLaunchableType(mimeType))
    return false;
  // The folder is made on the first call and reused by later ones.
  if (!dir_) {
    // QTemporaryDir makes the folder readable by its owner only.
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zevpix-object-XXXXXX"));
    if (!dir_->isValid()) {
      dir_.reset();
      return false;
    }
  }
  file_ = dir_->filePath(QStringLiteral("Object.") + QString::fromStdString(ExtensionFor(mimeType)));
  // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
  // partial object under the final name.
  QSaveFile out(file_);
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !out.commit())
    return false;
  // The bytes decide the type the desktop sees, not only the name.
  if (IsLaunchableFile(file_.toStdString())) {
    QFile::remove(file_);
    return false;
  }
  // Set before watching starts, so a signal caused by this write finds equal bytes and is not
  // reported as an edit.
  last_ = bytes;
  watch();
  return OpenUrl(QUrl::fromLocalFile(file_));
}

bool Activation::OpenLink(const std::string &path) {
  if (IsLaunchableFile(path))
    return false;
  return OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void Activation::watch() {
  if (watcher_ == nullptr) {
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { fileChanged(); });
    // Applications that save by writing a new file and renaming it over the
    // old one end the file's watch: the folder's change brings it back.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { fileChanged(); });
    watcher_->addPath(dir_->path());
  }
  if (!watcher_->files().contains(file_))
    watcher_->addPath(file_);
}

void Activation::fileChanged() {
  if (file_.isEmpty())
    return;
  // Renews the file's watch before reading, in case a rename ended it.
  if (QFileInfo::exists(file_))
    watch();
  QFile in(file_);
  if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxObjectFile)
    return;
  const QByteArray data = in.readAll();
  std::vector<uint8_t> bytes(data.begin(), data.end());
  // A save in progress can leave the file empty for a moment; an unchanged
  // file is no edit.
  if (bytes.empty() || bytes == last_)
    return;
  // Remembered before the callback, so further signals for the same save are dropped.
  last_ = bytes;
  if (changed_)
    changed_(std::move(bytes));
}

}  // namespace zev::ole
