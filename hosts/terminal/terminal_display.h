// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card's screen in the terminal it was started from: the terminal is asked what it can show (the
// kitty graphics protocol, sixel, iTerm2's images, else colour symbols) and the size of its cells, and the
// picture is drawn at 4:3 as large as it fits, on the alternate screen with the cursor hidden. The card's
// thread only copies the picture and wakes the display, which draws on its own thread once a burst of
// changes has settled; a resize, and a continue after a stop, draw it whole again.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "hosts/live/live_host.h"
#include "hosts/terminal/terminal_picture.h"
#include "platform/video_adapter.h"

namespace korva {

// What the terminal was found to show, and why (for a line of the live measurements).
struct TerminalAbilities {
  TerminalMode mode = TerminalMode::Symbols;
  ColorDepth depth = ColorDepth::Palette256;
  TerminalSize size;
};

// Asks the terminal on `in` and `out` (both the same terminal) what it can show, waiting at most
// `answer_within_ms` for its answers (and for room for the questions); `mode` given, only its size.
// `colorterm` is $COLORTERM.
TerminalAbilities ask_terminal(int in, int out, std::optional<TerminalMode> mode, const char* colorterm,
                               int answer_within_ms);
// The terminal's size in cells and pixels as the system knows it; `fallback` where it does not.
TerminalSize terminal_size(int fd, const TerminalSize& fallback);

class TerminalDisplay final : public LiveScreen {
 public:
  // `out` is written as a TerminalOutput's (hosts/live/terminal_output.h): never blocking.
  TerminalDisplay(int out, const TerminalAbilities& abilities);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // The modes it draws in, and what gives the terminal back as it was (for the keyboard's hold on it).
  static std::string enter_sequence();
  std::string leave_sequence() const;
  // A byte written here draws the picture whole again (after a continue); safe in a signal handler.
  int redraw_fd() const { return wake_[1]; }

  // Draws until finished() (from any thread). Gives false when the terminal has gone (a write failed).
  // Waiting for room in a terminal that takes nothing, it still ends at once when finished: what is left
  // of the picture is given up (what gives the terminal back begins by cancelling a sequence cut short).
  bool run();
  void finished();

  bool show_mode(int bios_mode) override;
  void present(const VideoAdapter& adapter) override;

 private:
  // What the wakes asked for.
  struct Wanted {
    bool picture = false;
    bool whole = false;  // the terminal shows nothing of the picture (resized, continued)
  };
  void wake(char code);
  void take_wakes(Wanted& wanted);
  // Writes `bytes` as the terminal takes them, taking the wakes meanwhile. False when the terminal has gone.
  bool write_out(const std::string& bytes, Wanted& wanted);

  int out_;
  TerminalPicture picture_;
  TerminalSize size_;
  int wake_[2] = {-1, -1};

  // Shared with the card's thread.
  std::mutex mutex_;
  VideoMemory memory_;
  ColorSelect colors_;
  bool graphics_ = false;
  std::atomic<bool> frame_pending_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace korva
