// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card on the desktop: SDL's window, keyboard and audio device. The window runs on the thread that
// opened it (the main thread); the card's thread shows its screen through the LiveScreen side, which only
// copies the picture and wakes the window, once the card's burst of changes is over (as it goes to sleep).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hosts/live/live_host.h"
#include "hosts/sdl/draw_pacing.h"
#include "platform/video_adapter.h"
#include "sound/speaker_model.h"

struct SDL_KeyboardEvent;
union SDL_Event;

namespace korva {

struct DesktopOptions {
  int scale = 0;  // the window is N times 320 x 240; 0 picks a size that fits the desktop
  bool fullscreen = false;
  bool sound = true;
  float gain = 0.3f;   // 0 to 1
  bool window = true;  // false: sound only, for a program that shows nothing
  SpeakerModel speaker = SpeakerModel::Clean;
  std::string player = "the card";  // what runs silently without a sound device, for the remark that says so
};

class KeyTranslator;
class LiveSpeaker;
class SoundDevice;
class SdlWindow;
class WindowWake;

class Desktop final : public LiveScreen {
 public:
  // `remark` takes the lines for standard error (no sound device, a picture saved).
  Desktop(LiveHost& host, std::function<void(const std::string&)> remark);
  ~Desktop() override;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Starts SDL and creates the window (hidden until a graphics mode is shown). The audio device is
  // opened by run(), once the window has its first picture, so that the picture comes sooner; without a
  // window, here. With no window the card can show no graphics mode; with no audio device it runs
  // silently.
  void open(const DesktopOptions& options);
  bool has_window() const { return window_ != nullptr; }
  // The speaker events go here when sound is wanted, from before the device opens; null otherwise.
  MachineObserver* speaker();
  // The largest lag of the sound behind the clock, in periods (0 without sound).
  Periods sound_lag() const;

  // Runs the window until finished() is called (from any thread).
  void run();
  void finished();
  // The sound stops at once (the program is being ended). Safe from any thread.
  void cut_sound();
  // Closes the audio device and the window, and stops SDL.
  void close();

  bool show_mode(int bios_mode) override;
  void present(const VideoAdapter& adapter) override;
  void card_sleeps() override;

 private:
  // What the events handled in one turn of the window's loop brought.
  struct WindowChanges {
    bool picture = false;  // a new picture: drawn once the burst has settled
    bool settled = false;  // and the card sleeps: its burst is over
    bool redraw = false;   // the window needs its picture again
  };

  // From any thread: `code` (one of the window's wake codes) for the window's thread.
  void wake(unsigned code);
  // With mutex_ held: the picture presented last becomes the window's to take.
  void take_presented();
  // Waits for the next event or wake, or until a draw or the sound's opening is due; gives 1 with an event.
  int wait_for_event(SDL_Event& e) const;
  // Handles `e`, when `got`, every event already queued behind it, and the wakes that came.
  WindowChanges dispatch_events(SDL_Event& e, int got);
  void on_wake(unsigned code, WindowChanges& changes);
  void on_window_event(std::uint8_t event, WindowChanges& changes);
  void handle_key(const SDL_KeyboardEvent& event);
  void end_by_user();  // the window closed
  void draw_when_due();
  void open_sound();

  LiveHost& host_;
  std::function<void(const std::string&)> remark_;
  bool sdl_started_ = false;
  std::unique_ptr<KeyTranslator> keys_;
  std::unique_ptr<SdlWindow> window_;
  mutable std::mutex speaker_mutex_;  // the sound is cut from the thread that takes the signals
  std::unique_ptr<LiveSpeaker> speaker_;
  std::string player_;  // what runs silently when no device opens
  bool sound_to_open_ = false;
  DrawPacing::Clock::time_point sound_by_{};  // when it opens at the latest
  DrawPacing pacing_;
  std::unique_ptr<SoundDevice> sound_;  // the window's thread's own
  std::unique_ptr<WindowWake> bell_;    // on X11; elsewhere SDL's event wake_event_ wakes the window
  std::uint32_t wake_event_ = 0;
  std::atomic<unsigned> wakes_{0};  // the codes that woke the window and that it has yet to take

  // Shared with the card's thread.
  std::mutex mutex_;
  std::condition_variable finished_changed_;  // when there is no window to wake
  bool finished_ = false;
  VideoMemory memory_;
  ColorSelect colors_;
  const VideoAdapter* presented_ = nullptr;  // shown by the card since its picture was last taken
  DrawPacing::Clock::time_point presented_since_{};
  std::atomic<bool> frame_pending_{false};
  std::atomic<bool> visible_{false};
};

}  // namespace korva
