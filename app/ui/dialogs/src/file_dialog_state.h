// What the file dialogs keep between runs besides the type index: the folder
// the last one showed, where the next one starts.
#ifndef ZEV_UI_DIALOGS_FILE_DIALOG_STATE_H
#define ZEV_UI_DIALOGS_FILE_DIALOG_STATE_H

#include <QString>

namespace zev::ui {

// Starts as the process's working directory.
QString &LastFileDirectory();

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_FILE_DIALOG_STATE_H
