// The non-virtual rules of the UI seam, the installed seam and the pauser.
#include <zev/support/ui_seam.h>

#include <zev/support/diagnostics.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace zev {

namespace {

// The seam of this OS thread when it has one of its own (a packing worker's,
// which records what it would show); null: the installed one.
thread_local UiSeam *threadSeam = nullptr;

std::mutex pauserMutex;
std::function<void(bool)> pauser;  // guarded by pauserMutex
int pauseDepth = 0;                // guarded by pauserMutex

// Pauses the compression thread for the life of a box or page. Nested boxes
// pause once; the release comes when the outermost one closes.
class ThreadPause {
public:
  ThreadPause() : active_(threadSeam == nullptr) {
    // A worker's own seam shows nothing: the compression thread goes on.
    if (!active_)
      return;
    std::function<void(bool)> fn;
    {
      std::lock_guard lock(pauserMutex);
      if (pauseDepth++ == 0)
        fn = pauser;
    }
    if (fn)
      fn(true);
  }
  ~ThreadPause() {
    if (!active_)
      return;
    std::function<void(bool)> fn;
    {
      std::lock_guard lock(pauserMutex);
      if (--pauseDepth == 0)
        fn = pauser;
    }
    if (fn)
      fn(false);
  }
  ThreadPause(const ThreadPause &) = delete;
  ThreadPause &operator=(const ThreadPause &) = delete;

private:
  bool active_;
};

std::atomic<UiSeam *> installed{nullptr};

ScriptedUi &defaultUi() {
  static ScriptedUi ui;
  return ui;
}

int hostBox(void *, const char *text, const char *caption, unsigned style) {
  return Ui().AppMessageBox(text ? text : "", caption ? caption : "", style);
}

}  // namespace

UiSeam::~UiSeam() {
  // A seam that goes away while installed hands back to the default one.
  UiSeam *self = this;
  if (installed.compare_exchange_strong(self, nullptr))
    zev_set_message_box_hook(nullptr, nullptr);
}

int UiSeam::AppMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  ThreadPause pause;
  return showMessageBox(text, caption, style);
}

void UiSeam::ShowSystemNote(int page) { showPage(page, true); }
void UiSeam::ShowSystemError(int page) { showPage(page, false); }

void UiSeam::showPage(int page, bool isNote) {
  ThreadPause pause;
  if (pageOpen_)
    return;  // one page at a time: a request while one is open is dropped
  pageOpen_ = true;
  const std::array<std::string, 9> lines = SystemPageLines(page);
  const std::string resourceLine = ResourceStateText();
  showSystemPage(page, isNote, lines, resourceLine);
  pageOpen_ = false;
}

bool UiSeam::ProgressBegin(std::string_view title, int total) {
  if (progressOpen_)
    ProgressEnd();
  progressRunning_ = true;
  progressAborted_ = false;
  progressTotal_ = total < 0 ? 0 : total;
  progressPosition_ = 0;
  progressFirst_.clear();
  progressSecond_.clear();
  if (!showProgress(title, progressTotal_))
    return false;
  progressOpen_ = true;
  return true;
}

void UiSeam::ProgressLines(std::string_view first, std::string_view second) {
  if (!progressOpen_)
    return;
  progressFirst_ = first;
  progressSecond_ = second;
  updateProgress(progressPosition_, progressFirst_, progressSecond_);
}

bool UiSeam::ProgressStep(int position) {
  if (!progressOpen_)
    return false;
  progressPosition_ = position;
  updateProgress(progressPosition_, progressFirst_, progressSecond_);
  pollProgress();
  if (progressRunning_ || progressAborted_)
    return progressAborted_;
  abortAnswer_ = AppMessageBox("Are you sure?", "Abort Batch Import!",
                               ZEV_MB_YESNO | ZEV_MB_ICONQUESTION);
  if (abortAnswer_ == ZEV_IDYES) {
    progressAborted_ = true;
    progressFirst_ = "aborted...";
    progressSecond_.clear();
    updateProgress(progressPosition_, progressFirst_, progressSecond_);
  } else {
    progressRunning_ = true;
  }
  return progressAborted_;
}

void UiSeam::ProgressCancel() {
  if (progressOpen_)
    progressRunning_ = false;
}

void UiSeam::ProgressEnd() {
  if (!progressOpen_)
    return;
  progressOpen_ = false;
  closeProgress();
}

UiSeam &Ui() {
  if (threadSeam != nullptr)
    return *threadSeam;
  UiSeam *ui = installed.load();
  return ui ? *ui : defaultUi();
}

void InstallUi(UiSeam *ui) {
  installed.store(ui);
  zev_set_message_box_hook(ui ? hostBox : nullptr, nullptr);
}

int AppMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  return Ui().AppMessageBox(text, caption, style);
}

ScopedThreadUi::ScopedThreadUi(UiSeam &ui) : previous_(threadSeam) { threadSeam = &ui; }

ScopedThreadUi::~ScopedThreadUi() { threadSeam = previous_; }

void SetCompressionPauser(std::function<void(bool pause)> fn) {
  std::lock_guard lock(pauserMutex);
  pauser = std::move(fn);
}

namespace {
std::mutex resumerMutex;
std::function<void()> resumer;      // guarded by resumerMutex
std::function<bool()> pausedQuery;  // guarded by resumerMutex
}  // namespace

void SetCompressionResumer(std::function<void()> fn) {
  std::lock_guard lock(resumerMutex);
  resumer = std::move(fn);
}

void ResumeCompressionForDialog() {
  std::function<void()> fn;
  {
    std::lock_guard lock(resumerMutex);
    fn = resumer;
  }
  if (fn)
    fn();
}

void SetCompressionPausedQuery(std::function<bool()> query) {
  std::lock_guard lock(resumerMutex);
  pausedQuery = std::move(query);
}

bool CompressionPaused() {
  std::function<bool()> fn;
  {
    std::lock_guard lock(resumerMutex);
    fn = pausedQuery;
  }
  return fn ? fn() : false;
}

}  // namespace zev
