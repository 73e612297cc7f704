// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Without a window the card's keyboard is the terminal it was started from, so that a report's closing
// prompt can still be answered. The terminal gives characters, not keys: each becomes the press and
// release of the key that types it. Echo and line editing are off while it reads, and back on while the
// program is stopped (Ctrl+Z) or has ended.

#include <termios.h>

#include <functional>
#include <thread>
#include <vector>

namespace korva {

class TerminalKeyboard {
 public:
  // Starts reading when `fd` is a terminal; `bytes` gets the scan-code bytes of each character.
  TerminalKeyboard(int fd, std::function<void(const std::vector<std::uint8_t>&)> bytes);
  // Stops reading and gives the terminal its settings back.
  ~TerminalKeyboard();
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  bool reading() const { return thread_.joinable(); }

 private:
  void run();

  int fd_;
  std::function<void(const std::vector<std::uint8_t>&)> bytes_;
  termios saved_{};
  int wake_[2] = {-1, -1};  // a pipe that ends the reading
  std::thread thread_;
};

// The key bytes that a character typed at a terminal stands for; empty for one without a key.
std::vector<std::uint8_t> terminal_character_bytes(unsigned char c);

}  // namespace korva
