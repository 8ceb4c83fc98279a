// Context help of the frame: Shift+F1 help mode with the help cursor, a
// command chosen in help mode, F1 on an open menu, F1 on the frame, and the
// F1 hook that hands a catalog control to its window.
#include <zev/catalog/dlg_win.h>
#include <zev/catalog/help_mode.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <zev/help/help.h>
#include <zev/resources/artwork.h>
#include <zev/support/ui_seam.h>

using zev::ScriptedUi;
using zev::TDlgWin;
using Request = zev::help::Request;

namespace {

// Sends keys and menu commands to the frame and checks which help request, if any, comes out. The
// rig's observer records each request with its context number, and counters replace the file
// dialog and the About box, so a test can tell a command that was explained from one that was run.
// Help mode, the observer and the F1 hook are set through free functions and are not tied to one
// rig. The rig therefore resets the first two when it goes, and the hook tests, which use plain
// dialogs, remove their own hook.
struct HelpRig {
  TDlgWin frame;
  QList<QPair<Request, int>> requests;
  int chooserCalls = 0;
  int aboutRuns = 0;

  HelpRig() {
    zev::help::SetRequestObserver([this](Request r, int context) {
      requests.append({r, context});
      return false;
    });
    frame.setFileChooser([this](QWidget *, const QString &, bool) {
      ++chooserCalls;
      return QString();
    });
    frame.setAboutRunner([this](QWidget *) { ++aboutRuns; });
    frame.resize(640, 480);
    frame.show();
  }
  // The observer captures this, so it has to be removed before the rig is gone. Help mode is
  // switched off too, in case a test stopped halfway with it still on.
  ~HelpRig() {
    zev::SetHelpMode(false);
    zev::help::SetRequestObserver(nullptr);
  }
};

}  // namespace

class TstFrameHelp : public QObject {
  Q_OBJECT

private slots:
  void init() {
    ui_ = std::make_unique<ScriptedUi>();
    zev::InstallUi(ui_.get());
  }
  // Uninstalled first, so the program never holds a pointer to a destroyed interface.
  void cleanup() {
    zev::InstallUi(nullptr);
    ui_.reset();
  }

  void shiftF1ThenACommandWithHelp_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("New") << int(TDlgWin::CmNew);
    QTest::newRow("Open") << int(TDlgWin::CmOpen);
  }
  // A command that has a help topic is explained instead of run, and that one request ends help
  // mode.
  void shiftF1ThenACommandWithHelp() {
    QFETCH(int, command);
    HelpRig rig;
    QTest::keyClick(&rig.frame, Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(zev::HelpModeOn());
    QCOMPARE(rig.frame.cursor().shape(), zev::res::HelpCursor().shape());
    // Guards the comparison above: if the help cursor were itself an arrow, it would match even
    // without a change.
    QVERIFY(rig.frame.cursor().shape() != Qt::ArrowCursor);
    rig.frame.menuAction(command)->trigger();
    QCOMPARE(rig.requests, (QList<QPair<Request, int>>{{Request::Context, 1}}));
    QCOMPARE(rig.chooserCalls, 0);  // the command itself does not run
    QVERIFY(!zev::HelpModeOn());
    QCOMPARE(rig.frame.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(ui_->Boxes().empty());
  }

  void shiftF1ThenACommandWithoutHelpKeepsHelpMode_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("About") << int(TDlgWin::CmAbout);
    QTest::newRow("Contents") << int(TDlgWin::CmHelpContents);
    QTest::newRow("Exit") << int(TDlgWin::CmExit);
  }
  // A command without a topic gets a message instead, and neither runs nor ends help mode; Escape
  // does that.
  void shiftF1ThenACommandWithoutHelpKeepsHelpMode() {
    QFETCH(int, command);
    HelpRig rig;
    QTest::keyClick(&rig.frame, Qt::Key_F1, Qt::ShiftModifier);
    rig.frame.menuAction(command)->trigger();
    QCOMPARE(ui_->Boxes().size(), size_t(1));
    QCOMPARE(ui_->Boxes().front().text, std::string("Help not available for this topic"));
    QCOMPARE(ui_->Boxes().front().caption, std::string("Help Message"));
    QCOMPARE(ui_->Boxes().front().style, unsigned(ZEV_MB_OK));
    QCOMPARE(rig.aboutRuns, 0);
    QVERIFY(rig.requests.isEmpty());
    // Matters for the Exit row: the frame must still be open.
    QVERIFY(rig.frame.isVisible());
    QVERIFY(zev::HelpModeOn());
    QTest::keyClick(&rig.frame, Qt::Key_Escape);
    QVERIFY(!zev::HelpModeOn());
    QCOMPARE(rig.frame.cursor().shape(), Qt::ArrowCursor);
    // Out of help mode the command runs again.
    if (command == TDlgWin::CmAbout) {
      // Tried with About only, since its counter shows that it ran; Exit would close the frame.
      rig.frame.menuAction(command)->trigger();
      QCOMPARE(rig.aboutRuns, 1);
    }
  }

  void f1AloneShowsTheContents() {
    HelpRig rig;
    QTest::keyClick(&rig.frame, Qt::Key_F1);
    // Plain F1 on the frame asks for the contents with context 0 and does not enter help mode,
    // unlike Shift+F1.
    QCOMPARE(rig.requests, (QList<QPair<Request, int>>{{Request::Contents, 0}}));
    QVERIFY(!zev::HelpModeOn());
    rig.frame.menuAction(TDlgWin::CmUsingHelp)->trigger();
    QCOMPARE(rig.requests.last(), (QPair<Request, int>{Request::UsingHelp, 0}));
  }

  void f1OnAnOpenMenuHelpsWithTheHighlightedItem() {
    HelpRig rig;
    QAction *open = rig.frame.menuAction(TDlgWin::CmOpen);
    QMenu *menu = rig.frame.findChild<QMenu *>(QStringLiteral("fileMenu"));
    QVERIFY(menu);
    menu->popup(QPoint(20, 20));
    // The popup must be on screen before an item is highlighted and the key is sent to it.
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(open);
    // Sent to the menu and not to the frame, where F1 would ask for the contents instead of the
    // highlighted item.
    QTest::keyClick(menu, Qt::Key_F1);
    // This wait and the one for the closing menu allow for work done from the event loop after the
    // key press has returned.
    QTRY_COMPARE(rig.requests, (QList<QPair<Request, int>>{{Request::Context, 1}}));
    QCOMPARE(rig.chooserCalls, 0);
    QVERIFY(!zev::HelpModeOn());
    QTRY_VERIFY(!menu->isVisible());
  }

  void f1HookHandsTheControlToItsWindow() {
    QDialog catalog;
    auto *save = new QPushButton(QStringLiteral("&Save"), &catalog);
    save->setObjectName(QStringLiteral("id407"));
    auto *note = new QLineEdit(&catalog);
    auto *layout = new QVBoxLayout(&catalog);
    layout->addWidget(save);
    layout->addWidget(note);
    QDialog other;
    auto *elsewhere = new QPushButton(QStringLiteral("x"), &other);

    QList<QWidget *> asked;
    int nestedSeen = 0;
    // The hook takes the window to watch and a handler that receives the control F1 was pressed
    // on.
    QVERIFY(zev::InstallF1Hook(&catalog, [&](QWidget *control) {
      asked.append(control);
      QVERIFY(zev::F1HookBusy());
      // An F1 while the help runs (say in its message box) is not handled again.
      QTest::keyClick(control, Qt::Key_F1);
      // Reached only when the busy check passed, because QVERIFY leaves the lambda on failure. A
      // count of 2 thus shows that both calls saw the busy state.
      ++nestedSeen;
    }));
    QVERIFY(!zev::InstallF1Hook(&other, [](QWidget *) {}));  // one hook at a time
    QCOMPARE(zev::F1HookWindow(), &catalog);

    QTest::keyClick(save, Qt::Key_F1);
    QTest::keyClick(note, Qt::Key_F1);
    QTest::keyClick(elsewhere, Qt::Key_F1);
    QTest::keyClick(save, Qt::Key_F2);
    // Four keys were sent but only two count: one control belongs to another window, and F2 is not
    // the help key. The nested F1 presses add nothing either.
    QCOMPARE(asked, (QList<QWidget *>{save, note}));
    QCOMPARE(nestedSeen, 2);

    zev::RemoveF1Hook(&other);  // not its hook: stays
    QCOMPARE(zev::F1HookWindow(), &catalog);
    zev::RemoveF1Hook(&catalog);
    QTest::keyClick(save, Qt::Key_F1);
    // With the hook removed, F1 on the same button asks nobody, so the list stays at two.
    QCOMPARE(asked.size(), 2);
    // The place is free again, so the window refused earlier can now take it.
    QVERIFY(zev::InstallF1Hook(&other, [&](QWidget *control) { asked.append(control); }));
    QTest::keyClick(elsewhere, Qt::Key_F1);
    QCOMPARE(asked.last(), elsewhere);
  }

  void f1HookEndsWithItsWindow() {
    // Made on the heap so that it can be destroyed while its hook is still installed.
    auto *window = new QDialog;
    QVERIFY(zev::InstallF1Hook(window, [](QWidget *) {}));
    delete window;
    QVERIFY(!zev::F1HookWindow());
    QDialog next;
    // Succeeds only if the deleted window really gave up the single place; a stale hook would
    // refuse it.
    QVERIFY(zev::InstallF1Hook(&next, [](QWidget *) {}));
    zev::RemoveF1Hook(&next);
  }

  // Context 0 marks the commands without a topic, which is why About, Contents and Exit bring up
  // the message in help mode while New and Open ask for context 1.
  void helpContextsOfFrameCommands() {
    QCOMPARE(zev::FrameCommandHelpContext(TDlgWin::CmNew), 1);
    QCOMPARE(zev::FrameCommandHelpContext(TDlgWin::CmOpen), 1);
    QCOMPARE(zev::FrameCommandHelpContext(TDlgWin::CmSave), 1);
    for (int id : {int(TDlgWin::CmExit), int(TDlgWin::CmAbout), int(TDlgWin::CmHelpContents),
                   int(TDlgWin::CmUsingHelp)})
      QCOMPARE(zev::FrameCommandHelpContext(id), 0);
  }

  void menuCarriesTheProgramsNumbers() {
    TDlgWin frame;
    QCOMPARE(frame.objectName(), QStringLiteral("frame"));
    QVERIFY(frame.menuBar()->objectName() == QStringLiteral("id100"));
    // Texts are compared whole, with the & that marks the access key and the tab that sets off the
    // shortcut.
    const QList<QPair<int, QString>> items = {{TDlgWin::CmNew, "&New"},
                                              {TDlgWin::CmOpen, "&Open..."},
                                              {TDlgWin::CmExit, "E&xit"},
                                              {TDlgWin::CmHelpContents, "&Contents\tF1"},
                                              {TDlgWin::CmUsingHelp, "&Using help"},
                                              {TDlgWin::CmAbout, "&About"}};
    for (const auto &[id, text] : items) {
      QAction *action = frame.menuAction(id);
      QVERIFY(action);
      QCOMPARE(action->text(), text);
      // An action's object name is "id" followed by its command number, so it can be found by that
      // number.
      QCOMPARE(action->objectName(), QStringLiteral("id%1").arg(id));
    }
  }

private:
  std::unique_ptr<ScriptedUi> ui_;
};

// Creates the application object before the tests run, as widgets cannot be built without one.
QTEST_MAIN(TstFrameHelp)
#include "tst_frame_help.moc"
