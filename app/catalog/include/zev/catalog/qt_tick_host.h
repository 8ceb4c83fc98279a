// QtTickHost: drives the cooperative threads of taskthreads from the Qt event
// loop. It is the library's tick host: while a thread is listed a periodic
// QTimer of the library's time slice runs, and each expiry runs the budgeted
// tick handler. While runnable work remains the next tick is due at once (a
// zero-time single shot), so a long job runs near full speed and the event
// loop still handles its events between ticks; a thread waiting for work
// (the compression job with an empty queue) only gets the periodic tick, so
// an idle program does not keep the processor busy. The program may make one at
// start; the compression status window installs one of its own when none
// is installed.
#ifndef ZEV_CATALOG_QT_TICK_HOST_H
#define ZEV_CATALOG_QT_TICK_HOST_H

#include <QObject>
#include <QTimer>
#include <cstdint>

namespace zev {

class QtTickHost : public QObject {
  Q_OBJECT

public:
  explicit QtTickHost(QObject *parent = nullptr);
  // Puts the library's built-in loop host back when this one is installed.
  ~QtTickHost() override;
  QtTickHost(const QtTickHost &) = delete;
  QtTickHost &operator=(const QtTickHost &) = delete;

  // Makes this the library's tick host. False while threads are listed
  // (the library keeps its host then) or when another QtTickHost is
  // installed.
  bool Install();
  // Puts the built-in loop host back (only while no thread is listed).
  // False when this host is not installed or threads are listed.
  bool Uninstall();
  bool Installed() const;
  // The installed QtTickHost, null when none is.
  static QtTickHost *Current();

  // Microseconds each tick may run passes for (the library's default
  // budget unless set; 0 runs one pass per tick).
  void SetBudget(uint32_t microseconds) { budget_ = microseconds; }
  uint32_t Budget() const { return budget_; }

  // Inspection: the periodic timer runs (a thread is listed), its period,
  // ticks handled so far and the longest one in microseconds.
  bool TimerActive() const { return timer_.isActive(); }
  int Period() const { return timer_.interval(); }
  uint64_t Ticks() const { return ticks_; }
  int64_t LongestTickMicros() const { return longest_; }

private:
  static int StartTimer(void *user, uint16_t carrier, uint16_t periodMs);
  static void StopTimer(void *user, uint16_t carrier);
  static void TickNow(void *user, uint16_t carrier);
  void onTick();

  QTimer timer_;
  uint32_t budget_;
  uint16_t carrier_ = 0;
  bool immediatePending_ = false;
  uint64_t ticks_ = 0;
  int64_t longest_ = 0;
};

}  // namespace zev

#endif  // ZEV_CATALOG_QT_TICK_HOST_H
