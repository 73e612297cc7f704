#pragma once
// The headless host: no window and no sound device, and a clock that moves only while the card waits.
// A wait advances the clock from event to event (the next timer interrupt, the next scripted key byte)
// and tests its condition after each one, so it ends at exactly the tick on which it must. Work between
// waits takes no clock time. The same inputs give the same outputs, byte for byte.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/host.h"
#include "platform/machine.h"
#include "platform/scancodes.h"

namespace korva {

class HeadlessHost final : public Host {
 public:
  HeadlessHost() = default;

  // The machine whose interrupts this host raises; set once, before the program starts.
  void attach(Machine& machine) { machine_ = &machine; }

  // Scripted keyboard bytes, in ascending time.
  void schedule_keys(std::vector<ScheduledByte> bytes);

  // Called with each new clock time before the events due then are raised (snapshots at a time).
  void on_advance(std::function<void(Periods)> callback) { on_advance_ = std::move(callback); }

  // Whether the display can show the graphics modes; tests take it away.
  void set_graphics_available(bool available) { graphics_available_ = available; }

  Periods now() const override { return now_; }
  void wait(const std::function<bool()>& done, WaitKind kind) override;
  void delay(Periods duration) override;
  bool show_mode(int bios_mode) override;
  void present(const VideoAdapter& /*adapter*/) override {}

 private:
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
};

}  // namespace korva
