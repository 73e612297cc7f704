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
#include "hosts/terminal/terminal_display.h"
#include "hosts/terminal/terminal_keys.h"
#include "session/run_signals.h"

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
  SoundWriter(Machine& machine, Recording& recording)
      : thread_([this, &machine, &recording] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            if (stopped_.wait_for(lock, kSoundEvery, [this] { return stop_; })) break;
            lock.unlock();
            const Periods now = machine.now();
            if (now > kSoundBehind) recording.write_sound_until(now - kSoundBehind);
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

int run_on_desktop(Session<LiveHost>& session, const LiveRunSetup& setup, const std::function<int()>& program,
                   std::vector<std::string>& errors) {
  LiveHost& host = session.host;
  Platform& platform = session.platform;
  const std::string tool = setup.tool;
  Desktop desktop(host,
                  [tool](const std::string& line) { std::fprintf(stderr, "%s: %s\n", tool.c_str(), line.c_str()); });
  // Before any other thread starts, so that only the watch takes the signals.
  std::optional<RunSignals> signals;
  signals.emplace(SignalActions{[&host] { host.keyboard_bytes(ctrl_break_bytes()); },
                                [&host, &desktop] {
                                  desktop.cut_sound();
                                  host.close();
                                },
                                setup.interrupt_ends_after});
  const auto note = [&tool](const std::string& line) { std::fprintf(stderr, "%s: %s\n", tool.c_str(), line.c_str()); };
  DesktopOptions desktop_options = setup.desktop;
  if (setup.in_terminal) {
    desktop_options.window = false;
    if (desktop_options.sound && over_ssh()) {
      desktop_options.sound = false;
      note("no sound device over SSH: " + desktop_options.player + " runs silently");
    }
  }
  desktop.open(desktop_options);
  if (setup.suggest_terminal && !setup.in_terminal && !desktop.has_window() && ::isatty(STDOUT_FILENO) != 0) {
    note("--terminal shows the card in this terminal");
  }
  if (MachineObserver* speaker = desktop.speaker()) platform.machine.add_observer(speaker);
  std::optional<TerminalDisplay> display;
  TerminalKeyParser keys;  // the terminal keyboard's thread's own
  std::optional<TerminalKeyboard> terminal;
  if (setup.in_terminal) {
    // Everything said on standard error is said before the terminal's screen is taken.
    display.emplace(STDOUT_FILENO, ask_terminal(STDIN_FILENO, STDOUT_FILENO, setup.terminal_mode,
                                                std::getenv("COLORTERM"), kTerminalAnswersWithin));
    host.set_screen(&*display);
    const auto press = [&host](const std::vector<TerminalKey>& pressed) {
      for (const TerminalKey& k : pressed) host.keyboard_bytes(terminal_key_bytes(k));
    };
    TerminalInput input{[&keys, press](std::string_view bytes) { press(keys.feed(bytes)); },
                        [&keys] { return keys.incomplete(); }, [&keys, press] { press(keys.quiet()); },
                        [&host, &desktop] {
                          desktop.cut_sound();
                          host.close();
                        }};
    terminal.emplace(STDIN_FILENO, std::move(input),
                     TerminalScreen{STDOUT_FILENO, TerminalDisplay::enter_sequence(), display->leave_sequence(),
                                    display->redraw_fd()});
    host.set_keyboard(terminal->reading());
  } else {
    host.set_screen(&desktop);
    if (setup.keyboard_from_terminal && !desktop.has_window()) {
      terminal.emplace(STDIN_FILENO, [&host](const std::vector<std::uint8_t>& bytes) { host.keyboard_bytes(bytes); });
      host.set_keyboard(terminal->reading());
    }
  }

  int status = 0;
  host.start();
  // Only for a WAV: otherwise it would wake four times a second for nothing.
  std::optional<SoundWriter> sound_writer;
  if (session.recording.records_sound()) sound_writer.emplace(platform.machine, session.recording);
  std::thread runner([&] {
    status = program();
    signals->program_ended();
    desktop.finished();
    if (display) display->finished();
  });
  if (!display) {
    desktop.run();
  } else if (!display->run()) {
    // The terminal has gone: the card ends at once.
    desktop.cut_sound();
    host.close();
  }
  runner.join();

  host.stop();
  sound_writer.reset();
  terminal.reset();
  {
    std::lock_guard lock(platform.machine.interrupt_lock());
    errors = session.recording.finish();
  }
  if (!errors.empty() && status == 0) status = 1;
  status = signals->exit_status(status);
  signals.reset();
  desktop.close();
  return status;
}

}  // namespace korva
