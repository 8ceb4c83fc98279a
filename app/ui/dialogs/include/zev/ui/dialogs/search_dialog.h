// The two dialogs of the note search: SearchDialog (800, "Search Database
// Notes") asks for the text and the case rule; MatchFoundDialog (825,
// "Match was found!") asks what to do with a match.
#ifndef ZEV_UI_DIALOGS_SEARCH_DIALOG_H
#define ZEV_UI_DIALOGS_SEARCH_DIALOG_H

#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>

namespace zev::ui {

// The search dialog's data, owned by the caller.
struct SearchTransfer {
  static constexpr std::size_t kTextBytes = 64;  // edit 801 (UTF-8 bytes)
  std::string text;
  uint16_t caseSensitive = 0;  // check box 802: 1 checked
};

class SearchDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kResultOk = 1, kResultCancel = 2;

  // `buffer` must outlive the dialog; written back only on OK.
  explicit SearchDialog(SearchTransfer &buffer, QWidget *parent = nullptr);
  ~SearchDialog() override;

  // 1 OK (buffer updated), 2 Cancel.
  int exec() override;

protected:
  void reject() override;
  void showEvent(QShowEvent *event) override;

private:
  struct Private;
  std::unique_ptr<Private> d_;
};

class MatchFoundDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kResultOk = 1, kResultCancel = 2, kResultPrev = 826, kResultNext = 827;

  // `previousMatch`: position of the previous match, negative when there is
  // none ("&Prev" is disabled then).
  explicit MatchFoundDialog(int16_t previousMatch, QWidget *parent = nullptr);
  ~MatchFoundDialog() override;

  // 1 OK (show this match), 826 Prev, 827 Next, 2 Cancel (stop searching).
  int exec() override;

protected:
  void reject() override;
  void showEvent(QShowEvent *event) override;

private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_SEARCH_DIALOG_H
