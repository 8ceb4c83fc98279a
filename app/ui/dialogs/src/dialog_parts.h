// Pieces every dialog of this folder shares: the bitmap buttons of its
// button row, help, centring, the thread release at set-up, and the
// conversions between the callers' byte buffers and the edits.
#ifndef ZEV_UI_DIALOGS_DIALOG_PARTS_H
#define ZEV_UI_DIALOGS_DIALOG_PARTS_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include <QString>

class QBoxLayout;
class QWidget;

namespace zev::ui {

class BitButton;

// Adds the standard bitmap buttons `ids` (OK 1010, NO 1009, Cancel 1011,
// Help 1012) to `row` in that order, centred; the first one that is OK is
// made the default. Returns them in the same order.
std::vector<BitButton *> AddStandardButtons(QBoxLayout *row, QWidget *dialog,
                                            std::initializer_list<int> ids);
// Opens help context `context`; the dialog stays as it is.
void RequestHelp(int context);
// Moves `window` to the middle of the screen it is on.
void CentreOnScreen(QWidget *window);

// How a dialog that has been set up treats the paused compression thread.
enum class ThreadRelease { Always, IfPaused };
void ReleaseCompression(ThreadRelease rule);

// A caller's text buffer shown in an edit (bytes that are not UTF-8 read as
// Windows-1252), and an edit's text cut to at most `maxBytes` bytes of
// UTF-8 without splitting a character.
QString FromBuffer(const std::string &bytes);
std::string ToBuffer(const QString &text, std::size_t maxBytes);

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_DIALOG_PARTS_H
