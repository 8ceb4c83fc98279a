// The import dialog's "Include Subdirectories" over the generated tree of
// walk_tree.h, as the user sees it: the time from the click until the first
// file is in the list, until the listing is complete and in order, and the
// longest gap between two turns of the event loop meanwhile (how long the
// dialog could not react). The reference beside it is the directory walk
// alone over the same tree; "ratio" says how many such walks the listing
// costs.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <zev/support/dir_walk.h>
#include <zev/ui/dialogs/file_dialogs.h>
#include <zev/ui/dialogs/import_dialog.h>

#include "walk_tree.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace walkbench;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double WalkSeconds(const Tree &t) {
  const auto start = Clock::now();
  int listed = 0;
  zev::WalkDirectory(t.root.string(), zev::ui::ImportTypeMask(zev::ui::ImportTypeCount()), [&](const std::string &) {
    ++listed;
    return true;
  });
  benchmark::DoNotOptimize(listed);
  return Seconds(start);
}

void DialogListing(benchmark::State &state) {
  const Tree &t = MadeTree();
  zev::ui::ImportDialog dialog;
  dialog.setDirectory(QString::fromStdString(t.root.string()));
  dialog.setTypeIndex(zev::ui::ImportTypeCount());  // ALL formats
  dialog.show();
  auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("id884"));
  auto *list = dialog.findChild<QListWidget *>(QStringLiteral("id1120"));
  double reference = 0, first = 0, whole = 0, longestGap = 0;
  int listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reference += WalkSeconds(t);
    if (box->isChecked())
      box->click();  // back to the plain listing: the top folder holds no files
    list->clear();
    state.ResumeTiming();
    QEventLoop loop;
    QObject::connect(&dialog, &zev::ui::ImportDialog::walkFinished, &loop, &QEventLoop::quit);
    const auto start = Clock::now();
    auto last = start;
    bool seen = false;
    QTimer turn;  // fires once every turn of the loop
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
      const auto now = Clock::now();
      longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
      last = now;
      if (!seen && list->count() > 0) {
        seen = true;
        first += Seconds(start);
      }
    });
    turn.start(0);
    box->click();
    loop.exec();
    turn.stop();
    const double took = Seconds(start);
    whole += took;
    if (!seen)  // listed and finished in one turn
      first += took;
    listed = list->count();
    if (listed != t.pictures)
      state.SkipWithError("wrong number of files listed");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["listed"] = listed;
  state.counters["first_ms"] = first / n * 1000.0;
  state.counters["longest_gap_ms"] = longestGap * 1000.0;
  state.counters["reference_ms"] = reference / n * 1000.0;
  state.counters["ratio"] = whole / std::max(reference, 1e-9);
}

BENCHMARK(DialogListing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveTree();
  return 0;
}
