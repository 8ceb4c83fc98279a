// The two note search dialogs: the search text and case box from the
// caller's buffer, the match dialog's Prev rule and results, and the thread
// released only when it is paused.
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

#include <zev/ui/dialogs/search_dialog.h>

#include "kit/dialog_kit.h"

using zev::ui::MatchFoundDialog;
using zev::ui::SearchDialog;
using zev::ui::SearchTransfer;

// Runs the search dialog and the match dialog through their buttons, each row giving the button,
// the thread's state and the expected result. The ResumeRecorder is created first, paused or
// running, so the release count afterwards tells whether the dialog looked at that state. The
// search dialog works on a SearchTransfer owned by the caller and writes to it only on OK. The
// match dialog is given just the number of the previous match.
class TestSearchDialogs : public QObject {
  Q_OBJECT
private slots:
  void search_data();
  void search();
  void searchHelp();
  void match_data();
  void match();
};

void TestSearchDialogs::search_data() {
  QTest::addColumn<QByteArray>("button");
  QTest::addColumn<bool>("paused");
  QTest::addColumn<int>("result");
  QTest::newRow("OK, thread paused") << QByteArray("id1010") << true << 1;
  // Differs from the row above only in the thread's state, so the release count is the only thing
  // that may change.
  QTest::newRow("OK, thread running") << QByteArray("id1010") << false << 1;
  QTest::newRow("Cancel") << QByteArray("id1011") << true << 2;
}

void TestSearchDialogs::search() {
  QFETCH(QByteArray, button);
  QFETCH(bool, paused);
  QFETCH(int, result);
  kit::ResumeRecorder thread(paused);
  // The 1 is the case flag, which must appear as a checked box.
  SearchTransfer buffer{"sunset", 1};
  SearchDialog dialog(buffer);
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg800"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Search Database Notes"));
  QCOMPARE(kit::control<QLineEdit>(dialog, "id801")->text(), QStringLiteral("sunset"));
  QVERIFY(kit::control<QCheckBox>(dialog, "id802")->isChecked());
  const int got = kit::runModal(dialog, [&] {
    // Six characters over the limit: the buffer must come back with 64 of the 70.
    kit::control<QLineEdit>(dialog, "id801")->setText(QString(70, 'a'));
    // Clears the box, so OK has to turn the flag from 1 to 0, while Cancel has to leave it at 1.
    kit::click(dialog, "id802");
    kit::click(dialog, button.constData());
  });
  QCOMPARE(got, result);
  QCOMPARE(thread.resumed, paused ? 1 : 0);
  if (result == 1) {
    QCOMPARE(buffer.text, std::string(64, 'a'));
    QCOMPARE(buffer.caseSensitive, uint16_t{0});
  } else {
    QCOMPARE(buffer.text, std::string("sunset"));
    QCOMPARE(buffer.caseSensitive, uint16_t{1});
  }
}

void TestSearchDialogs::searchHelp() {
  SearchTransfer buffer;
  SearchDialog dialog(buffer);
  const kit::HelpPress press = kit::pressHelpThen(dialog, "id1011");
  QVERIFY(press.openAfterHelp);
  QCOMPARE(press.contexts, std::vector<int>{13});
}

void TestSearchDialogs::match_data() {
  QTest::addColumn<int>("previous");
  QTest::addColumn<QByteArray>("button");
  QTest::addColumn<bool>("paused");
  QTest::addColumn<int>("result");
  QTest::newRow("OK") << 4 << QByteArray("id1010") << true << 1;
  QTest::newRow("Prev") << 0 << QByteArray("id826") << false << 826;
  // -1 stands for no earlier match, which leaves Prev disabled. The row "Prev" uses 0 to show that
  // the first index already counts as one.
  QTest::newRow("Next, first match") << -1 << QByteArray("id827") << true << 827;
  QTest::newRow("Cancel") << -1 << QByteArray("id1011") << false << 2;
}

void TestSearchDialogs::match() {
  QFETCH(int, previous);
  QFETCH(QByteArray, button);
  QFETCH(bool, paused);
  QFETCH(int, result);
  kit::ResumeRecorder thread(paused);
  MatchFoundDialog dialog(static_cast<int16_t>(previous));
  QCOMPARE(dialog.objectName(), QStringLiteral("dlg825"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Match was found!"));
  QCOMPARE(kit::control(dialog, "id826")->isEnabled(), previous >= 0);
  QVERIFY(kit::control(dialog, "id827")->isEnabled());
  const int got = kit::runModal(dialog, [&] { kit::click(dialog, button.constData()); });
  QCOMPARE(got, result);
  // One release for a paused thread and none for a running one, whichever button ended the dialog.
  QCOMPARE(thread.resumed, paused ? 1 : 0);
}

QTEST_MAIN(TestSearchDialogs)
#include "tst_search_dialogs.moc"
