// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/live_run.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "hosts/live/terminal_keyboard.h"
#include "hosts/live/terminal_output.h"
#include "hosts/terminal/terminal_display.h"
#include "hosts/terminal/terminal_keys.h"
#include "platform/scancodes.h"
#include "session/printable.h"

namespace korva {
namespace {

// The sound is written as the run goes, a little behind the clock (where a tick delivered late can no
// longer bring an event), and often enough that a run killed at any moment loses less than a second.
constexpr auto kSoundEvery = std::chrono::milliseconds(250);
constexpr Periods kSoundBehind = seconds_to_periods(0.1);
// How long a terminal may take to answer what it can show (over a slow connection, a round trip).
constexpr int kTerminalAnswersWithin = 300;  // milliseconds

// Over SSH the sound device, if one opens, is the far machine's, where no one listens.
bool over_ssh() { return std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_TTY") != nullptr; }

// Writes the recordings' sound now and then on a thread of its own, until it is destroyed.
class SoundWriter {
 public:
  SoundWriter(Machine& machine, RunOutputs& outputs)
      : thread_([this, &machine, &outputs] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            if (stopped_.wait_for(lock, kSoundEvery, [this] { return stop_; })) break;
            lock.unlock();
            const Periods now = machine.now();
            if (now > kSoundBehind) outputs.write_sound_until(now - kSoundBehind);
            lock.lock();
          }
        }) {}
  ~SoundWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }
  SoundWriter(const SoundWriter&) = delete;
  SoundWriter& operator=(const SoundWriter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

DesktopStage::DesktopStage(Session<LiveHost>& session, RunSignals& signals, const Setup& setup)
    : session_(session), desktop_(session.host, [tool = setup.tool](const std::string& line) {
        std::fprintf(stderr, "%s: %s\n", tool.c_str(), printable(line).c_str());
      }) {
  LiveHost& host = session.host;
  // The program ends at once, with the sound cut.
  const auto end_now = [this, &host] {
    desktop_.cut_sound();
    host.close();
  };
  signals.act(SignalActions{[&host] { host.keyboard_bytes(ctrl_break_bytes()); }, end_now, setup.interrupt_ends_after});
  const auto remark = [&setup](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", setup.tool.c_str(), printable(line).c_str());
  };
  DesktopOptions desktop_options = setup.desktop;
  if (setup.in_terminal) {
    desktop_options.window = false;
    if (desktop_options.sound && over_ssh()) {
      desktop_options.sound = false;
      remark("no sound device over SSH: " + desktop_options.player + " runs silently");
    }
  }
  desktop_.open(desktop_options);
  if (setup.suggest_terminal && !setup.in_terminal && !desktop_.has_window() && ::isatty(STDOUT_FILENO) != 0) {
    remark("--terminal shows the card in this terminal");
  }
  if (MachineObserver* speaker = desktop_.speaker()) session.platform.machine.add_observer(speaker);
  if (setup.in_terminal) {
    // Everything said on standard error is said before the terminal's screen is taken.
    const int out = terminal_out_.emplace(STDOUT_FILENO).fd();
    display_.emplace(
        out, ask_terminal(STDIN_FILENO, out, setup.terminal_mode, std::getenv("COLORTERM"), kTerminalAnswersWithin));
    host.set_screen(&*display_);
    const auto press = [&host](const std::vector<TerminalKey>& pressed) {
      for (const TerminalKey& k : pressed) host.keyboard_bytes(terminal_key_bytes(k));
    };
    TerminalInput input{[this, press](std::string_view bytes) { press(keys_.feed(bytes)); },
                        [this] { return keys_.incomplete(); }, [this, press] { press(keys_.quiet()); }, end_now};
    terminal_.emplace(
        STDIN_FILENO, std::move(input),
        TerminalScreen{out, TerminalDisplay::enter_sequence(), display_->leave_sequence(), display_->redraw_fd()});
    host.set_keyboard(terminal_->reading());
  } else {
    host.set_screen(&desktop_);
    if (setup.keyboard_from_terminal && !desktop_.has_window()) {
      terminal_.emplace(STDIN_FILENO, [&host](const std::vector<std::uint8_t>& bytes) { host.keyboard_bytes(bytes); });
      host.set_keyboard(terminal_->reading());
    }
  }
}

DesktopStage::~DesktopStage() { desktop_.close(); }

int DesktopStage::run(const std::function<int()>& program) {
  LiveHost& host = session_.host;
  int status = 0;
  host.start();
  // Only for a WAV: otherwise it would wake four times a second for nothing.
  std::optional<SoundWriter> sound_writer;
  if (session_.outputs.records_sound_apart()) sound_writer.emplace(session_.platform.machine, session_.outputs);
  std::thread runner([&] {
    status = program();
    desktop_.finished();
    if (display_) display_->finished();
  });
  if (!display_) {
    desktop_.run();
  } else if (!display_->run()) {
    // The terminal has gone: the card ends at once.
    desktop_.cut_sound();
    host.close();
  }
  runner.join();

  host.stop();
  sound_writer.reset();
  terminal_.reset();
  return status;
}

}  // namespace korva
