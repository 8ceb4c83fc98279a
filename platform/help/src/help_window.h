// The one help window of the program: a page browser with Contents, Back and
// Forward, and a note line for topics that have no page.
#ifndef ZEV_HELP_HELP_WINDOW_H
#define ZEV_HELP_HELP_WINDOW_H

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QAction;
class QLabel;
class QTextBrowser;

namespace zev::help {

class HelpWindow : public QWidget {
  Q_OBJECT

public:
  explicit HelpWindow(QWidget *parent = nullptr);

  // Shows `page` (a file name under the page base); `note` goes above it
  // (empty: no note).
  void showPage(const QString &page, const QString &note = {});
  // Help asked for from a modal dialog: the window goes with that dialog
  // while it is up, so the dialog does not block it (null: on its own).
  void followModalWindow(QWidget *modal);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QUrl urlOf(const QString &page) const;
  QTextBrowser *browser_ = nullptr;
  QLabel *note_ = nullptr;
  QAction *back_ = nullptr;
  QAction *forward_ = nullptr;
  QPointer<QWidget> followed_;
};

// Where the pages live, as set by SetPageBase.
QString PageBase();
// True when `page` exists under the page base.
bool PageExists(const QString &page);

}  // namespace zev::help

#endif  // ZEV_HELP_HELP_WINDOW_H
