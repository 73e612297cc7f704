// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// When the window draws. The card changes its screen in bursts (twenty lights at once): a new picture is
// drawn once the burst has settled, and never sooner than kInterval after the last draw; a window that
// needs its picture again (exposed, resized, shown) is drawn as soon as that interval allows.

#include <algorithm>
#include <chrono>
#include <optional>

namespace korva {

class DrawPacing {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kSettle = std::chrono::milliseconds(2);
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(10);

  // What the events handled at `now` brought: a new picture, a window that must be drawn again.
  void changed(bool picture, bool redraw, Clock::time_point now) {
    if (!picture && !redraw) return;
    const Clock::time_point at = std::max(now + (redraw ? Clock::duration{} : kSettle), last_ + kInterval);
    at_ = due_ ? std::min(at_, at) : at;
    due_ = true;
  }
  // When the next draw is due; none when nothing waits to be drawn.
  std::optional<Clock::time_point> deadline() const { return due_ ? std::optional(at_) : std::nullopt; }
  bool due(Clock::time_point now) const { return due_ && now >= at_; }
  void drawn(Clock::time_point now) {
    last_ = now;
    due_ = false;
  }

 private:
  Clock::time_point last_{};
  Clock::time_point at_{};
  bool due_ = false;
};

}  // namespace korva
