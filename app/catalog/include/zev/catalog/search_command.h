// The catalog's "&Search" (460): asks for a text with dialog 800, finds the
// entries whose note holds it (or whose key or file name is it) in one pass
// over the database, and offers each match with dialog 825: OK shows it,
// Next goes on, Prev goes back to the match before (the positions visited
// are kept on a stack), Cancel stops. Without a match "NOT Found:" shows the
// search text.
#ifndef ZEV_CATALOG_SEARCH_COMMAND_H
#define ZEV_CATALOG_SEARCH_COMMAND_H

#include <cstdint>
#include <functional>
#include <string>

#include <zev/ui/dialogs/search_dialog.h>

class QPlainTextEdit;
class QWidget;

namespace zev {

class TZevDlg;

class SearchCommand {
public:
  // Runs dialog 800 on the data; 1 OK (data updated), 2 Cancel.
  using SearchDialogRunner = std::function<int(ui::SearchTransfer &data, QWidget *parent)>;
  // Runs dialog 825 with the previous match's position (negative: none);
  // 1 OK, 2 Cancel, 826 Prev, 827 Next.
  using MatchDialogRunner = std::function<int(int16_t previousMatch, QWidget *parent)>;

  // The catalog must outlive the command.
  explicit SearchCommand(TZevDlg &catalog);

  // 460. Nothing while a search runs already.
  void Run();
  bool Busy() const { return busy_; }
  // The search text and case rule of this catalog.
  ui::SearchTransfer &Data() { return data_; }

  // Replace the dialogs (tests); null restores 800 and 825.
  void SetDialogRunners(SearchDialogRunner search, MatchDialogRunner match);

  // Selects the first occurrence of `pattern` in the note edit by the case
  // rule of the search; false when there is none.
  static bool SelectInNote(QPlainTextEdit &edit, const std::string &pattern, bool caseSensitive);

private:
  void search();
  int runSearchDialog();
  int runMatchDialog(int16_t previous);

  TZevDlg &catalog_;
  ui::SearchTransfer data_;
  SearchDialogRunner searchRunner_;
  MatchDialogRunner matchRunner_;
  bool busy_ = false;
};

}  // namespace zev

#endif  // ZEV_CATALOG_SEARCH_COMMAND_H
