// The catalog's "&Delete" (408): the entries selected in the list are removed
// from the database after one question (a waiting compression job of one
// of them is taken out of the queue instead), the displayed entry stays on
// screen as a new entry, and the database is compacted when the catalog
// closes.
#ifndef ZEV_CATALOG_DELETE_COMMAND_H
#define ZEV_CATALOG_DELETE_COMMAND_H

#include <string>
#include <vector>

namespace zev {

class TZevDlg;

class DeleteCommand {
public:
  // The catalog must outlive the command.
  explicit DeleteCommand(TZevDlg &catalog) : catalog_(catalog) {}

  // 408: the selected entries, after the question.
  void Run();
  // Deletes the entry of `key` without asking: from the database (or from
  // the compression queue while its job waits), from the list and from
  // InfoList. A displayed entry of that key stays displayed as "Not saved
  // yet". False when nothing of that key was found.
  bool DelSlide(const std::string &key);

private:
  std::string question(const std::vector<std::string> &keys) const;
  TZevDlg &catalog_;
};

}  // namespace zev

#endif  // ZEV_CATALOG_DELETE_COMMAND_H
