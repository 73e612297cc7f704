// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The live host: the machine clock follows the monotonic clock, the timer's interrupts are delivered on
// time (by a thread of its own, or by the sound device's callback while sound plays), and the card's
// waits sleep until an interrupt has ended them. A wait's condition is
// tested after every interrupt, on the thread that raised it, under the interrupt lock: the card's thread
// is woken only when it holds, not some six hundred times a second while the music's fast ticks run.
// What is shown goes to a LiveScreen (the window); the host itself knows nothing of SDL.
//
// Ending at once: close() makes the card thread's current wait, and every later one, throw HostClosed,
// which the program entry turns into the closing steps; once those have begun, waits return at once.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hosts/live/tick_thread.h"
#include "hosts/live/wall_clock.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace korva {

// Where the live host shows the display. Called on the card's thread.
class LiveScreen {
 public:
  virtual ~LiveScreen() = default;
  // False when the mode cannot be shown (no window can be opened for a graphics mode).
  virtual bool show_mode(int bios_mode) = 0;
  // A copy of the adapter's memory and colours is taken before this returns, or, by a screen that waits for
  // the card's burst of changes to end, at the latest by card_sleeps() (the adapter lives on).
  virtual void present(const VideoAdapter& adapter) = 0;
  // The card's thread is about to sleep in a wait, the interrupt lock held: nothing it shows changes until
  // it wakes, so what it has shown can go to the screen now.
  virtual void card_sleeps() {}
};

class LiveHost final : public Host {
 public:
  LiveHost() = default;
  ~LiveHost() override { stop(); }
  LiveHost(const LiveHost&) = delete;
  LiveHost& operator=(const LiveHost&) = delete;

  // The machine whose interrupts this host raises; set once, before start().
  void attach(Machine& machine);
  // Without a screen, no graphics mode can be shown.
  void set_screen(LiveScreen* screen) { screen_ = screen; }
  // Called on the card's thread, under the interrupt lock, with the clock time as a wait begins and at
  // least every standard tick while it lasts (snapshots at a time). Set before start().
  void on_advance(std::function<void(Periods)> callback) { on_advance_ = std::move(callback); }
  // With no keyboard at all (no window, no terminal) a wait that only a key can end would never end:
  // it ends the program instead, as a closed window would.
  void set_keyboard(bool present) { keyboard_ = present; }

  // The clock starts at 0 and the timer's interrupts begin.
  void start();
  // The interrupts end; nothing touches the machine from the host's own thread afterwards.
  void stop();
  // The program must end now, through its closing steps. Safe from any thread; may come more than once.
  void close();
  bool closing() const { return closing_.load(); }
  // Bytes from the keyboard, in order, one interrupt each; none once the program has ended. Every
  // interrupt is raised through the host (here and on its timer thread), which tests the waiting card's
  // condition after each.
  void keyboard_bytes(const std::vector<std::uint8_t>& bytes);

  const WallClock& clock() const { return clock_; }
  // The card's thread sleeps in a wait: what it has shown so far stays until it wakes. From any thread.
  bool card_asleep() const { return asleep_.load(); }

  // The clock that a sound device's callback keeps while the device plays (sound_clock.h); set up by
  // attach().
  SoundClock& sound_clock() { return *ticks_; }
  // That device, or none; from any thread. Set none before the device goes away.
  void set_sound_device(PausableDevice* device) {
    if (ticks_) ticks_->set_device(device);
  }

  Periods now() const override { return clock_.now(); }
  void wait(const std::function<bool()>& done, WaitKind kind) override;
  void wait_ticks(const std::function<bool()>& done, const std::function<std::uint32_t()>& ticks_left) override;
  void delay(Periods duration) override;
  bool show_mode(int bios_mode) override;
  void present(const VideoAdapter& adapter) override;
  void timer_changed() override;
  // A person sees what the screen shows.
  bool shows_screen() const override { return screen_ != nullptr; }
  void interruption_point() override;

 private:
  // Marks the moment the closing steps begin, and the end of the program.
  class EndWatch final : public MachineObserver {
   public:
    EndWatch(std::atomic<bool>& closing_steps, std::atomic<bool>& ended)
        : closing_steps_(closing_steps), ended_(ended) {}
    void on_event(const Event& e) override {
      if (e.kind == EventKind::End) closing_steps_.store(true);
      if (e.kind == EventKind::Exit) ended_.store(true);
    }

   private:
    std::atomic<bool>& closing_steps_;
    std::atomic<bool>& ended_;
  };

  // With the interrupt lock held: true when the wait is to end at once, or throws HostClosed.
  bool end_for_closing() const;
  void advance();
  // The wait itself; `ticks_left` for a timed pause, else null.
  void wait_for(const std::function<bool()>& done, WaitKind kind, const std::function<std::uint32_t()>* ticks_left);
  // With the interrupt lock held: until when the standard ticks may sleep while the card's wait lasts (0: not
  // at all), told to the tick thread as the wait begins and as the timer changes (the tune ends in a wait).
  void update_tick_hold();
  // After every interrupt, with the interrupt lock held: wakes the waiting card if its wait is over.
  void interrupt_ran();
  // Sleeps until woken or `until`, with the interrupt lock held by `lock`.
  void sleep(std::unique_lock<InterruptLock>& lock, WallClock::TimePoint until);

  Machine* machine_ = nullptr;
  LiveScreen* screen_ = nullptr;
  bool keyboard_ = true;
  WallClock clock_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> in_closing_steps_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> asleep_{false};
  EndWatch end_watch_{in_closing_steps_, ended_};
  std::function<void(Periods)> on_advance_;
  // The waiting card's condition and its wake-up, under the interrupt lock.
  const std::function<bool()>* waiting_for_ = nullptr;
  WaitKind waiting_kind_ = WaitKind::Ticks;
  const std::function<std::uint32_t()>* waiting_ticks_left_ = nullptr;  // for a timed pause
  bool woken_ = false;
  std::condition_variable_any wake_;
  std::unique_ptr<TickThread> ticks_;
};

}  // namespace korva
