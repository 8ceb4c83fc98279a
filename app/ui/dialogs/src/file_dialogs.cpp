// Running the import and export file dialogs.
#include <zev/ui/dialogs/file_dialogs.h>

#include <algorithm>

#include <QFileDialog>
#include <QStringList>

#include <zev/support/text_routines.h>

namespace zev::ui {

namespace {

QStringList NameFilters(const std::vector<ExportType> &types) {
  QStringList filters;
  for (const ExportType &t : types) {
    QString mask = QString::fromLatin1(t.mask);
    mask.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(t.name), mask);
  }
  return filters;
}

}  // namespace

std::vector<std::string> RunImportDialog(QWidget *owner) {
  QFileDialog dialog(owner, QStringLiteral("Zevpix v2.1 Import Utility"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  QStringList filters;
  for (int i = 1; i <= ImportTypeCount(); ++i) {
    QString mask = QString::fromStdString(ImportTypeMask(i));
    mask.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(ImportTypeName(i)), mask);
  }
  dialog.setNameFilters(filters);
  const int start = std::clamp<int>(FileTypeIndex(), 1, ImportTypeCount());
  dialog.selectNameFilter(filters[start - 1]);
  std::vector<std::string> chosen;
  if (dialog.exec() == QDialog::Accepted) {
    for (const QString &f : dialog.selectedFiles())
      chosen.push_back(f.toStdString());
  }
  FileTypeIndex() = static_cast<int16_t>(filters.indexOf(dialog.selectedNameFilter()) + 1);
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

std::optional<std::string> RunExportDialog(const std::string &initialName, QWidget *owner, int listKind) {
  const std::vector<ExportType> types = ExportTypes(listKind);
  int16_t &index = FileTypeIndex();
  if (listKind == 2 || listKind == 4 || index > static_cast<int>(types.size()) || index < 1)
    index = 1;
  QFileDialog dialog(owner);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = NameFilters(types);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters[index - 1]);
  dialog.selectFile(QString::fromStdString(initialName));
  const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  index = static_cast<int16_t>(std::max<qsizetype>(1, filters.indexOf(dialog.selectedNameFilter()) + 1));
  if (!ok)
    return std::nullopt;
  return DefaultExtension(dialog.selectedFiles().first().toStdString(),
                          types[static_cast<size_t>(index - 1)].extension);
}

}  // namespace zev::ui
