// Pieces shared by the dialogs.
#include "dialog_parts.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <zev/help/help.h>
#include <zev/support/text_routines.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bit_button.h>

namespace zev::ui {

// Ids for which no button is made are skipped, so the result can be shorter than `ids`, and
// positions match only when each one was made. The first OK becomes the default button.
std::vector<BitButton *> AddStandardButtons(QBoxLayout *row, QWidget *dialog,
                                            std::initializer_list<int> ids) {
  std::vector<BitButton *> made;
  bool haveDefault = false;
  for (int id : ids) {
    BitButton *button = MakeDialogButton(id, dialog);
    if (!button)
      continue;
    row->addWidget(button, 0, Qt::AlignVCenter);
    if (id == kIdOk && !haveDefault) {
      button->setDefault(true);
      haveDefault = true;
    }
    made.push_back(button);
  }
  row->addStretch();  // as the form's spacer on the left: the row is centred
  return made;
}

void RequestHelp(int context) { zev::help::ShowContext(context); }

void CentreOnScreen(QWidget *window) {
  QScreen *screen = window->screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return;
  // The frame includes the title bar, which the window system may add only on showing; centring is
  // therefore best done from the show event.
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

// With any rule but Always, compression is resumed only if it is paused now.
void ReleaseCompression(ThreadRelease rule) {
  if (rule == ThreadRelease::Always || zev::CompressionPaused())
    zev::ResumeCompressionForDialog();
}

QString FromBuffer(const std::string &bytes) {
  return QString::fromStdString(zev::TextFromBytes(bytes));
}

std::string ToBuffer(const QString &text, std::size_t maxBytes) {
  std::string bytes = text.toStdString();
  if (bytes.size() <= maxBytes)
    return bytes;
  // bytes[end] is the first byte cut off, and it exists because the text is longer than the limit.
  // With a limit of 64 and a two-byte character at 63 and 64, `end` steps back to 63 and the whole
  // character goes.
  std::size_t end = maxBytes;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
    --end;
  bytes.resize(end);
  return bytes;
}

}  // namespace zev::ui
