// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/sdl/desktop.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "hosts/live/key_translation.h"
#include "hosts/live/live_speaker.h"
#include "hosts/sdl/alsa_quiet.h"
#include "hosts/sdl/sdl_keys.h"
#include "hosts/sdl/sdl_window.h"
#include "hosts/sdl/sound_device.h"
#include "hosts/sdl/window_wake.h"

namespace korva {
namespace {

// What wakes the window from another thread, one bit each.
enum WakeCode : unsigned { kFrame = 1, kMode = 2, kFinished = 4 };

using Clock = DrawPacing::Clock;

// A video driver that shows nothing, unless the user asked for it by name (tests, benchmarks).
bool shows_nothing(const char* driver) {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver == nullptr || (asked != nullptr && *asked != '\0')) return false;
  return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0;
}
constexpr auto kSoundAtTheLatest = std::chrono::milliseconds(200);

}  // namespace

Desktop::Desktop(LiveHost& host, std::function<void(const std::string&)> remark)
    : host_(host), remark_(std::move(remark)), keys_(std::make_unique<KeyTranslator>()) {}

Desktop::~Desktop() { close(); }

void Desktop::open(const DesktopOptions& options) {
  // Signals are the program's own; the screen saver may run while the card waits.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The window draws into its own pixels: a graphics context would take longer to start than every
  // draw of the card together.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(0) != 0) {
    remark_(std::string("no window and no sound: ") + SDL_GetError());
    return;
  }
  sdl_started_ = true;
  // The card reads keys, never composed text: the input method that SDL opens need not read the
  // locale's table of compose sequences, thousands of lines and a third of the start-up's work.
  ::setenv("XCOMPOSEFILE", "/dev/null", /*overwrite=*/0);
  if (!options.window) {
    // Nothing to show.
  } else if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && !shows_nothing(SDL_GetCurrentVideoDriver())) {
    std::string error;
    window_ = SdlWindow::create(options.scale, options.fullscreen, error);
    if (!window_) remark_("no window: " + error);
    if (window_) bell_ = WindowWake::for_window(window_->sdl_window());
    if (!bell_) wake_event_ = SDL_RegisterEvents(1);
    SDL_StopTextInput();
  } else if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    // Without a display SDL falls back to a driver that draws where nobody sees it: the card would wait
    // for a key that no one can press.
    remark_(std::string("no window: there is no display (SDL would use its ") + SDL_GetCurrentVideoDriver() +
            " driver, which shows nothing)");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  } else {
    remark_(std::string("no window: ") + SDL_GetError());
  }
  if (!options.sound) return;
  player_ = options.player;
  {
    std::lock_guard lock(speaker_mutex_);
    speaker_ = std::make_unique<LiveSpeaker>(options.gain, options.speaker, &host_.sound_clock());
  }
  sound_to_open_ = true;
  if (!window_) open_sound();
}

void Desktop::open_sound() {
  sound_to_open_ = false;
  std::string error;
  quiet_alsa();  // its search for a device is said below in one line
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
  } else {
    sound_ = SoundDevice::open(host_.clock(), *speaker_, error);
  }
  if (sound_) {
    host_.set_sound_device(sound_.get());
  } else {
    speaker_->cut();  // nothing to play its events
    remark_("no sound device (" + error + "): " + player_ + " runs silently");
  }
}

MachineObserver* Desktop::speaker() {
  std::lock_guard lock(speaker_mutex_);
  return speaker_.get();
}

Periods Desktop::sound_lag() const {
  std::lock_guard lock(speaker_mutex_);
  return speaker_ ? speaker_->largest_lag() : 0;
}

void Desktop::cut_sound() {
  std::lock_guard lock(speaker_mutex_);
  if (speaker_) speaker_->cut();
}

void Desktop::close() {
  if (sound_) {
    host_.set_sound_device(nullptr);  // let go of, if held paused
    sound_.reset();
  }
  bell_.reset();
  window_.reset();
  if (sdl_started_) SDL_Quit();
  sdl_started_ = false;
}

void Desktop::wake(unsigned code) {
  // One ring for any number of codes until the window takes them.
  if (wakes_.fetch_or(code) != 0) return;
  if (bell_) {
    bell_->ring();
  } else if (wake_event_ != 0 && wake_event_ != static_cast<std::uint32_t>(-1)) {
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }
}

bool Desktop::show_mode(int bios_mode) {
  const bool graphics = bios_mode == bios_mode::kGraphics4 || bios_mode == bios_mode::kGraphics4Mono;
  if (graphics && !window_) return false;
  // The text modes are the desktop's own: the window goes away while one is in force.
  visible_.store(graphics);
  wake(kMode);
  return true;
}

void Desktop::present(const VideoAdapter& adapter) {
  if (!window_) return;
  // The card changes its screen in bursts (twenty lights, a block each) and then sleeps: the picture is
  // taken once, as it goes to sleep, unless the burst goes on for a draw's interval. A change made while the
  // card sleeps (by an interrupt) is taken at once.
  const bool asleep = host_.card_asleep();
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(mutex_);
    if (presented_ == nullptr) presented_since_ = now;
    presented_ = &adapter;
    if (!asleep && now - presented_since_ < DrawPacing::kInterval) return;
    take_presented();
  }
  // One wake for any number of changes until the window has taken the picture.
  if (!frame_pending_.exchange(true)) wake(kFrame);
}

void Desktop::card_sleeps() {
  if (!window_) return;
  {
    std::lock_guard lock(mutex_);
    if (presented_ == nullptr) return;
    take_presented();
  }
  if (!frame_pending_.exchange(true)) wake(kFrame);
}

void Desktop::take_presented() {
  memory_ = presented_->memory;
  colors_ = presented_->colors;
  presented_ = nullptr;
}

void Desktop::finished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_changed_.notify_all();
  wake(kFinished);
}

void Desktop::handle_key(const SDL_KeyboardEvent& event) {
  const KeyOutcome out = keys_->translate(window_key(event));
  if (!out.bytes.empty()) host_.keyboard_bytes(out.bytes);
  switch (out.action) {
    case WindowAction::ToggleFullscreen: window_->toggle_fullscreen(); break;
    case WindowAction::SaveScreenshot: {
      std::string error;
      const std::string name = window_->save_screenshot(error);
      remark_(error.empty() ? "the screen is saved as " + name : error);
      break;
    }
    case WindowAction::None: break;
  }
}

void Desktop::run() {
  if (!window_) {
    std::unique_lock lock(mutex_);
    finished_changed_.wait(lock, [this] { return finished_; });
    return;
  }
  // The sound opens after the first picture, or this soon when none comes (a text mode).
  sound_by_ = Clock::now() + kSoundAtTheLatest;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
    }
    if (sound_to_open_ && Clock::now() >= sound_by_) open_sound();
    SDL_Event e;
    const WindowChanges changes = dispatch_events(e, wait_for_event(e));
    // A picture that the card will not change until it wakes is drawn as soon as one that must be again.
    const bool at_once = changes.redraw || (changes.picture && changes.settled);
    pacing_.changed(changes.picture && !at_once, at_once, Clock::now());
    draw_when_due();
  }
}

int Desktop::wait_for_event(SDL_Event& e) const {
  std::optional<Clock::time_point> until = pacing_.deadline();
  if (sound_to_open_ && (!until || sound_by_ < *until)) until = sound_by_;
  auto left_ms = [&until] {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count());
  };
  if (!bell_) {
    if (!until) return SDL_WaitEvent(&e);
    const int wait = left_ms();
    return wait > 0 ? SDL_WaitEventTimeout(&e, wait) : SDL_PollEvent(&e);
  }
  // As SDL waits, with the bell beside the connection: the pump takes in what Xlib has read (a draw waits
  // for the server's answer and may read events with it) and what the connection holds, so that the poll
  // below sleeps only when nothing is left to handle. Woken by the bell alone, there is nothing new to pump:
  // nothing on this thread has talked to the server since, and no other thread does.
  for (bool pump = true;;) {
    if (pump) SDL_PumpEvents();
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return 1;
    if (wakes_.load() != 0) return 0;
    int wait = -1;
    if (until) {
      wait = left_ms();
      if (wait <= 0) return 0;
    }
    const WindowWake::Woken woken = bell_->wait(wait);
    if (woken == WindowWake::Woken::TimeUp) return 0;
    pump = woken == WindowWake::Woken::Connection;
  }
}

Desktop::WindowChanges Desktop::dispatch_events(SDL_Event& e, int got) {
  WindowChanges changes;
  // Events that handling these brings are pumped in by the next wait.
  auto next = [&e, this] {
    return bell_ ? SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0 : SDL_PollEvent(&e) != 0;
  };
  for (bool have = got > 0; have; have = next()) {
    if (e.type == wake_event_) {
      // Only a bell: what woke the window is in wakes_.
    } else if (e.type == SDL_QUIT) {
      end_by_user();
    } else if (e.type == SDL_WINDOWEVENT) {
      on_window_event(e.window.event, changes);
    } else if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && window_->shown()) {
      handle_key(e.key);
    }
  }
  const unsigned codes = wakes_.exchange(0);
  if ((codes & kMode) != 0) on_wake(kMode, changes);
  if ((codes & kFrame) != 0) on_wake(kFrame, changes);
  return changes;
}

void Desktop::on_wake(unsigned code, WindowChanges& changes) {
  if (code == kFrame) {
    frame_pending_.store(false);  // a change after the copy below wakes the window again
    std::lock_guard lock(mutex_);
    window_->set_picture(memory_, colors_);
    changes.picture = true;
    changes.settled = host_.card_asleep();
  } else if (code == kMode) {
    if (visible_.load()) {
      window_->show();
      changes.picture = true;  // its first picture is on its way
    } else {
      window_->hide();
    }
  }
}

void Desktop::on_window_event(std::uint8_t event, WindowChanges& changes) {
  switch (event) {
    case SDL_WINDOWEVENT_CLOSE: end_by_user(); break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_SHOWN:
      window_->invalidate();
      changes.redraw = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Keys let go elsewhere must not stay held down for the card.
      host_.keyboard_bytes(keys_->release_all());
      break;
    default: break;
  }
}

void Desktop::end_by_user() {
  cut_sound();
  host_.close();
}

void Desktop::draw_when_due() {
  if (!pacing_.due(Clock::now())) return;
  window_->draw();
  pacing_.drawn(Clock::now());
  if (sound_to_open_ && window_->shown()) open_sound();
}

}  // namespace korva
