// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Without a window the card's keyboard is the terminal it was started from, so that a report's closing
// prompt can still be answered. The terminal gives characters, not keys: each becomes the press and
// release of the key that types it. Echo and line editing are off while it reads, and back on while the
// program is stopped (Ctrl+Z) or has ended.
//
// The terminal host reads more of the terminal: its raw bytes, for its own reading of escape sequences,
// and it puts the terminal's screen in modes of its own (the alternate screen, no cursor), which are left
// on every way out, while stopped, and taken again when continued.

#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korva {

// The terminal host's hold on the terminal.
struct TerminalScreen {
  int fd = -1;         // where the modes are written: standard output's TerminalOutput (terminal_output.h)
  std::string enter;   // written as the terminal is taken, and again when continued after a stop
  std::string leave;   // written as it is given back: at the end, on a stop, on a signal that ends the process
  int continued = -1;  // a byte is written here when continued: the screen is to be drawn again
};

// What reads the raw bytes.
struct TerminalInput {
  std::function<void(std::string_view)> bytes;
  std::function<bool()> incomplete;  // a sequence has begun: quiet() is called if nothing follows soon
  std::function<void()> quiet;
  std::function<void()> lost;  // the terminal has gone (hung up)
};

class TerminalKeyboard {
 public:
  // Starts reading when `fd` is a terminal; `bytes` gets the scan-code bytes of each character.
  TerminalKeyboard(int fd, std::function<void(const std::vector<std::uint8_t>&)> bytes);
  // Reads raw bytes (no echo, no line editing, no flow control, Ctrl+C and Ctrl+Z still signals) and puts
  // `screen` in its modes.
  TerminalKeyboard(int fd, TerminalInput input, TerminalScreen screen);
  // Stops reading and gives the terminal its settings back.
  ~TerminalKeyboard();
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  bool reading() const { return thread_.joinable(); }

 private:
  void start(bool raw);
  void run();

  int fd_;
  TerminalInput input_;
  TerminalScreen screen_;
  termios saved_{};
  int wake_[2] = {-1, -1};  // a pipe that ends the reading
  std::thread thread_;
};

// The key bytes that a character typed at a terminal stands for; empty for one without a key.
std::vector<std::uint8_t> terminal_character_bytes(unsigned char c);

}  // namespace korva
