// Running the import and export file dialogs.
#include <zev/ui/dialogs/file_dialogs.h>

#include <algorithm>

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTreeView>
#include <QMessageBox>
#include <QStringList>

#include <zev/support/text_routines.h>
#include <zev/ui/dialogs/import_dialog.h>

#include "dialog_parts.h"
#include "file_dialog_state.h"

namespace zev::ui {

namespace {

// The Save dialog: the platform's "Save As" with the export types. The
// default extension of the chosen type is added before the dialog decides
// whether a file would be replaced, so the question is asked about the
// file that is really written; a folder that does not exist is refused.
class ExportFileDialog : public QFileDialog {
public:
  ExportFileDialog(QWidget *owner, std::vector<ExportType> types) : QFileDialog(owner), types_(std::move(types)) {
    setObjectName(QStringLiteral("dlgSaveAs"));
    setWindowTitle(tr("Save As"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    for (const ExportType &t : types_) {
      QString mask = QString::fromLatin1(t.mask);
      mask.replace(QLatin1Char(';'), QLatin1Char(' '));
      filters_ << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(t.name), mask);
    }
    setNameFilters(filters_);
    connect(this, &QFileDialog::filterSelected, this, [this](const QString &) { useDefaultSuffix(); });
    // Room for long names: the name column takes the width of the longest
    // one each time a folder has been read.
    resize(840, 520);
    auto *view = findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *model = findChild<QFileSystemModel *>();
    if (view && model)
      connect(model, &QFileSystemModel::directoryLoaded, view, [view] { view->resizeColumnToContents(0); });
  }

  // 1-based, as the type index counts.
  int typeIndex() const {
    // With the details hidden, the selected filter may be given as the
    // shown name only: the list's row says which it is.
    int row = -1;
    if (const auto *combo = findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
      row = combo->currentIndex();
    if (row < 0 || row >= filters_.size())
      row = static_cast<int>(filters_.indexOf(selectedNameFilter()));
    return std::max(1, row + 1);
  }
  void setTypeIndex(int index) {
    selectNameFilter(filters_[index - 1]);
    useDefaultSuffix();
  }
  const char *extension() const { return types_[static_cast<size_t>(typeIndex() - 1)].extension; }

  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty() && !QFileInfo(files.first()).isDir()) {
      const QFileInfo info(files.first());
      if (!info.absoluteDir().exists()) {
        QMessageBox::warning(this, windowTitle(),
                             tr("%1\nThis folder does not exist.\nCheck the path and try again.")
                                 .arg(info.absolutePath()));
        return;
      }
    }
    QFileDialog::accept();
  }

private:
  void useDefaultSuffix() { setDefaultSuffix(QString::fromLatin1(extension())); }
  std::vector<ExportType> types_;
  QStringList filters_;
};

}  // namespace

std::vector<std::string> RunImportDialog(QWidget *owner) {
  ImportDialog dialog(owner);
  const int result = dialog.exec();
  FileTypeIndex() = static_cast<int16_t>(dialog.typeIndex());
  if (result != QDialog::Accepted)
    return {};
  return dialog.selection();
}

std::optional<std::string> RunExportDialog(const std::string &initialName, QWidget *owner, int listKind) {
  const std::vector<ExportType> types = ExportTypes(listKind);
  int16_t &index = FileTypeIndex();
  // The image list starts where the last dialog ended when that index is
  // one of its types; video and OLE have one type.
  if (listKind == 2 || listKind == 4 || index > static_cast<int>(types.size()) || index < 1)
    index = 1;
  ExportFileDialog dialog(owner, types);
  dialog.setDirectory(LastFileDirectory());
  dialog.setTypeIndex(index);
  if (!initialName.empty())
    dialog.selectFile(QString::fromStdString(initialName));
  ReleaseCompression(ThreadRelease::Always);
  const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  index = static_cast<int16_t>(dialog.typeIndex());
  LastFileDirectory() = dialog.directory().absolutePath();
  if (!ok)
    return std::nullopt;
  return DefaultExtension(QFile::encodeName(dialog.selectedFiles().first()).toStdString(), dialog.extension());
}

}  // namespace zev::ui
