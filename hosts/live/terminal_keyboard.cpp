// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/live/terminal_keyboard.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <string>

#include "hosts/live/terminal_output.h"
#include "platform/scancodes.h"

namespace korva {

namespace {

// The signals that end the process by their default action and that no thread of the program takes for
// itself: on each the terminal gets its settings back before the process ends (Ctrl+\ at the closing
// prompt, a crash). SIGINT, SIGTERM and SIGHUP are the run's own, and end it through its closing steps.
constexpr int kEndingSignals[] = {SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGUSR2,
                                  SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR, SIGSYS};

// What the handlers need, set before they are installed: they may run on any thread, at any moment.
std::atomic<int> restore_fd{-1};  // -1 once the keyboard is done with the terminal
termios restore_settings{};
termios reading_settings{};
struct sigaction previous_actions[std::size(kEndingSignals)]{};
struct sigaction stop_action {};  // ours, for Ctrl+Z
struct sigaction previous_stop {};
struct sigaction previous_continue {};
bool took_stop = false;  // the stop and continue signals are ours to handle
// The terminal host's screen modes, as plain bytes for the handlers.
int screen_fd = -1;
char screen_enter[256];
std::size_t screen_enter_size = 0;
char screen_leave[256];
std::size_t screen_leave_size = 0;
int continued_fd = -1;
// Whether the screen is in the host's modes: false only while stopped, so that the stop's handler and the
// continue's, in whichever order they run, take it again once.
std::atomic<bool> screen_taken{true};
static_assert(std::atomic<bool>::is_always_lock_free, "used in signal handlers");

bool in_front(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

// Safe in a signal handler. A terminal that takes nothing for a while is left as it is: the program
// neither stops nor ends held by it.
void write_screen(int fd, const char* bytes, std::size_t size) {
  if (fd < 0) return;
  std::string_view left(bytes, size);
  write_to_terminal(fd, left, kGiveBackWithinMs);
}
void give_back_screen(int fd, const char* bytes, std::size_t size) {
  if (fd >= 0) give_back_terminal(fd, std::string_view(bytes, size));
}
void leave_screen() {
  screen_taken.store(false);
  give_back_screen(screen_fd, screen_leave, screen_leave_size);
}
void enter_screen() {
  if (screen_taken.exchange(true)) return;
  write_screen(screen_fd, screen_enter, screen_enter_size);
  const char redraw = 1;
  if (continued_fd >= 0) {
    while (::write(continued_fd, &redraw, 1) < 0 && errno == EINTR) {
    }
  }
}

// Ctrl+Z at the prompt: the shell gets the terminal back as it was while the program is stopped.
void restore_then_stop(int /*signal*/) {
  const int saved_errno = errno;
  const int fd = restore_fd.load();
  if (fd >= 0 && in_front(fd)) {
    leave_screen();
    ::tcsetattr(fd, TCSANOW, &restore_settings);
  }
  // Stopped by the signal's own action, which our handler would otherwise keep from it. In a process
  // group that no shell controls the system throws that stop away, and the program goes on at once.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  sigset_t just_stop;
  sigemptyset(&just_stop);
  sigaddset(&just_stop, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &just_stop, nullptr);
  ::raise(SIGTSTP);  // here the process stops, until it is continued
  // Ours again, unless the keyboard has finished meanwhile; the prompt reads as before (a continue's
  // handler has done so already after a true stop).
  if (restore_fd.load() >= 0) {
    ::sigaction(SIGTSTP, &stop_action, nullptr);
    if (fd >= 0 && in_front(fd) && ::tcsetattr(fd, TCSANOW, &reading_settings) == 0) enter_screen();
  }
  errno = saved_errno;
}

// Continued (after Ctrl+Z, or any stop): the prompt reads without echo again, once it has the terminal.
void read_again(int /*signal*/) {
  const int saved_errno = errno;
  const int fd = restore_fd.load();
  if (fd >= 0 && in_front(fd)) {
    ::tcsetattr(fd, TCSANOW, &reading_settings);
    enter_screen();
  }
  errno = saved_errno;
}

void restore_then_end(int signal, siginfo_t* info, void* /*context*/) {
  const int fd = restore_fd.load();
  // In the background the terminal is the shell's, given back as the program stopped.
  if (fd >= 0 && in_front(fd)) {
    leave_screen();
    ::tcsetattr(fd, TCSANOW, &restore_settings);
  }
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i] == signal) ::sigaction(signal, &previous_actions[i], nullptr);
  }
  // A fault comes again as the faulting instruction runs again; a signal that was sent is sent again. Either
  // way it now meets what would have met it without us.
  const bool fault = (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) &&
                     info != nullptr && info->si_code > 0;
  if (!fault) ::raise(signal);
}

void restore_terminal_on_signals(int fd, const termios& settings, const termios& reading) {
  restore_settings = settings;
  reading_settings = reading;
  restore_fd.store(fd);
  struct sigaction action {};
  action.sa_sigaction = restore_then_end;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &action, &previous_actions[i]);
  }
  // Ctrl+Z only where it stops the program: a parent without job control hands it over ignored, and
  // then no one could continue a stopped program.
  ::sigaction(SIGTSTP, nullptr, &previous_stop);
  took_stop = previous_stop.sa_handler == SIG_DFL && (previous_stop.sa_flags & SA_SIGINFO) == 0;
  if (!took_stop) return;
  stop_action.sa_handler = restore_then_stop;
  stop_action.sa_flags = SA_RESTART;
  sigemptyset(&stop_action.sa_mask);
  ::sigaction(SIGTSTP, &stop_action, nullptr);
  struct sigaction again {};
  again.sa_handler = read_again;
  again.sa_flags = SA_RESTART;
  sigemptyset(&again.sa_mask);
  ::sigaction(SIGCONT, &again, &previous_continue);
}

// After restore_fd is -1, so that a handler still running leaves the terminal alone.
void leave_signals() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &previous_actions[i], nullptr);
  }
  if (took_stop) {
    ::sigaction(SIGTSTP, &previous_stop, nullptr);
    ::sigaction(SIGCONT, &previous_continue, nullptr);
  }
}

}  // namespace

std::vector<std::uint8_t> terminal_character_bytes(unsigned char c) {
  std::string name;
  if (c == '\r' || c == '\n') {
    name = "enter";
  } else if (c == 0x1B) {
    name = "esc";
  } else if (c == '\t') {
    name = "tab";
  } else if (c == 0x7F || c == '\b') {
    name = "backspace";
  } else if (c >= 1 && c <= 26) {
    name = std::string("ctrl+") + static_cast<char>('a' + c - 1);
  } else if (c >= 0x20 && c < 0x7F) {
    name = std::string(1, static_cast<char>(c));
  } else {
    return {};
  }
  std::vector<std::uint8_t> bytes;
  for (const KeyStroke& k : key_strokes_for(name)) bytes.insert(bytes.end(), k.bytes.begin(), k.bytes.end());
  return bytes;
}

TerminalKeyboard::TerminalKeyboard(int fd, std::function<void(const std::vector<std::uint8_t>&)> bytes) : fd_(fd) {
  input_.bytes = [bytes = std::move(bytes)](std::string_view chunk) {
    for (const char c : chunk) {
      const std::vector<std::uint8_t> b = terminal_character_bytes(static_cast<unsigned char>(c));
      if (!b.empty()) bytes(b);
    }
  };
  start(false);
}

TerminalKeyboard::TerminalKeyboard(int fd, TerminalInput input, TerminalScreen screen)
    : fd_(fd), input_(std::move(input)), screen_(std::move(screen)) {
  start(true);
}

void TerminalKeyboard::start(bool raw) {
  // A program in the background leaves the terminal to the one in front.
  if (::isatty(fd_) == 0 || ::tcgetpgrp(fd_) != ::getpgrp()) return;
  if (::tcgetattr(fd_, &saved_) != 0 || ::pipe(wake_) != 0) return;
  termios reading = saved_;
  reading.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // Ctrl+C still interrupts
  if (raw) {
    // Every key as it is typed: Ctrl+S, Ctrl+Q, Ctrl+V and Enter are keys, not the terminal's own.
    reading.c_lflag &= static_cast<tcflag_t>(~IEXTEN);
    reading.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP));
  }
  reading.c_cc[VMIN] = 1;
  reading.c_cc[VTIME] = 0;
  const auto keep = [](const std::string& from, char(&to)[256], std::size_t& size) {
    size = std::min(from.size(), sizeof to);
    std::copy_n(from.data(), size, to);
  };
  keep(screen_.enter, screen_enter, screen_enter_size);
  keep(screen_.leave, screen_leave, screen_leave_size);
  screen_fd = screen_.fd;
  continued_fd = screen_.continued;
  screen_taken.store(true);
  restore_terminal_on_signals(fd_, saved_, reading);
  ::tcsetattr(fd_, TCSANOW, &reading);
  write_screen(screen_.fd, screen_.enter.data(), screen_.enter.size());
  thread_ = std::thread([this] { run(); });
}

TerminalKeyboard::~TerminalKeyboard() {
  if (thread_.joinable()) {
    const char stop = 0;
    while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    restore_fd.store(-1);
    // In the background the terminal is the shell's, given back as the program stopped; a change of its
    // settings or a write from there would stop the program again (SIGTTOU) instead of ending it. The
    // settings first: they need no room in a terminal that takes nothing.
    if (in_front(fd_)) {
      ::tcsetattr(fd_, TCSANOW, &saved_);
      give_back_screen(screen_.fd, screen_.leave.data(), screen_.leave.size());
    }
    leave_signals();
    screen_fd = -1;
    continued_fd = -1;
  }
  for (int f : wake_) {
    if (f >= 0) ::close(f);
  }
}

void TerminalKeyboard::run() {
  // An escape sequence comes whole or within this; a lone Escape is then the Escape key.
  constexpr int kSequenceWithin = 50;  // milliseconds
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const bool waiting = input_.incomplete && input_.incomplete();
    const int ready = ::poll(fds, 2, waiting ? kSequenceWithin : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) {
      input_.quiet();
      continue;
    }
    if (fds[1].revents != 0) return;
    const bool gone = (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0;
    char buffer[256];
    const ssize_t n = gone ? 0 : ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // The end of a terminal's input is its hang-up: the connection is lost.
      if (input_.lost) input_.lost();
      return;
    }
    input_.bytes(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace korva
