// FitCaption: a window narrower than its caption is made wide enough for the
// caption (also when its layout fixes its size); a wide window is left alone.
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include "zev/ui/controls/dialog_look.h"

// Checks the result through layouts and size hints as well as the shown width, because a layout
// can override a plain resize.
class TstFitCaption : public QObject {
  Q_OBJECT

private slots:
  void widensNarrowWindows_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("fixedSize");
    QTest::newRow("column") << "column" << false;
    QTest::newRow("column, fixed size") << "column" << true;
    QTest::newRow("grid, fixed size") << "grid" << true;
    QTest::newRow("no layout") << "none" << false;
  }
  void widensNarrowWindows() {
    QFETCH(QString, layout);
    QFETCH(bool, fixedSize);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Select OLE/Clipboard Option"));
    auto *label = new QLabel(QStringLiteral("OK"));
    if (layout == QLatin1String("column")) {
      auto *box = new QVBoxLayout(&dialog);
      box->addWidget(label);
      // This constraint pins the dialog to its layout's size hint, so the extra width has to enter
      // the layout to last.
      if (fixedSize)
        box->setSizeConstraint(QLayout::SetFixedSize);
    } else if (layout == QLatin1String("grid")) {
      auto *grid = new QGridLayout(&dialog);
      grid->addWidget(label, 0, 0);
      grid->setSizeConstraint(QLayout::SetFixedSize);
    } else {
      // Without a layout to adopt the label, the dialog must be made its parent by hand, or nobody
      // would delete it.
      label->setParent(&dialog);
    }
    const int caption = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle());
    zev::ui::FitCaption(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The text's width alone is not enough: 100 more pixels are required beside it in the title
    // bar.
    QVERIFY(dialog.width() >= caption + 100);
  }

  void leavesWideWindowsAlone() {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Hi"));
    auto *box = new QVBoxLayout(&dialog);
    box->addWidget(new QLabel(QStringLiteral("A text far wider than the caption of this window")));
    const QSize before = dialog.sizeHint();
    zev::ui::FitCaption(&dialog);
    QCOMPARE(dialog.sizeHint(), before);
    // Still one item, so nothing was added to the layout of a window that was already wide enough.
    QCOMPARE(box->count(), 1);
  }
};

QTEST_MAIN(TstFitCaption)
#include "tst_fit_caption.moc"
