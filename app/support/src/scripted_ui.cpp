// ScriptedUi: the headless UI seam used by tests and the command-line tool.
#include <zev/support/ui_seam.h>

#include <algorithm>
#include <utility>

namespace zev {

// Stands in for a user at the UI: it answers message boxes from a script and records what would
// have been shown. A box takes its answer from the queue first, then from the policy, then from
// the default for its style. Boxes, pages, status text and closed progress runs each get a typed
// history, while one shared text log keeps their relative order. Progress calls are expected in
// the order show, update and poll, close, and they all work on a single current record.
ScriptedUi::ScriptedUi() = default;
ScriptedUi::~ScriptedUi() = default;

void ScriptedUi::QueueAnswer(int answer) { answers_.push_back(answer); }

void ScriptedUi::QueueAnswers(std::initializer_list<int> answers) {
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void ScriptedUi::SetPolicy(Policy policy) { policy_ = std::move(policy); }
void ScriptedUi::SetWhileOpen(std::function<void()> action) { whileOpen_ = std::move(action); }
void ScriptedUi::CancelProgressAt(int position) { cancelAt_.push_back(position); }
void ScriptedUi::SetProgressAvailable(bool available) { progressAvailable_ = available; }

// Drops the recordings only. Queued answers, policy, action, cancel positions and current values
// such as the status text stay in force.
void ScriptedUi::ClearRecords() {
  boxes_.clear();
  pages_.clear();
  statusHistory_.clear();
  progressHistory_.clear();
  log_.clear();
}

void ScriptedUi::runWhileOpen() {
  // The flag stops recursion: when the action itself opens a box or page, that inner call returns
  // here instead of starting the action again.
  if (!whileOpen_ || inWhileOpen_)
    return;
  inWhileOpen_ = true;
  whileOpen_();
  inWhileOpen_ = false;
}

int ScriptedUi::showMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  int answer;
  // Queued answers win over a policy and are used up one per box, so with two queued the third box
  // is the first to reach the policy or the default.
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  } else if (policy_) {
    answer = policy_(text, caption, style);
  } else {
    answer = zev_default_answer(style);
  }
  // Recorded before the action runs, so the action can already find this box, and anything it
  // opens is logged after it.
  boxes_.push_back(Box{std::string(text), std::string(caption), style, answer});
  log_.push_back("box: " + std::string(caption) + " | " + std::string(text) + " -> " +
                 std::to_string(answer));
  runWhileOpen();
  return answer;
}

void ScriptedUi::showSystemPage(int page, bool isNote, const std::array<std::string, 9> &lines,
                                const std::string &resourceLine) {
  pages_.push_back(Page{page, isNote, lines, resourceLine});
  log_.push_back(std::string(isNote ? "note " : "error ") + std::to_string(page) + ": " + lines[0]);
  runWhileOpen();
}

void ScriptedUi::SetStatusText(std::string_view text) {
  status_ = text;
  statusHistory_.push_back(status_);
  log_.push_back("status: " + status_);
}

void ScriptedUi::SetPageCounter(std::string_view text) {
  pageCounter_ = text;
  log_.push_back("page counter: " + pageCounter_);
}

void ScriptedUi::SetImageCounter(std::string_view text) {
  imageCounter_ = text;
  log_.push_back("image counter: " + imageCounter_);
}

void ScriptedUi::SetPageScrollRange(int minimum, int maximum, bool) {
  scrollMin_ = minimum;
  scrollMax_ = maximum;
  // The ends may arrive reversed, but std::clamp needs low before high. A range of 10..0 with the
  // position at 12 moves it to 10.
  scrollPos_ = std::clamp(scrollPos_, std::min(minimum, maximum), std::max(minimum, maximum));
  log_.push_back("scroll range: " + std::to_string(minimum) + ".." + std::to_string(maximum));
}

void ScriptedUi::SetPageScrollPos(int position, bool) {
  // The log shows the clamped value, not the requested one: asking for 9 in 0..5 logs 5.
  scrollPos_ = std::clamp(position, std::min(scrollMin_, scrollMax_), std::max(scrollMin_, scrollMax_));
  log_.push_back("scroll pos: " + std::to_string(scrollPos_));
}

void ScriptedUi::SetWaitCursor(bool waiting) { wait_ = waiting; }

bool ScriptedUi::showProgress(std::string_view title, int total) {
  if (!progressAvailable_) {
    log_.push_back("progress unavailable: " + std::string(title));
    return false;
  }
  // Replaces the whole record, so position and texts of an earlier run don't carry over.
  progress_ = Progress{std::string(title), total, 0, {}, {}, true};
  log_.push_back("progress: " + progress_.title + " / " + std::to_string(total));
  return true;
}

void ScriptedUi::updateProgress(int position, const std::string &first, const std::string &second) {
  progress_.position = position;
  progress_.first = first;
  progress_.second = second;
}

void ScriptedUi::pollProgress() {
  // Needs an exact match: a cancel set for 5 does not fire if updates jump from 4 to 6. One entry
  // is used up per hit.
  auto hit = std::find(cancelAt_.begin(), cancelAt_.end(), progress_.position);
  if (hit != cancelAt_.end()) {
    cancelAt_.erase(hit);
    ProgressCancel();
  }
}

void ScriptedUi::closeProgress() {
  // Cleared before the copy so that the history entry is stored as closed.
  progress_.open = false;
  progressHistory_.push_back(progress_);
  log_.push_back("progress closed: " + progress_.title);
}

void ScriptedUi::SetCompressionText(CompressionText which, std::string_view text) {
  compression_.texts[static_cast<size_t>(which)] = text;
}

void ScriptedUi::SetCompressionPie(int32_t maximum, int32_t value) {
  compression_.pieMax = maximum;
  compression_.pieValue = value;
}

void ScriptedUi::SetCompressionBar(int32_t maximum, int32_t value) {
  compression_.barMax = maximum;
  compression_.barValue = value;
}

void ScriptedUi::SetCompressionQueue(const std::vector<std::string> &keys) { compression_.queue = keys; }

void ScriptedUi::ShowCompressionWindow(bool visible) { compression_.visible = visible; }

}  // namespace zev
