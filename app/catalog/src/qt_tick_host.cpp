// The Qt tick host of the cooperative threads (see qt_tick_host.h).
#include "zev/catalog/qt_tick_host.h"

#include <QElapsedTimer>

#include <taskthreads/taskthreads.h>

#include <algorithm>

namespace zev {

namespace {
QtTickHost *installedHost = nullptr;
}  // namespace

QtTickHost::QtTickHost(QObject *parent) : QObject(parent), budget_(TASKTHREADS_DEFAULT_TICK_BUDGET_US) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &QtTickHost::onTick);
}

QtTickHost::~QtTickHost() {
  if (installedHost != this)
    return;
  timer_.stop();
  // With threads still listed the library refuses and keeps calling this
  // host's functions; they compare their user pointer with installedHost
  // before touching anything, so they do nothing once it is cleared.
  taskthreads_set_tick_host(nullptr);
  installedHost = nullptr;
}

bool QtTickHost::Install() {
  if (installedHost == this)
    return true;
  if (installedHost != nullptr)
    return false;
  const TaskThreadsTickHost host{this, &QtTickHost::StartTimer, &QtTickHost::StopTimer, &QtTickHost::TickNow};
  if (!taskthreads_set_tick_host(&host))
    return false;
  installedHost = this;
  return true;
}

bool QtTickHost::Uninstall() {
  if (installedHost != this)
    return false;
  if (!taskthreads_set_tick_host(nullptr))
    return false;
  timer_.stop();
  installedHost = nullptr;
  return true;
}

bool QtTickHost::Installed() const { return installedHost == this; }

QtTickHost *QtTickHost::Current() { return installedHost; }

int QtTickHost::StartTimer(void *user, uint16_t carrier, uint16_t periodMs) {
  auto *self = static_cast<QtTickHost *>(user);
  if (self != installedHost)
    return 0;
  self->carrier_ = carrier;
  self->timer_.start(std::max<int>(periodMs, 1));
  return 1;
}

void QtTickHost::StopTimer(void *user, uint16_t carrier) {
  auto *self = static_cast<QtTickHost *>(user);
  if (self != installedHost || carrier != self->carrier_)
    return;
  self->timer_.stop();
  self->carrier_ = 0;
}

void QtTickHost::TickNow(void *user, uint16_t) {
  auto *self = static_cast<QtTickHost *>(user);
  if (self != installedHost || self->immediatePending_)
    return;
  self->immediatePending_ = true;
  // After the events already waiting, so the loop stays responsive.
  QTimer::singleShot(0, self, [self] {
    self->immediatePending_ = false;
    if (self->timer_.isActive())
      self->onTick();
  });
}

void QtTickHost::onTick() {
  QElapsedTimer clock;
  clock.start();
  taskthreads_on_tick(budget_);
  ++ticks_;
  longest_ = std::max<int64_t>(longest_, clock.nsecsElapsed() / 1000);
}

}  // namespace zev
