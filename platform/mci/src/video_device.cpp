/*
 * Carries out text commands on one video clip, playing it on a worker thread and showing single
 * frames on the caller's. Run dispatches each command under control_, which keeps commands from
 * overlapping; mutex_ guards the state shared with the worker, such as mode_, position_, window_
 * and last_. While the worker runs, the decoder's position belongs to it, so a command that
 * decodes first calls halt, or sees that nothing is playing. Pictures go from the decoder through
 * present to a surface, and the last one is kept for repainting.
 */
#include "video_device.h"

#include <charconv>
#include <chrono>

#include "clip_sound.h"
#include "video_surfaces.h"
#include "zev/mci/mci.h"

namespace zev::mci {

namespace {

using Clock = std::chrono::steady_clock;

// The whole word must be a number: "12a", "+5" and an empty word fail. As "12a" still leaves 12 in
// out, callers must look at the result before using it.
bool ParseInt(std::string_view word, int64_t &out) {
  const auto r = std::from_chars(word.data(), word.data() + word.size(), out);
  return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

// Matches the complete word list in order. The size check comes first because the loop indexes w
// without a bound of its own.
bool Is(const std::vector<std::string> &w, std::initializer_list<std::string_view> expected) {
  if (w.size() != expected.size())
    return false;
  size_t i = 0;
  for (std::string_view e : expected)
    if (!SameWord(w[i++], e))
      return false;
  return true;
}

std::string RectText(const VideoRect &r) {
  return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
         std::to_string(r.height);
}

}  // namespace

// An empty path gives a device without a clip, which can answer only capability commands. If the
// clip fails to open, out is left as it was.
uint32_t VideoDevice::Open(const std::string &path, std::shared_ptr<VideoDevice> &out) {
  std::shared_ptr<VideoDevice> d(new VideoDevice());
  if (!path.empty()) {
    if (const uint32_t error = d->decoder_.Open(path); error != kOk)
      return error;
    d->hasClip_ = true;
    d->path_ = path;
    d->sound_ = std::make_unique<ClipSound>(path);
    d->destination_ = {0, 0, d->decoder_.Width(), d->decoder_.Height()};
  }
  out = std::move(d);
  return kOk;
}

// The worker uses this object, and destroying a joinable std::thread ends the program, so it is
// joined first.
VideoDevice::~VideoDevice() { Stop(); }

void VideoDevice::Stop() {
  std::lock_guard control(control_);
  halt(Mode::Stopped);
}

// Ends playback and leaves the device in the given mode; harmless when nothing plays. The caller
// holds control_ but not mutex_, which the worker needs in order to finish. The order matters: the
// worker is woken from its wait for the next frame and joined, then the sound is stopped, since a
// worker still running could start it again. The mode is set last, so the worker cannot overwrite
// it. position_ stays, so playing can go on from there.
void VideoDevice::halt(Mode mode) {
  stop_ = true;
  changed_.notify_all();
  if (worker_.joinable())
    worker_.join();
  if (sound_)
    sound_->Stop();
  std::lock_guard lock(mutex_);
  mode_ = mode;
  changed_.notify_all();
}

VideoRect VideoDevice::destination() {
  std::lock_guard lock(mutex_);
  return destination_;
}

// Scales the decoder's current frame to the destination and hands it to the surface. Must be
// called without mutex_, which destination() takes. With no surface nothing is scaled and last_
// keeps the earlier picture.
void VideoDevice::present(uint32_t surface) {
  if (surface == 0)
    return;
  const VideoRect at = destination();
  auto frame = std::make_shared<VideoFrame>();
  if (!decoder_.Scale(at.width, at.height, *frame))
    return;
  {
    std::lock_guard lock(mutex_);
    last_ = frame;
  }
  surfaces::Present(surface, std::move(frame), at);
}

// Needs the worker halted, as it moves the decoder. The position is read back from the decoder
// instead of taken from n, because a clip that ends before its stated length stops at the last
// frame that decodes.
uint32_t VideoDevice::showFrame(int64_t n) {
  if (!decoder_.SeekTo(n))
    return kInvalidFile;
  uint32_t surface = 0;
  {
    std::lock_guard lock(mutex_);
    position_ = std::max<int64_t>(decoder_.Current(), 0);
    surface = window_;
  }
  present(surface);
  return kOk;
}

uint32_t VideoDevice::Run(const Command &c, std::string &reply) {
  // Held to the end of the command except for play and resume, which release it because play locks
  // control_ itself.
  std::unique_lock control(control_);
  const std::string &v = c.verb;
  if (v == "capability") {
    const auto &w = c.words;
    if (w.size() == 2 && SameWord(w[0], "can")) {
      if (SameWord(w[1], "play") || SameWord(w[1], "stretch") || SameWord(w[1], "test"))
        reply = "true";
      else if (SameWord(w[1], "record") || SameWord(w[1], "save") || SameWord(w[1], "eject") ||
               SameWord(w[1], "reverse") || SameWord(w[1], "freeze"))
        reply = "false";
      else
        return kUnrecognizedKeyword;
      return kOk;
    }
    if (Is(w, {"device", "type"})) {
      reply = "digitalvideo";
      return kOk;
    }
    if (Is(w, {"has", "video"}) || Is(w, {"has", "audio"}) || Is(w, {"uses", "palettes"}) ||
        Is(w, {"compound", "device"})) {
      reply = SameWord(w[1], "palettes") ? "false" : "true";
      return kOk;
    }
    if (Is(w, {"windows"})) {
      reply = "1";
      return kOk;
    }
    return w.empty() ? kMissingParameter : kUnrecognizedKeyword;
  }
  // The capability answers above need no clip; everything below does.
  if (!hasClip_)
    return kUnsupportedFunction;
  if (v == "play") {
    control.unlock();
    return play(c);
  }
  if (v == "stop" || v == "pause") {
    if (!c.words.empty())
      return kUnrecognizedKeyword;
    halt(v == "pause" ? Mode::Paused : Mode::Stopped);
    return kOk;
  }
  // play without "from" starts at position_, so resuming is the same command under another verb,
  // with its words passed on.
  if (v == "resume") {
    control.unlock();
    Command again = c;
    again.verb = "play";
    return play(again);
  }
  if (v == "seek")
    return seek(c);
  if (v == "step")
    return step(c);
  if (v == "status")
    return status(c, reply);
  if (v == "where")
    return where(c, reply);
  if (v == "put")
    return put(c);
  if (v == "window")
    return window(c);
  if (v == "update")
    return update(c);
  if (v == "cue")
    return cue(c);
  if (v == "realize") {
    // Frames are true colour: there is no palette to bring in.
    if (Is(c.words, {"normal"}) || Is(c.words, {"background"}) || c.words.empty())
      return kOk;
    return kUnrecognizedKeyword;
  }
  if (v == "configure")
    return kOk;
  if (v == "set") {
    if (Is(c.words, {"time", "format", "frames"}) || Is(c.words, {"audio", "all", "on"}))
      return kOk;
    return kUnsupportedFunction;
  }
  return kUnrecognizedCommand;
}

uint32_t VideoDevice::play(const Command &c) {
  // -1 means not given. The words are read before anything is halted, so a malformed command
  // leaves the current playback running.
  int64_t from = -1, to = -1;
  for (size_t i = 0; i < c.words.size(); ++i) {
    const std::string &w = c.words[i];
    if (SameWord(w, "window"))
      continue;  // the clip plays in the window it was given
    int64_t *target = SameWord(w, "from") ? &from : SameWord(w, "to") ? &to : nullptr;
    if (target == nullptr)
      return kUnrecognizedKeyword;
    if (i + 1 >= c.words.size())
      return kMissingParameter;
    if (!ParseInt(c.words[++i], *target) || *target < 0)
      return kBadInteger;
  }
  std::unique_lock control(control_);
  halt(Mode::Stopped);
  // "to" may be one past the last frame: in a clip of 100 frames, last is 99 and "to 100" is
  // accepted, with playback ending when no more frames decode. "from 100" is out of range.
  const int64_t last = decoder_.Length() - 1;
  if (from > last || to > last + 1 || (to >= 0 && from >= 0 && to < from))
    return kOutOfRange;
  {
    std::lock_guard lock(mutex_);
    if (from < 0) {
      // Playing from the last frame starts again from the first.
      from = position_ >= last ? 0 : position_;
    }
    if (to < 0)
      to = last;
    // Set before the thread starts, so that the wait below cannot see the old mode and return at
    // once, nor the worker see the stop_ that halt left set.
    position_ = from;
    mode_ = Mode::Playing;
    stop_ = false;
  }
  worker_ = std::thread([this, from, to] { playLoop(from, to); });
  // Released before the wait, so another thread can stop or pause a play that is being waited for.
  // The wait ends when the worker finishes or halt sets another mode.
  control.unlock();
  if (c.wait) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return mode_ != Mode::Playing; });
  }
  return kOk;
}

// Runs on the worker thread: shows frame from, then decodes and shows frames until to, the end of
// the clip or a stop. The clock starts after the seek, so the time spent seeking does not make the
// first frames late.
void VideoDevice::playLoop(int64_t from, int64_t to) {
  bool ok = decoder_.SeekTo(from);
  const auto start = Clock::now();
  const double fps = decoder_.FramesPerSecond();
  const auto frameTime = std::chrono::duration<double>(1.0 / fps);
  auto surfaceNow = [this] {
    std::lock_guard lock(mutex_);
    return window_;
  };
  if (ok)
    present(surfaceNow());
  // The sound starts with the first picture (it is stopped only after this
  // thread has ended, so the two never cross).
  if (ok && sound_ && !stop_)
    sound_->Start(static_cast<double>(from) / fps);
  while (ok && !stop_ && decoder_.Current() < to) {
    if (!decoder_.Next())
      break;
    const int64_t n = decoder_.Current();
    // Due times count from the start, not from the frame before, so small delays do not add up. At
    // 25 frames a second from frame 50, frame 60 is due after 400 ms and is skipped once 440 ms
    // have passed.
    const auto due = start + std::chrono::duration_cast<Clock::duration>(frameTime * static_cast<double>(n - from));
    {
      std::unique_lock lock(mutex_);
      // Updated for skipped frames too, so status follows the clip and not the drawing.
      position_ = n;
      // A frame that is already a frame late is skipped, not drawn; the
      // last one always shows, so the play ends on its picture.
      if (n < to && Clock::now() > due + std::chrono::duration_cast<Clock::duration>(frameTime))
        continue;
      // Gives up mutex_ while it sleeps, so status and put can go on, and returns early when halt
      // sets stop_.
      changed_.wait_until(lock, due, [this] { return stop_.load(); });
    }
    if (stop_)
      break;
    present(surfaceNow());
  }
  // After a stop the mode is left to halt, which knows whether it is a pause. At a natural end it
  // is set here, which releases a play that waits.
  std::lock_guard lock(mutex_);
  if (!stop_)
    mode_ = Mode::Stopped;
  changed_.notify_all();
}

uint32_t VideoDevice::seek(const Command &c) {
  if (c.words.size() != 2 || !SameWord(c.words[0], "to"))
    return c.words.size() < 2 ? kMissingParameter : kUnrecognizedKeyword;
  int64_t n = 0;
  if (SameWord(c.words[1], "start"))
    n = 0;
  else if (SameWord(c.words[1], "end"))
    n = decoder_.Length() - 1;
  else if (!ParseInt(c.words[1], n) || n < 0)
    return kBadInteger;
  if (n >= decoder_.Length())
    return kOutOfRange;
  // Only a valid target gets this far, so a bad seek does not interrupt playback.
  halt(Mode::Stopped);
  return showFrame(n);
}

uint32_t VideoDevice::step(const Command &c) {
  // "by" takes negative counts as well, so "by -1" equals "reverse".
  int64_t by = 1;
  if (Is(c.words, {"reverse"}))
    by = -1;
  else if (c.words.size() == 2 && SameWord(c.words[0], "by")) {
    if (!ParseInt(c.words[1], by))
      return kBadInteger;
  } else if (!c.words.empty()) {
    return kUnrecognizedKeyword;
  }
  // The position is read after the halt, because the worker moves it until it is joined. The
  // target is held within the clip: from frame 98 of 100, "by 5" lands on 99.
  halt(Mode::Paused);
  int64_t at = 0;
  {
    std::lock_guard lock(mutex_);
    at = position_;
  }
  return showFrame(std::clamp<int64_t>(at + by, 0, decoder_.Length() - 1));
}

uint32_t VideoDevice::status(const Command &c, std::string &reply) {
  // The decoder values read below are fixed once the clip is open, so they can be read while the
  // worker decodes; mode_, position_ and window_ need the lock.
  std::lock_guard lock(mutex_);
  const auto &w = c.words;
  if (Is(w, {"mode"})) {
    reply = mode_ == Mode::Playing ? "playing" : mode_ == Mode::Paused ? "paused" : "stopped";
  } else if (Is(w, {"length"})) {
    reply = std::to_string(decoder_.Length());
  } else if (Is(w, {"position"})) {
    reply = std::to_string(position_);
  } else if (Is(w, {"start", "position"})) {
    reply = "0";
  } else if (Is(w, {"ready"}) || Is(w, {"media", "present"})) {
    reply = "true";
  } else if (Is(w, {"palette", "handle"})) {
    reply = "0";  // true colour: no palette
  } else if (Is(w, {"time", "format"})) {
    reply = "frames";
  } else if (Is(w, {"window", "handle"})) {
    reply = std::to_string(window_);
  } else if (Is(w, {"frame", "rate"})) {
    // Thousandths of a frame per second, rounded: 29.97 gives 29970.
    reply = std::to_string(static_cast<int64_t>(decoder_.FramesPerSecond() * 1000 + 0.5));
  } else if (Is(w, {"speed"})) {
    reply = "1000";
  } else {
    return w.empty() ? kMissingParameter : kUnrecognizedKeyword;
  }
  return kOk;
}

uint32_t VideoDevice::where(const Command &c, std::string &reply) {
  const auto &w = c.words;
  if (Is(w, {"source"}) || Is(w, {"source", "max"})) {
    reply = RectText({0, 0, decoder_.Width(), decoder_.Height()});
    return kOk;
  }
  if (Is(w, {"destination", "max"})) {
    uint32_t surface = 0;
    {
      std::lock_guard lock(mutex_);
      surface = window_;
    }
    // Without a window the clip's own size is the answer. With one, AreaOf replaces it, and only
    // the width and height are reported.
    VideoRect area{0, 0, decoder_.Width(), decoder_.Height()};
    if (surface != 0 && !surfaces::AreaOf(surface, area))
      return kInvalidDeviceId;
    reply = RectText({0, 0, area.width, area.height});
    return kOk;
  }
  if (Is(w, {"destination"})) {
    reply = RectText(destination());
    return kOk;
  }
  return w.empty() ? kMissingParameter : kUnrecognizedKeyword;
}

uint32_t VideoDevice::put(const Command &c) {
  const auto &w = c.words;
  if (w.empty())
    return kMissingParameter;
  const bool dest = SameWord(w[0], "destination");
  if (!dest && !SameWord(w[0], "window"))
    return kUnrecognizedKeyword;
  // Without "at" the rectangle goes back to the clip's full size. "destination at -10 0 320 240"
  // is accepted, since only the width and height must be positive.
  VideoRect r{0, 0, decoder_.Width(), decoder_.Height()};
  if (w.size() == 6 && SameWord(w[1], "at")) {
    int64_t v[4];
    for (int i = 0; i < 4; ++i)
      if (!ParseInt(w[2 + i], v[i]) || v[i] < -32768 || v[i] > 32767)
        return kBadInteger;
    if (v[2] <= 0 || v[3] <= 0)
      return kOutOfRange;
    r = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
  } else if (w.size() != 1) {
    return w.size() > 1 && SameWord(w[1], "at") ? kMissingParameter : kUnrecognizedKeyword;
  }
  // The lock keeps the worker from reading a half-written rectangle. present asks for it at each
  // picture, so a change during play shows with the next one.
  if (dest) {
    std::lock_guard lock(mutex_);
    destination_ = r;
    destinationSet_ = w.size() == 6;
  }
  return kOk;
}

uint32_t VideoDevice::window(const Command &c) {
  const auto &w = c.words;
  if (w.size() == 2 && SameWord(w[0], "handle")) {
    int64_t handle = 0;
    if (SameWord(w[1], "default")) {
      handle = surfaces::OpenDefault(decoder_.Width(), decoder_.Height());
      if (handle == 0)
        return kUnsupportedFunction;
    } else if (!ParseInt(w[1], handle) || handle <= 0 || handle > UINT32_MAX) {
      return kBadInteger;
    } else if (VideoRect area; !surfaces::AreaOf(static_cast<uint32_t>(handle), area)) {
      return kInvalidDeviceId;
    }
    std::lock_guard lock(mutex_);
    window_ = static_cast<uint32_t>(handle);
    return kOk;
  }
  if (w.size() == 2 && SameWord(w[0], "state"))
    return kOk;  // the program's own window shows and hides itself
  return w.empty() ? kMissingParameter : kUnrecognizedKeyword;
}

uint32_t VideoDevice::update(const Command &c) {
  const auto &w = c.words;
  uint32_t surface = 0;
  {
    std::lock_guard lock(mutex_);
    surface = window_;
  }
  // A handle given as "hdc" is used for this one repaint and does not replace window_.
  if (!w.empty()) {
    int64_t handle = 0;
    if (w.size() < 2 || w.size() > 3 || !SameWord(w[0], "hdc") || (w.size() == 3 && !SameWord(w[2], "paint")))
      return kUnrecognizedKeyword;
    if (!ParseInt(w[1], handle) || handle <= 0 || handle > UINT32_MAX)
      return kBadInteger;
    surface = static_cast<uint32_t>(handle);
  }
  if (surface == 0)
    return kOk;
  // Taken together under one lock, so frame, mode and position agree. The shared pointer keeps the
  // picture alive when the worker puts a new one in last_.
  std::shared_ptr<const VideoFrame> frame;
  Mode mode = Mode::Stopped;
  int64_t at = 0;
  {
    std::lock_guard lock(mutex_);
    frame = last_;
    mode = mode_;
    at = position_;
  }
  const VideoRect dest = destination();
  // During play the latest picture will do. Otherwise it must be the one at position_: a stop that
  // comes after a frame is decoded but before it is drawn leaves last_ behind, and the frame is
  // then decoded below.
  if (frame && frame->width == dest.width && frame->height == dest.height &&
      (mode == Mode::Playing || frame->number == at)) {
    surfaces::Present(surface, std::move(frame), dest);
    return kOk;
  }
  // Returning here also keeps this thread away from the decoder while the worker is using it.
  if (mode == Mode::Playing)
    return kOk;  // the next frame comes soon
  // Nothing drawn at this size yet: the current frame is decoded again.
  if (!decoder_.SeekTo(at))
    return kInvalidFile;
  present(surface);
  return kOk;
}

uint32_t VideoDevice::cue(const Command &c) {
  int64_t n = -1;
  if (c.words.size() == 2 && SameWord(c.words[0], "to")) {
    if (!ParseInt(c.words[1], n) || n < 0)
      return kBadInteger;
    if (n >= decoder_.Length())
      return kOutOfRange;
  } else if (!c.words.empty() && !Is(c.words, {"output"})) {
    return kUnrecognizedKeyword;
  }
  // The target has been checked by now. Without one, the frame playback has reached is shown
  // again, and its number is read only after the worker has ended.
  halt(Mode::Paused);
  if (n < 0) {
    std::lock_guard lock(mutex_);
    n = position_;
  }
  return showFrame(n);
}

}  // namespace zev::mci
