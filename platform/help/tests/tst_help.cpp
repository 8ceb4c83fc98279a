// The help window: pages by context, the index for unknown topics, history,
// the request observer, and the program's own pages (every context the
// program asks for has a page, and every link between pages leads somewhere).
#include <zev/help/help.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

namespace {

// Exercises the help functions from outside: a test sends requests, then finds the window among
// the top-level widgets and its parts by object name. Hidden windows are skipped, so one that is
// closed but not yet deleted counts as gone. Before each test init() writes four small pages to a
// temporary directory and makes it the page base; afterwards cleanup() closes the window and
// flushes its deletion, so no test inherits a window. The last test switches to the pages built
// into the program's resources.
QWidget *helpWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("zevhelp") && w->isVisible())
      return w;
  return nullptr;
}

// Gives the file name of the browser's source without its directory, or an empty string when no
// help window is visible.
QString shownPage() {
  QWidget *w = helpWindow();
  if (!w)
    return {};
  return w->findChild<QTextBrowser *>(QStringLiteral("helpBrowser"))->source().fileName();
}

// Opening for writing truncates, so the repeated calls from init() just rewrite the same pages. A
// failing QVERIFY records the failure but leaves only this helper, not the caller.
void writePage(const QDir &dir, const QString &name, const QString &body) {
  QFile file(dir.filePath(name));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("<html><body>%1</body></html>").arg(body).toUtf8());
}

// The help contexts the program's windows and dialogs ask for.
const QList<int> kProgramContexts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

}  // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it; a slot
// ending in _data supplies rows to the test of the same name.
class TstHelp : public QObject {
  Q_OBJECT

private slots:
  // Sets the page base each time because a test may have changed it. Only contexts 3 and 11 get a
  // page, which leaves numbers such as 42 and 99 for the unknown-topic cases.
  void init() {
    zev::help::SetRequestObserver(nullptr);
    QVERIFY(dir_.isValid());
    const QDir d(dir_.path());
    writePage(d, "contents.html", "<h1>Contents</h1><a href='context_3.html'>Import</a>");
    writePage(d, "using_help.html", "<h1>Using help</h1>");
    writePage(d, "context_3.html", "<h1>Import</h1>");
    writePage(d, "context_11.html", "<h1>Save</h1>");
    zev::help::SetPageBase(dir_.path());
  }

  // The observer goes first: one that returns false would also hold back Quit() and leave the
  // window open. The window is deleted through a deferred delete, which processEvents() can leave
  // pending, so those events are sent explicitly.
  void cleanup() {
    zev::help::SetRequestObserver(nullptr);
    zev::help::Quit();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void requestsShowTheirPage() {
    zev::help::ShowContents();
    QCOMPARE(shownPage(), QStringLiteral("contents.html"));
    zev::help::ShowUsingHelp();
    QCOMPARE(shownPage(), QStringLiteral("using_help.html"));
    QVERIFY(zev::help::ShowContext(11));
    QCOMPARE(shownPage(), QStringLiteral("context_11.html"));
    // One window for every request.
    int windows = 0;
    // Counts hidden windows too, unlike helpWindow(), so a second window left behind unseen would
    // also fail the test.
    for (QWidget *w : QApplication::topLevelWidgets())
      windows += w->objectName() == QLatin1String("zevhelp") ? 1 : 0;
    QCOMPARE(windows, 1);
  }

  void unknownContextShowsIndexWithNote() {
    QVERIFY(!zev::help::ShowContext(99));
    QCOMPARE(shownPage(), QStringLiteral("contents.html"));
    auto *note = helpWindow()->findChild<QLabel *>(QStringLiteral("helpNote"));
    // Asks whether the label would show when its window does, which tests the label's own hidden
    // state.
    QVERIFY(note->isVisibleTo(helpWindow()));
    QVERIFY(note->text().contains(QStringLiteral("99")));
    // A page that exists drops the note again.
    QVERIFY(zev::help::ShowContext(3));
    QVERIFY(!note->isVisibleTo(helpWindow()));
  }

  // The history is contents, 3, 11. Back lands on 3 and enables Forward, Forward returns to 11,
  // and the Contents action then loads the contents as a new page.
  void backAndForwardWalkTheHistory() {
    zev::help::ShowContents();
    zev::help::ShowContext(3);
    zev::help::ShowContext(11);
    QWidget *w = helpWindow();
    auto *back = w->findChild<QAction *>(QStringLiteral("helpBack"));
    auto *forward = w->findChild<QAction *>(QStringLiteral("helpForward"));
    QVERIFY(back->isEnabled());
    QVERIFY(!forward->isEnabled());
    back->trigger();
    QCOMPARE(shownPage(), QStringLiteral("context_3.html"));
    QVERIFY(forward->isEnabled());
    forward->trigger();
    QCOMPARE(shownPage(), QStringLiteral("context_11.html"));
    w->findChild<QAction *>(QStringLiteral("helpContents"))->trigger();
    QCOMPARE(shownPage(), QStringLiteral("contents.html"));
  }

  void observerSeesAndCanHoldBackRequests() {
    QList<QPair<zev::help::Request, int>> seen;
    // The lambda holds references to locals of this test; cleanup() removes it before its own
    // Quit() could call it.
    zev::help::SetRequestObserver([&](zev::help::Request r, int c) {
      seen.append({r, c});
      return false;
    });
    zev::help::ShowContents();
    // The return value tells whether the topic has a page, not whether it was shown: true for 3
    // and false for 42, though the observer refuses both.
    QVERIFY(zev::help::ShowContext(3));  // known topic, nothing shown
    QVERIFY(!zev::help::ShowContext(42));
    zev::help::ShowUsingHelp();
    QVERIFY(!helpWindow());
    const QList<QPair<zev::help::Request, int>> expected = {{zev::help::Request::Contents, 0},
                                                            {zev::help::Request::Context, 3},
                                                            {zev::help::Request::Context, 42},
                                                            {zev::help::Request::UsingHelp, 0}};
    QCOMPARE(seen, expected);
  }

  void helpFromAModalDialogStaysUsable() {
    QDialog dialog;
    QString before, after;
    // The timer fires inside the event loop of dialog.exec(), when the dialog is the active modal
    // widget that shownWindow() picks up. The page names are kept in before and after and compared
    // once exec() has returned.
    QTimer::singleShot(0, &dialog, [&] {
      QVERIFY(zev::help::ShowContext(11));
      QWidget *w = helpWindow();
      QVERIFY(w);
      QVERIFY(QTest::qWaitForWindowExposed(w));
      before = shownPage();
      // A click as the window system brings it: a window the dialog blocks
      // never sees it.
      auto *tools = w->findChild<QToolBar *>();
      QAction *contents = w->findChild<QAction *>(QStringLiteral("helpContents"));
      QWidget *button = tools->widgetForAction(contents);
      // Clicking on the QWindow sends the event through Qt's window-level handling, where modal
      // blocking applies. The button's centre is mapped to window coordinates because the click
      // position is relative to that window.
      QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, button->mapTo(w, button->rect().center()));
      after = shownPage();
      // Accepting hides the dialog, and that Hide event makes the help window drop its transient
      // parent, as checked after exec().
      dialog.accept();
    });
    dialog.exec();
    QCOMPARE(before, QStringLiteral("context_11.html"));
    QCOMPARE(after, QStringLiteral("contents.html"));
    // With the dialog gone the window is on its own again.
    QVERIFY(!helpWindow()->windowHandle()->transientParent());
  }

  void quitClosesTheWindow() {
    zev::help::ShowContents();
    QVERIFY(helpWindow());
    zev::help::Quit();
    QVERIFY(!helpWindow());
  }

  // Key and modifiers travel as plain ints and are cast back in the test, so the enum types need
  // no handling as column types.
  void closeKeysCloseTheWindow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
  }
  void closeKeysCloseTheWindow() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    zev::help::ShowContents();
    QWidget *w = helpWindow();
    QVERIFY(w);
    w->activateWindow();
    // A window shortcut fires only in the active window, so the key must wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(w));
    // The key goes to the page browser, where the focus is while reading.
    QWidget *browser = w->findChild<QTextBrowser *>(QStringLiteral("helpBrowser"));
    browser->setFocus();
    QTest::keyClick(browser, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Retries for a while instead of checking once, as the close may need the event loop to run.
    QTRY_VERIFY(!helpWindow());
    // It opens again on the next request.
    zev::help::ShowContents();
    QVERIFY(helpWindow());
  }

  // Checks the real pages in three passes: the 25 expected pages exist (two fixed ones and 23
  // contexts), every link or image target in the HTML files exists, and each context loads in the
  // window with a title and some text.
  void programPagesCoverEveryContextAndLinkOnlyToPages() {
    zev::help::SetPageBase(QStringLiteral(":/zevpix/help"));
    const QDir base(QStringLiteral(":/zevpix/help"));
    QStringList pages = {QStringLiteral("contents.html"), QStringLiteral("using_help.html")};
    for (int context : kProgramContexts)
      pages << QStringLiteral("context_%1.html").arg(context);
    for (const QString &page : pages)
      QVERIFY2(base.exists(page), qPrintable(page));
    // Every page (also ones not listed) links only to pages and files that
    // exist, and is reachable from the contents.
    static const QRegularExpression href(QStringLiteral("(?:href|src)=\"([^\"#]*)(#[^\"]*)?\""));
    QSet<QString> linked;
    const QStringList all = base.entryList({QStringLiteral("*.html")}, QDir::Files);
    for (const QString &page : all) {
      QFile file(base.filePath(page));
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QString html = QString::fromUtf8(file.readAll());
      QVERIFY2(html.contains(QLatin1String("<title>")), qPrintable(page));
      for (auto it = href.globalMatch(html); it.hasNext();) {
        // Group 1 is the target without its fragment: "context_3.html#top" gives "context_3.html",
        // while "#top" gives an empty string and is skipped as a link within the page.
        const QString target = it.next().captured(1);
        if (target.isEmpty() || target.contains(QLatin1Char(':')))
          continue;  // same page, or an outside address
        QVERIFY2(base.exists(target), qPrintable(page + " -> " + target));
        // Targets from all pages go into one set, so the loop below asks whether at least one page
        // links to each expected page. The contents page is exempt as the starting point.
        linked.insert(target);
      }
    }
    for (const QString &page : pages)
      if (page != QLatin1String("contents.html"))
        QVERIFY2(linked.contains(page), qPrintable(page + " is not linked from any page"));
    // The window really loads them (titles come from the pages themselves).
    for (int context : kProgramContexts) {
      QVERIFY(zev::help::ShowContext(context));
      auto *browser = helpWindow()->findChild<QTextBrowser *>(QStringLiteral("helpBrowser"));
      QVERIFY2(!browser->documentTitle().isEmpty(), qPrintable(QString::number(context)));
      // The window's own "could not be found" text is shorter than this, so it cannot pass for a
      // page.
      QVERIFY(browser->toPlainText().size() > 100);
    }
    zev::help::ShowContext(1);
    auto *browser = helpWindow()->findChild<QTextBrowser *>(QStringLiteral("helpBrowser"));
    QCOMPARE(browser->documentTitle(), QStringLiteral("Databases and the catalog window"));
    // A relative name is resolved against the current page, as when a reader follows a link from
    // context 1 to context 3.
    browser->setSource(QUrl(QStringLiteral("context_3.html")));
    QCOMPARE(browser->documentTitle(), QStringLiteral("Import"));
  }

private:
  // One directory serves the whole run and is removed together with the test object.
  QTemporaryDir dir_;
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TstHelp)
#include "tst_help.moc"
