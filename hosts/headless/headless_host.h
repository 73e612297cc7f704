// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The headless host: no window and no sound device, and a clock that moves only while the card waits.
// A wait advances the clock from event to event (the next timer interrupt, the next scripted key byte)
// and tests its condition after each one, so it ends at exactly the tick on which it must. Work between
// waits takes no clock time. The same inputs give the same outputs, byte for byte.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/scancodes.h"

namespace korva {

class HeadlessHost final : public Host {
 public:
  HeadlessHost() = default;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // The machine whose interrupts this host raises; set once, before the program starts.
  void attach(Machine& machine);

  // Scripted keyboard bytes, in ascending time.
  void schedule_keys(std::vector<ScheduledByte> bytes);

  // Called with each new clock time before the events due then are raised (snapshots at a time).
  void on_advance(std::function<void(Periods)> callback) { on_advance_ = std::move(callback); }

  // Whether the display can show the graphics modes; tests take it away.
  void set_graphics_available(bool available) { graphics_available_ = available; }

  // From any thread (the signals' watch): the program must end now, through its closing steps. Its
  // current wait, or the next, throws HostClosed; once the closing steps have begun, waits end at once.
  void close() { closing_.store(true); }
  // From any thread: bytes from the keyboard, arriving at the clock's time when the card next waits.
  void keyboard_bytes(const std::vector<std::uint8_t>& bytes);

  Periods now() const override { return now_; }
  void wait(const std::function<bool()>& done, WaitKind kind) override;
  void delay(Periods duration) override;
  bool show_mode(int bios_mode) override;
  void present(const VideoAdapter& /*adapter*/) override {}
  void interruption_point() override;
  // Other threads only close the host or hand it keys, through its own atomics and lock.
  bool single_threaded() const override { return true; }

 private:
  // Marks the moment the closing steps begin.
  class EndWatch final : public MachineObserver {
   public:
    explicit EndWatch(std::atomic<bool>& closing_steps) : closing_steps_(closing_steps) {}
    void on_event(const Event& e) override {
      if (e.kind == EventKind::End) closing_steps_.store(true);
    }

   private:
    std::atomic<bool>& closing_steps_;
  };

  // True when the wait is to end at once (the closing steps go on), or throws HostClosed.
  bool end_for_closing() const;
  // Raises the keyboard bytes that came from another thread.
  void take_arrived_keys();
  bool keys_left() const { return next_key_ < keys_.size(); }
  void answer_with_space();
  // Raises every event due up to and including the next one after now, at most up to `limit`.
  void step(Periods limit);

  Machine* machine_ = nullptr;
  Periods now_ = 0;
  std::vector<ScheduledByte> keys_;
  std::size_t next_key_ = 0;
  bool scripted_keys_left_ = false;
  std::function<void(Periods)> on_advance_;
  bool graphics_available_ = true;
  std::atomic<bool> closing_{false};
  std::atomic<bool> in_closing_steps_{false};
  EndWatch end_watch_{in_closing_steps_};
  std::mutex arrived_lock_;
  std::vector<std::uint8_t> arrived_;
  std::atomic<bool> keys_arrived_{false};
};

}  // namespace korva
