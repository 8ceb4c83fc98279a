// RecentFiles: the last four databases the program opened, newest first,
// kept in the program's settings (zevpix/zevpix.conf under the XDG config
// folder) so the File menu can offer them again in the next session.
#ifndef ZEV_CATALOG_RECENT_FILES_H
#define ZEV_CATALOG_RECENT_FILES_H

#include <QString>
#include <QStringList>

namespace zev {

class RecentFiles {
public:
  static constexpr int kMaxFiles = 4;

  // The stored list, newest first (at most kMaxFiles absolute paths).
  static QStringList Load();
  // Puts `path` (made absolute) first, dropping an older mention of it and
  // anything beyond kMaxFiles, and stores the list.
  static QStringList Add(const QString &path);
  // Drops `path` from the stored list.
  static QStringList Remove(const QString &path);
};

}  // namespace zev

#endif  // ZEV_CATALOG_RECENT_FILES_H
