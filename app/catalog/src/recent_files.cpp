// The recent-database list in the program's settings (see recent_files.h).
#include <zev/catalog/recent_files.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace zev {

namespace {

constexpr const char *kKey = "recent/databases";

QSettings Settings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("zevpix"),
                   QStringLiteral("zevpix"));
}

// Gives one spelling for a path, so Add and Remove find an entry by plain text comparison. In
// /data, "x/../a" and "a" both become "/data/a".
QString Normalised(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Drops empty names, keeps the first of equal ones and cuts from the end, so the newest stay.
// Returns the list as it was handed to the settings.
QStringList Store(QStringList files) {
  files.removeAll(QString());
  files.removeDuplicates();
  while (files.size() > RecentFiles::kMaxFiles)
    files.removeLast();
  QSettings settings = Settings();
  settings.setValue(QString::fromLatin1(kKey), files);
  settings.sync();
  return files;
}

}  // namespace

QStringList RecentFiles::Load() {
  QStringList files = Settings().value(QString::fromLatin1(kKey)).toStringList();
  files.removeAll(QString());
  while (files.size() > kMaxFiles)
    files.removeLast();
  return files;
}

QStringList RecentFiles::Add(const QString &path) {
  const QString file = Normalised(path);
  QStringList files = Load();
  // Removed before it is put in front, so a known file moves up: adding b to a, b gives b, a.
  files.removeAll(file);
  files.prepend(file);
  return Store(files);
}

QStringList RecentFiles::Remove(const QString &path) {
  QStringList files = Load();
  files.removeAll(Normalised(path));
  return Store(files);
}

}  // namespace zev
