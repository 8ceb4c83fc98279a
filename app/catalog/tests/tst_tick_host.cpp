// The Qt tick host: cooperative threads run to their end from the event
// loop, in budgeted ticks with the loop's events handled between them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <taskthreads/taskthreads.h>

#include "zev/catalog/qt_tick_host.h"

namespace {

// A thread that runs `steps` steps of about `stepMicros` each, noting for
// every step how many loop events had been seen by then.
struct Worker {
  int steps = 0;
  int stepMicros = 0;
  int done = 0;
  const int *events = nullptr;
  std::vector<int> eventsAtStep;
  bool finished = false;

  static void Entry(ThreadRecord *, uint16_t, uint16_t, uintptr_t param) {
    auto *w = reinterpret_cast<Worker *>(param);
    for (w->done = 0; w->done < w->steps;) {
      QElapsedTimer busy;
      busy.start();
      while (busy.nsecsElapsed() < int64_t{w->stepMicros} * 1000) {
      }
      ++w->done;
      w->eventsAtStep.push_back(*w->events);
      if (YIELDTHREAD() == TASKTHREADS_YIELD_END)
        break;
    }
    w->finished = true;
    EXITTHREAD();
  }
};

}  // namespace

class TickHostTest : public QObject {
  Q_OBJECT

private slots:
  void runsThreadToItsEndBetweenEvents();
  void onePassPerTickWithoutBudget();
  void installRules();
};

void TickHostTest::runsThreadToItsEndBetweenEvents() {
  zev::QtTickHost host;
  QVERIFY(host.Install());
  int events = 0;
  QTimer ping;
  QObject::connect(&ping, &QTimer::timeout, [&events] { ++events; });
  ping.start(0);

  // About 120 ms of work in steps of 0.3 ms: far more than one 10 ms budget,
  // so it spans many ticks, which must follow each other at once.
  Worker w;
  w.steps = 400;
  w.stepMicros = 300;
  w.events = &events;
  ThreadRecord *thread = STARTTHREAD(&Worker::Entry, 16384, 0, 0, reinterpret_cast<uintptr_t>(&w));
  QVERIFY(thread != nullptr);
  QVERIFY(host.TimerActive());
  QCOMPARE(host.Period(), 50);

  QTRY_VERIFY_WITH_TIMEOUT(w.finished, 20000);
  QCOMPARE(w.done, 400);
  // The thread left the list, so the periodic timer stopped.
  QTRY_VERIFY(!host.TimerActive());
  QCOMPARE(GETNUMTHREADS(), uint16_t{0});

  // Several ticks, each running many passes: fewer ticks than steps, more
  // than one.
  QVERIFY2(host.Ticks() > 1 && host.Ticks() < 400, qPrintable(QString::number(host.Ticks())));
  // Events ran between the ticks: the count grew while the thread worked.
  int distinct = 0;
  for (size_t i = 1; i < w.eventsAtStep.size(); ++i)
    distinct += w.eventsAtStep[i] != w.eventsAtStep[i - 1];
  QVERIFY2(distinct >= 3, qPrintable(QString::number(distinct)));
  DISPOSETHREAD(&thread);
  QVERIFY(host.Uninstall());
}

void TickHostTest::onePassPerTickWithoutBudget() {
  zev::QtTickHost host;
  host.SetBudget(0);
  QVERIFY(host.Install());
  SETTASKTHREADSTIMESLICE(50);
  int events = 0;
  Worker w;
  w.steps = 3;
  w.events = &events;
  ThreadRecord *thread = STARTTHREAD(&Worker::Entry, 16384, 0, 0, reinterpret_cast<uintptr_t>(&w));
  QVERIFY(thread != nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(w.finished, 5000);
  // One step per tick: three yields and the end take four ticks at least.
  QVERIFY(host.Ticks() >= 4);
  DISPOSETHREAD(&thread);
}

void TickHostTest::installRules() {
  zev::QtTickHost first, second;
  QVERIFY(first.Install());
  QVERIFY(!second.Install());  // one host at a time
  int events = 0;
  Worker w;
  w.steps = 1000000;
  w.events = &events;
  ThreadRecord *thread = STARTTHREAD(&Worker::Entry, 16384, 0, 0, reinterpret_cast<uintptr_t>(&w));
  QVERIFY(thread != nullptr);
  QVERIFY(!first.Uninstall());  // the library keeps its host while a thread is listed
  QVERIFY(first.Installed());
  QTRY_VERIFY(w.done > 10);
  ENDTHREAD(&thread);
  QVERIFY(!first.TimerActive());
  QVERIFY(first.Uninstall());
  QVERIFY(second.Install());
  QVERIFY(second.Uninstall());
}

QTEST_GUILESS_MAIN(TickHostTest)
#include "tst_tick_host.moc"
