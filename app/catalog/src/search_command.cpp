// The catalog's note search (see search_command.h).
#include <zev/catalog/search_command.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>
#include <optional>
#include <vector>

#include <zev/catalog/zev_dlg.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/store/entry_search.h>
#include <zev/store/rez_session.h>
#include <zev/support/diagnostics.h>
#include <zev/support/memory_routines.h>
#include <zev/support/ui_seam.h>

#include "command_helpers.h"
#include "entry_list.h"

namespace zev {

namespace {

constexpr int kIndexStackStart = 5;

// The letters a to z in upper case, every other character as it is.
QString SearchCaseText(const QString &text) {
  // Changes letters one for one and keeps the length, so a position found in the result is valid
  // in the original text. SelectInNote relies on this.
  QString out = text;
  for (QChar &c : out)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
      c = QChar(c.unicode() - 'a' + 'A');
  return out;
}

}  // namespace

SearchCommand::SearchCommand(TZevDlg &catalog) : catalog_(catalog) {}

// Each runner replaces one dialog; an empty one leaves the built-in dialog in use.
void SearchCommand::SetDialogRunners(SearchDialogRunner search, MatchDialogRunner match) {
  searchRunner_ = std::move(search);
  matchRunner_ = std::move(match);
}

int SearchCommand::runSearchDialog() {
  if (searchRunner_)
    return searchRunner_(data_, catalog_.DialogParent());
  ui::SearchDialog dialog(data_, catalog_.DialogParent());
  return dialog.exec();
}

int SearchCommand::runMatchDialog(int16_t previous) {
  if (matchRunner_)
    return matchRunner_(previous, catalog_.DialogParent());
  ui::MatchFoundDialog dialog(previous, catalog_.DialogParent());
  return dialog.exec();
}

// Selects the first occurrence in the edit. An empty pattern or no occurrence returns false and
// leaves cursor and selection alone.
bool SearchCommand::SelectInNote(QPlainTextEdit &edit, const std::string &pattern, bool caseSensitive) {
  const QString wanted = StoredText(pattern);
  if (wanted.isEmpty())
    return false;
  const QString text = edit.toPlainText();
  const qsizetype at =
      caseSensitive ? text.indexOf(wanted) : SearchCaseText(text).indexOf(SearchCaseText(wanted));
  if (at < 0)
    return false;
  QTextCursor cursor = edit.textCursor();
  cursor.setPosition(static_cast<int>(at));
  // KeepAnchor stretches the selection from the first position to this one: three letters found at
  // 4 select 4 up to 7.
  cursor.setPosition(static_cast<int>(at + wanted.size()), QTextCursor::KeepAnchor);
  edit.setTextCursor(cursor);
  edit.ensureCursorVisible();
  return true;
}

void SearchCommand::Run() {
  // The dialogs run their own event loops, so the command could be started again while a search is
  // still going.
  if (busy_)
    return;
  ThreadPause pause(catalog_.compressionQueue());
  busy_ = true;
  // Called after busy_ is set, and again after it is cleared, because the button states are worked
  // out from Busy().
  catalog_.UpdateCommandButtons();
  search();
  Ui().SetStatusText("Ready");
  busy_ = false;
  catalog_.UpdateCommandButtons();
}

// Collects all matches first, then walks through them with the match dialog. It ends by showing
// the accepted entry, or by putting back the info and note of the one displayed before.
void SearchCommand::search() {
  // Holds the positions the user left with Next, so that Prev can return to them in reverse order.
  std::unique_ptr<PointerStack> stack = PointerStack::Create(kIndexStackStart);
  if (!stack) {
    RecordDiagnostic("Search", "failed to init IndexStack", PointerStackError());
    return;
  }
  if (runSearchDialog() != ui::SearchDialog::kResultOk || data_.text.empty()) {
    QApplication::beep();
    return;
  }
  const std::string pattern = data_.text;
  const bool exact = data_.caseSensitive != 0;

  // The note edit holds the displayed entry's note, perhaps edited: it comes
  // back after the matches have been shown in it.
  const bool displayed = catalog_.DisplayedEntry() != nullptr;
  // Must be read before the first match is shown, because SetNoteText replaces the text and clears
  // the modified flag.
  const std::string ownNote = catalog_.NoteText();
  const bool ownNoteEdited = catalog_.NoteModified();
  auto restoreNote = [&] {
    if (!displayed)
      return;
    catalog_.SetNoteText(ownNote);
    // Comes after SetNoteText, which would otherwise clear the flag again.
    catalog_.SetNoteModified(ownNoteEdited);
  };

  // One pass over the database, in one bracket, finds every match.
  catalog_.update();
  Ui().SetStatusText("Searching...");
  // Optional, so the wait cursor can be taken away while the match dialog is open and set again
  // afterwards.
  std::optional<WaitCursor> cursor(std::in_place);
  int count = 0;
  std::vector<TSearchMatch> matches;
  if (!OpenRezFile())
    RecordDiagnostic("TZevDlg.CMSearch", "Could not OpenRezFile", 0);
  if (TRezFile *file = CurrentRezFile()) {
    count = file->Count();
    int unreadable = 0;
    matches = SearchRezFile(*file, pattern, exact, &unreadable);
    if (unreadable > 0)
      RecordDiagnostic("TZevDlg.CMSearch", "unreadable records skipped", unreadable);
  }
  // The matches carry key, note and position of their own, so the file need not stay open while
  // the user decides.
  if (!CloseRezFile())
    RecordDiagnostic("TZevDlg.CMSearch", "Could not CloseRezFile", 0);

  std::string accepted;
  bool abandoned = false;
  int i = 0;
  while (accepted.empty() && !abandoned && i < count) {
    // Finds the first match at or after i, which needs matches in ascending position. With matches
    // at 2, 5 and 9, i = 3 finds 5; Next then makes i 6 and finds 9.
    const auto next = std::lower_bound(matches.begin(), matches.end(), i,
                                       [](const TSearchMatch &m, int position) { return m.position < position; });
    if (next == matches.end())
      break;
    const TSearchMatch &match = *next;
    i = match.position;
    int answer = 0;
    // A match whose key is not in the list cannot be shown. The answer stays 0, so the search goes
    // on with the next position.
    if (!catalog_.SelectKey(match.key)) {
      Ui().ShowSystemNote(kPageDatabaseOpen);
    } else {
      catalog_.ShowInfo(&match.key);
      catalog_.SetNoteText(match.note);
      if (match.field == TSearchField::kNote)
        SelectInNote(*catalog_.noteEdit(), pattern, exact);
      // The position Prev would return to, or -1 when no match was left with Next yet.
      const int16_t previous = stack->Count() > 0 ? static_cast<int16_t>(stack->Top()) : int16_t{-1};
      Ui().SetStatusText("Match found");
      cursor.reset();
      answer = runMatchDialog(previous);
      catalog_.update();
      cursor.emplace();
      switch (answer) {
        case ui::MatchFoundDialog::kResultOk:
          accepted = match.key;
          break;
        case ui::MatchFoundDialog::kResultCancel:
          abandoned = true;
          break;
        case ui::MatchFoundDialog::kResultNext:
          Ui().SetStatusText("Continuing search...");
          if (!stack->Push(i))
            RecordDiagnostic("Search", "StackStatus(push)", stack->TakeStatus());
          break;
        default:
          break;
      }
      if (answer != ui::MatchFoundDialog::kResultOk)
        catalog_.SetNoteText("");
    }
    // Prev takes the last position off the stack and shows that match again. With matches at 2, 5
    // and 9, Next twice stacks 2 and 5; Prev at 9 returns to 5 and leaves 2 for another step back.
    if (answer == ui::MatchFoundDialog::kResultPrev)
      i = static_cast<int>(stack->Pop());
    else
      ++i;
  }
  cursor.reset();
  stack.reset();

  if (!accepted.empty()) {
    // The note of the entry still displayed must be back, with its modified flag, before
    // ShowSlideObj moves on to the accepted one.
    restoreNote();
    catalog_.displayed().ShowSlideObj(accepted, false, nullptr, 0, true);
    catalog_.noteEdit()->setFocus();
    SelectInNote(*catalog_.noteEdit(), pattern, exact);
    return;
  }
  if (!abandoned)
    AppMessageBox(pattern, "NOT Found:", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
  // The info panel still shows the last match, so it is set back to the displayed entry.
  if (const TBitmapObj *slide = catalog_.DisplayedEntry()) {
    const std::string key = slide->ImageName;
    catalog_.ShowInfo(&key);
  }
  restoreNote();
}

}  // namespace zev
