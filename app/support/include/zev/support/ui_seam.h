// The seam between the core and the user: every message box, System Error
// page, status text, page counter, page scroll bar, job progress and
// compression-window display of the core goes through UiSeam. The Qt catalog
// implements it; ScriptedUi implements it headlessly for tests and the
// command-line tool, recording what was shown and answering boxes from a
// queue of prepared answers or by a policy.
//
// The public entry points that must keep the program's rules are non-virtual
// (the pause of the compression thread around every box and page, the
// one-page-at-a-time rule, the abort question of the job progress); an
// implementation provides only the protected show/close hooks.
#ifndef ZEV_SUPPORT_UI_SEAM_H
#define ZEV_SUPPORT_UI_SEAM_H

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <zev/host.h>

namespace zev {

// Texts of the compression status window.
enum class CompressionText {
  Status,       // "Loading...", "Storing image...", ..., "aborted...", "idle..."
  Name,         // key of the object being worked on
  Method,       // its method name
  Bytes,        // total stored bytes followed by " bytes"
  Pending,      // number waiting followed by " pending"
  AbortButton,  // "Abort Current Image" / "Push to Resume"
};

class UiSeam {
public:
  UiSeam() = default;
  UiSeam(const UiSeam &) = delete;
  UiSeam &operator=(const UiSeam &) = delete;
  virtual ~UiSeam();

  // ---- Questions and pages ----
  // Shows a message box (style and answer: ZEV_MB_* / ZEV_ID* of zev/host.h)
  // with the compression thread paused for as long as it is open; the thread
  // is released afterwards even if it was paused before. Returns the answer.
  int AppMessageBox(std::string_view text, std::string_view caption, unsigned style);
  // Shows System Error page `page` (the note picture or the error picture)
  // with the nine lines of the page and ResourceStateText, the thread paused.
  // While a page is open a further request shows nothing.
  void ShowSystemNote(int page);
  void ShowSystemError(int page);
  // True while a System Error page is open.
  bool SystemPageOpen() const { return pageOpen_; }

  // ---- Catalog window ----
  virtual void SetStatusText(std::string_view text) = 0;    // the status line ("" clears it)
  virtual void SetPageCounter(std::string_view text) = 0;   // "1 of 3", "2", ...
  virtual void SetImageCounter(std::string_view text) = 0;  // "2 of 7", "(no images)"
  virtual void SetPageScrollRange(int minimum, int maximum, bool redraw) = 0;
  virtual void SetPageScrollPos(int position, bool redraw) = 0;
  virtual int PageScrollPos() const = 0;
  virtual int PageScrollMax() const = 0;
  virtual void SetWaitCursor(bool waiting) = 0;

  // ---- Job progress (modeless: opening a database, batch import) ----
  // Opens the progress window with `title`, gauge maximum `total`, value 0.
  // False when it cannot be made. An open one is closed first.
  bool ProgressBegin(std::string_view title, int total);
  // The two value texts under the gauge.
  void ProgressLines(std::string_view first, std::string_view second);
  // Moves the gauge to `position`, then the abort check: when the user has
  // pressed Cancel, asks "Are you sure?" ("Abort Batch Import!", Yes/No);
  // Yes shows "aborted..." and stays aborted (no second question), No goes
  // on. Returns true when the job is aborted (AbortAnswer() == ZEV_IDYES).
  bool ProgressStep(int position);
  // The Cancel button or Escape of the progress window.
  void ProgressCancel();
  void ProgressEnd();
  bool ProgressActive() const { return progressOpen_; }
  // The answer to the last abort question (0 before any).
  int AbortAnswer() const { return abortAnswer_; }

  // ---- Compression status window ----
  virtual void SetCompressionText(CompressionText which, std::string_view text) = 0;
  virtual void SetCompressionPie(int32_t maximum, int32_t value) = 0;  // current object
  virtual void SetCompressionBar(int32_t maximum, int32_t value) = 0;  // total KiB
  virtual void SetCompressionQueue(const std::vector<std::string> &keys) = 0;
  virtual void ShowCompressionWindow(bool visible) = 0;

protected:
  // The box itself (with the default beep); the thread is already paused.
  virtual int showMessageBox(std::string_view text, std::string_view caption, unsigned style) = 0;
  // Shows one page modally (with the error beep; the note picture when
  // isNote, else the error picture) and returns when it is closed.
  virtual void showSystemPage(int page, bool isNote, const std::array<std::string, 9> &lines,
                              const std::string &resourceLine) = 0;
  // The progress window: open, show position and texts, let the user's
  // Cancel through (poll), close.
  virtual bool showProgress(std::string_view title, int total) = 0;
  virtual void updateProgress(int position, const std::string &first, const std::string &second) = 0;
  virtual void pollProgress() {}
  virtual void closeProgress() = 0;

private:
  void showPage(int page, bool isNote);
  bool pageOpen_ = false;
  bool progressOpen_ = false;
  bool progressRunning_ = true;
  bool progressAborted_ = false;
  int progressTotal_ = 0;
  int progressPosition_ = 0;
  int abortAnswer_ = 0;
  std::string progressFirst_, progressSecond_;
};

// The installed seam (a ScriptedUi with its default policy until one is
// installed). Installing also routes the host's message boxes (zev/host.h,
// used by the libraries and plug-ins) to it; null goes back to the default,
// and so does destroying the installed seam.
UiSeam &Ui();
void InstallUi(UiSeam *ui);
// Ui().AppMessageBox(text, caption, style).
int AppMessageBox(std::string_view text, std::string_view caption, unsigned style);

// For its life, Ui() on this OS thread (and the host's message boxes raised
// on it, while a seam is installed) is `ui` instead of the installed seam. A
// packing worker gives itself a ScriptedUi this way: it never shows a window
// and never pauses the compression thread, and what it recorded is shown
// later on the main thread.
class ScopedThreadUi {
public:
  explicit ScopedThreadUi(UiSeam &ui);
  ~ScopedThreadUi();
  ScopedThreadUi(const ScopedThreadUi &) = delete;
  ScopedThreadUi &operator=(const ScopedThreadUi &) = delete;

private:
  UiSeam *previous_;
};

// The thread pause used around every box and page: the compression queue
// registers its pause function here (true pauses, false releases). Nested
// boxes pause once and release when the outermost closes.
void SetCompressionPauser(std::function<void(bool pause)> pauser);

// The option dialogs let the compression thread run again while they wait
// for the user. The compression queue registers the release here and, if
// it can tell, whether the thread is paused now. Without a registered
// resumer ResumeCompressionForDialog does nothing; without a query
// CompressionPaused answers false.
void SetCompressionResumer(std::function<void()> resumer);
void ResumeCompressionForDialog();
void SetCompressionPausedQuery(std::function<bool()> query);
bool CompressionPaused();

// A headless seam: records everything shown, answers boxes from a queue of
// prepared answers, else by a policy (default: the style's default button).
class ScriptedUi : public UiSeam {
public:
  struct Box {
    std::string text, caption;
    unsigned style = 0;
    int answer = 0;
  };
  struct Page {
    int page = 0;
    bool isNote = false;
    std::array<std::string, 9> lines;
    std::string resourceLine;
  };
  struct Progress {
    std::string title;
    int total = 0, position = 0;
    std::string first, second;
    bool open = false;
  };
  struct Compression {
    std::array<std::string, 6> texts;  // by CompressionText
    int32_t pieMax = 0, pieValue = 0, barMax = 0, barValue = 0;
    std::vector<std::string> queue;
    bool visible = false;
  };
  using Policy = std::function<int(std::string_view text, std::string_view caption, unsigned style)>;

  ScriptedUi();
  ~ScriptedUi() override;

  // Answers for the next boxes, in order.
  void QueueAnswer(int answer);
  void QueueAnswers(std::initializer_list<int> answers);
  size_t PendingAnswers() const { return answers_.size(); }
  // Answers boxes once the queue is empty (null: the style's default button).
  void SetPolicy(Policy policy);
  // Runs while a box or page is open (to test what happens meanwhile).
  void SetWhileOpen(std::function<void()> action);
  // Presses Cancel of the progress window when it reaches `position`.
  void CancelProgressAt(int position);
  // Whether the progress window can be made (true by default).
  void SetProgressAvailable(bool available);

  const std::vector<Box> &Boxes() const { return boxes_; }
  const std::vector<Page> &Pages() const { return pages_; }
  // Every status text in order; the current one is Status().
  const std::vector<std::string> &StatusHistory() const { return statusHistory_; }
  const std::string &Status() const { return status_; }
  const std::string &PageCounter() const { return pageCounter_; }
  const std::string &ImageCounter() const { return imageCounter_; }
  int PageScrollMin() const { return scrollMin_; }
  int PageScrollPos() const override { return scrollPos_; }
  int PageScrollMax() const override { return scrollMax_; }
  bool WaitCursor() const { return wait_; }
  const Progress &ProgressState() const { return progress_; }
  const std::vector<Progress> &ProgressHistory() const { return progressHistory_; }
  const Compression &CompressionState() const { return compression_; }
  // Readable log of everything shown ("box: caption | text -> 6", ...).
  const std::vector<std::string> &Log() const { return log_; }
  // Forgets what was recorded (answers, policy and scripts stay).
  void ClearRecords();

  void SetStatusText(std::string_view text) override;
  void SetPageCounter(std::string_view text) override;
  void SetImageCounter(std::string_view text) override;
  void SetPageScrollRange(int minimum, int maximum, bool redraw) override;
  void SetPageScrollPos(int position, bool redraw) override;
  void SetWaitCursor(bool waiting) override;
  void SetCompressionText(CompressionText which, std::string_view text) override;
  void SetCompressionPie(int32_t maximum, int32_t value) override;
  void SetCompressionBar(int32_t maximum, int32_t value) override;
  void SetCompressionQueue(const std::vector<std::string> &keys) override;
  void ShowCompressionWindow(bool visible) override;

protected:
  int showMessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  void showSystemPage(int page, bool isNote, const std::array<std::string, 9> &lines,
                      const std::string &resourceLine) override;
  bool showProgress(std::string_view title, int total) override;
  void updateProgress(int position, const std::string &first, const std::string &second) override;
  void pollProgress() override;
  void closeProgress() override;

private:
  void runWhileOpen();
  std::deque<int> answers_;
  Policy policy_;
  std::function<void()> whileOpen_;
  bool inWhileOpen_ = false;
  std::vector<int> cancelAt_;
  bool progressAvailable_ = true;
  std::vector<Box> boxes_;
  std::vector<Page> pages_;
  std::vector<std::string> statusHistory_;
  std::string status_, pageCounter_, imageCounter_;
  int scrollMin_ = 0, scrollMax_ = 0, scrollPos_ = 0;
  bool wait_ = false;
  Progress progress_;
  std::vector<Progress> progressHistory_;
  Compression compression_;
  std::vector<std::string> log_;
};

}  // namespace zev

#endif  // ZEV_SUPPORT_UI_SEAM_H
