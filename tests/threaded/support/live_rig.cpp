// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/live_rig.h"

#include <gtest/gtest.h>

#include "platform/scancodes.h"
#include "runtime/program.h"

namespace korva::test {

// Runs a card on a second thread against the live host while the test's thread watches it, with a
// screen that records modes in place of a window. start() brings up the host and the thread, the
// thread leaves its status behind, and join() or the destructor collects the thread. Output and
// end state pass between the threads under the rig's mutex_, while wait_until() tests its
// condition under the machine's interrupt lock.
bool RecordingScreen::show_mode(int bios_mode) {
  const bool graphics = bios_mode == bios_mode::kGraphics4 || bios_mode == bios_mode::kGraphics4Mono;
  if (graphics && !can_show_graphics.load()) return false;
  std::lock_guard lock(mutex_);
  modes_.push_back(bios_mode);
  return true;
}

void RecordingScreen::present(const VideoAdapter& /*adapter*/) {}

std::vector<int> RecordingScreen::modes() const {
  std::lock_guard lock(mutex_);
  return modes_;
}

LiveRig::LiveRig(LiveRigSetup setup)
    : session(SessionSetup{.handles = StandardHandles{setup.input_is_console, setup.output_is_console,
                                                      [this](std::string_view bytes) {
                                                        std::lock_guard lock(mutex_);
                                                        output_.append(bytes);
                                                      }},
                           .directory = dir.path()}),
      host(session.host),
      platform(session.platform),
      rt(platform),
      log(platform.machine) {
  host.set_screen(&screen);
  if (setup.follow_the_clock) host.on_advance([this](Periods) { advanced_.notify_all(); });
  if (setup.with_pictures) {
    dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
    dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  }
}

LiveRig::~LiveRig() {
  // Still joinable when join() was not called or timed out; the host is closed first, because the
  // join blocks until run_program() returns.
  if (card_.joinable()) {
    host.close();
    card_.join();
  }
  host.stop();
}

void LiveRig::start(const std::function<void(CardRuntime&)>& card) {
  host.start();
  // `card` is captured by value, since the caller's function object may be gone while the thread
  // runs.
  card_ = std::thread([this, card] {
    const int status = run_program(rt, card);
    {
      std::lock_guard lock(mutex_);
      status_ = status;
      ended_ = true;
    }
    ended_changed_.notify_all();
  });
}

std::optional<int> LiveRig::join(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!ended_changed_.wait_for(lock, timeout, [this] { return ended_; })) return std::nullopt;
  lock.unlock();
  // A thread can be joined once, so call again only after a time-out. After the join status_ has
  // no writer left and needs no lock.
  card_.join();
  return status_;
}

bool LiveRig::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  std::unique_lock lock(platform.machine.interrupt_lock());
  return advanced_.wait_for(lock, timeout, condition);
}

void LiveRig::press(std::string_view key) {
  for (const KeyStroke& k : key_strokes_for(key)) host.keyboard_bytes(k.bytes);
}

std::string LiveRig::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

}  // namespace korva::test
