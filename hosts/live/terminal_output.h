// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Writing to the terminal without being held by it. A terminal that takes nothing (its reader gone quiet, a
// stalled connection, a pseudo-terminal whose far side stopped reading) fills the system's buffer, and a
// plain write then waits for room for ever: the program could never end, nor give the terminal back. So the
// terminal is written through a description of its own that never blocks, and every write waits for room in
// poll(), for a bounded time or until something else wants the writer (a byte on `wake_fd`).

#include <cstddef>
#include <string_view>

namespace korva {

// The terminal on `fd`, opened again for writing alone, without blocking and not shared with the shell
// (setting O_NONBLOCK on `fd` itself would reach every program that shares the terminal). Where it cannot be
// opened again (another user's terminal that is not the controlling one), `fd` itself, written in small
// pieces once poll() finds room: the one case left in which a write can still wait, when the terminal has
// room for less than a piece and then takes nothing more.
class TerminalOutput {
 public:
  explicit TerminalOutput(int fd);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  int fd() const { return fd_; }
  bool own() const { return own_; }  // a description of its own, which never blocks

 private:
  int fd_;
  bool own_ = false;
};

enum class WriteEnd {
  Written,  // all of it
  Gone,     // the terminal has gone (hung up, closed): nothing more can be written
  Late,     // the time ran out before all of it was taken
  Woken,    // `wake_fd` has something to read (left unread)
};

// Writes `bytes` to the terminal on `fd`, waiting for room at most `within_ms` in all (-1: for as long as
// it takes), and stopping when `wake_fd` (-1: none) becomes readable. `bytes` is left as what is still to
// be written. Safe in a signal handler.
WriteEnd write_to_terminal(int fd, std::string_view& bytes, int within_ms, int wake_fd = -1);

// How long the terminal is given to take what gives it back as it was, and what is written out after.
inline constexpr int kGiveBackWithinMs = 500;

// Writes what gives the terminal back as it was (its modes, its cursor, its screen), which begins by
// cancelling a sequence cut short. A terminal that does not take it soon has what is still queued for it
// thrown away first (the rest of a picture, which this clears anyway), so that it waits there for the
// terminal to read, and the program neither stops nor ends held by it. Safe in a signal handler.
WriteEnd give_back_terminal(int fd, std::string_view bytes);

}  // namespace korva
