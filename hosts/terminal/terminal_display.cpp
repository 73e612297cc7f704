// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "hosts/live/terminal_output.h"

namespace korva {
namespace {

using Clock = std::chrono::steady_clock;

// The codes of the bytes that wake the display.
constexpr char kFrame = 'f';
constexpr char kMode = 'm';
constexpr char kEnd = 'e';
constexpr char kResized = 'w';
constexpr char kRedraw = 1;  // after a continue: the terminal shows nothing of the picture

// The card changes its screen in bursts (twenty lights at once): the picture is drawn once a burst has
// settled, and never sooner than kDrawInterval after the last, so that a slow connection gets few.
constexpr auto kSettle = std::chrono::milliseconds(2);
constexpr auto kDrawInterval = std::chrono::milliseconds(20);

std::atomic<int> resize_fd{-1};
// Handlers between reading resize_fd and their write: the pipe is closed only once none is, so that a
// handler on another thread never writes into a descriptor that has been closed and given to a file.
std::atomic<int> resize_writers{0};
static_assert(std::atomic<int>::is_always_lock_free, "the resize handler touches these in a signal");
struct sigaction previous_resize {};

void on_resize(int /*signal*/) {
  const int saved_errno = errno;
  resize_writers.fetch_add(1);
  const int fd = resize_fd.load();
  const char code = kResized;
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &code, 1);
  }
  resize_writers.fetch_sub(1);
  errno = saved_errno;
}

// The numbers of a control sequence's parameters, "6;20;10" as {6, 20, 10}.
std::vector<int> numbers(const std::string& text) {
  std::vector<int> out(1, 0);
  for (const char c : text) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9' && out.back() < 100'000) {
      out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

// The parameters of each "ESC [ <prefix> ... <final>" in `answers`.
std::vector<std::vector<int>> sequences(const std::string& answers, const std::string& prefix, char final) {
  std::vector<std::vector<int>> out;
  const std::string start = "\x1b[" + prefix;
  for (std::size_t at = answers.find(start); at != std::string::npos; at = answers.find(start, at + 1)) {
    std::size_t end = at + start.size();
    while (end < answers.size() && ((answers[end] >= '0' && answers[end] <= '9') || answers[end] == ';')) ++end;
    if (end < answers.size() && answers[end] == final) {
      out.push_back(numbers(answers.substr(at + start.size(), end - at - start.size())));
    }
  }
  return out;
}

// Stopped and continued in the background: the terminal is the shell's, and a write to it could stop the
// program again (SIGTTOU). A terminal that is no process's controlling one has no background.
bool in_background(int fd) {
  const pid_t front = ::tcgetpgrp(fd);
  return front > 0 && front != ::getpgrp();
}

}  // namespace

TerminalSize terminal_size(int fd, const TerminalSize& fallback) {
  TerminalSize size = fallback;
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    if (sane_cell(ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row)) {
      size.cell_width = ws.ws_xpixel / ws.ws_col;
      size.cell_height = ws.ws_ypixel / ws.ws_row;
    }
  }
  return size;
}

TerminalAbilities ask_terminal(int in, int out, std::optional<TerminalMode> mode, const char* colorterm,
                               int answer_within_ms) {
  TerminalAbilities a;
  const std::string ct = colorterm != nullptr ? colorterm : "";
  a.depth = ct == "truecolor" || ct == "24bit" ? ColorDepth::TrueColor : ColorDepth::Palette256;
  a.size = terminal_size(out, TerminalSize{});
  if (mode) a.mode = *mode;
  const bool know_cells = a.size.cell_width > 0;
  if ((mode && (*mode == TerminalMode::Symbols || know_cells)) || ::isatty(in) == 0) return a;

  // The questions, each answered by the terminals that know it, then the device attributes, which every
  // terminal answers, last: its answer ends the waiting.
  std::string ask = "\x1b[16t\x1b[14t";  // the cell's size, the text area's, in pixels
  if (!mode) ask = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[>0q" + ask;  // kitty images, the name
  ask += "\x1b[c";
  termios saved{};
  if (::tcgetattr(in, &saved) != 0) return a;
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  ::tcsetattr(in, TCSANOW, &quiet);
  std::string answers;
  std::string_view asking = ask;
  if (write_to_terminal(out, asking, answer_within_ms) == WriteEnd::Written) {
    const auto until = Clock::now() + std::chrono::milliseconds(answer_within_ms);
    while (sequences(answers, "?", 'c').empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{in, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n > 0) answers.append(buffer, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }
  ::tcsetattr(in, TCSANOW, &saved);

  for (const std::vector<int>& p : sequences(answers, "", 't')) {
    if (p.size() == 3 && p[0] == 6 && sane_cell(p[2], p[1])) {
      a.size.cell_height = p[1];
      a.size.cell_width = p[2];
    } else if (p.size() == 3 && p[0] == 4 && sane_cell(p[2] / a.size.columns, p[1] / a.size.rows) &&
               a.size.cell_width == 0) {
      a.size.cell_height = p[1] / a.size.rows;
      a.size.cell_width = p[2] / a.size.columns;
    }
  }
  if (mode) return a;
  const bool cells = a.size.cell_width > 0 && a.size.cell_height > 0;
  bool sixel = false;
  for (const std::vector<int>& p : sequences(answers, "?", 'c')) {
    for (std::size_t i = 1; i < p.size(); ++i) sixel = sixel || p[i] == 4;
  }
  if (!cells) {
    a.mode = TerminalMode::Symbols;  // an image is drawn in pixels: without their size, symbols
  } else if (answers.find("\x1b_Gi=31;OK") != std::string::npos) {
    a.mode = TerminalMode::Kitty;
  } else if (answers.find("\x1bP>|iTerm2") != std::string::npos) {
    a.mode = TerminalMode::Iterm;
  } else if (sixel) {
    a.mode = TerminalMode::Sixel;
  }
  return a;
}

TerminalDisplay::TerminalDisplay(int out, const TerminalAbilities& abilities)
    : out_(out), picture_(abilities.mode, abilities.depth), size_(abilities.size) {
  picture_.resize(size_);
  // Never blocking: a wake that finds the pipe full finds one waiting already, and the handlers write here.
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) == 0) {
    resize_fd.store(wake_[1]);
    struct sigaction action {};
    action.sa_handler = on_resize;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGWINCH, &action, &previous_resize);
  }
}

TerminalDisplay::~TerminalDisplay() {
  if (wake_[1] >= 0) {
    ::sigaction(SIGWINCH, &previous_resize, nullptr);
    resize_fd.store(-1);
    // A handler already past its load finishes one non-blocking write: microseconds, and only at the end.
    while (resize_writers.load() != 0) std::this_thread::yield();
  }
  for (const int f : wake_) {
    if (f >= 0) ::close(f);
  }
}

std::string TerminalDisplay::enter_sequence() {
  // The alternate screen, the cursor hidden, no wrapping at the right edge, cleared.
  return "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
}

std::string TerminalDisplay::leave_sequence() const {
  // A sequence cut short by a signal is cancelled first; a terminal without an alternate screen (the Linux
  // console) is left cleared. The modes are set again once the main screen is back, where a terminal
  // restores what it saved as it went to the alternate screen.
  return std::string("\x18").append(picture_.clear()) +
         "\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[?7h\x1b[?25h";
}

void TerminalDisplay::wake(char code) {
  if (wake_[1] < 0) return;
  while (::write(wake_[1], &code, 1) < 0 && errno == EINTR) {
  }
}

void TerminalDisplay::finished() {
  finished_.store(true);
  wake(kEnd);
}

bool TerminalDisplay::show_mode(int bios_mode) {
  {
    std::lock_guard lock(mutex_);
    graphics_ = bios_mode == bios_mode::kGraphics4 || bios_mode == bios_mode::kGraphics4Mono;
  }
  wake(kMode);
  return true;
}

void TerminalDisplay::present(const VideoAdapter& adapter) {
  {
    std::lock_guard lock(mutex_);
    memory_ = adapter.memory;
    colors_ = adapter.colors;
  }
  // One wake for any number of changes until the display has taken the picture.
  if (!frame_pending_.exchange(true)) wake(kFrame);
}

void TerminalDisplay::take_wakes(Wanted& wanted) {
  char codes[64];
  const ssize_t n = ::read(wake_[0], codes, sizeof codes);
  for (ssize_t i = 0; i < n; ++i) {
    switch (codes[i]) {
      case kFrame:
        frame_pending_.store(false);  // a change after the copy that follows wakes the display again
        wanted.picture = true;
        break;
      case kMode: wanted.picture = true; break;
      case kRedraw: wanted.whole = true; break;
      case kResized: {
        const TerminalSize now = terminal_size(out_, size_);
        if (now != size_) {
          size_ = now;
          picture_.resize(size_);
          wanted.whole = true;
        }
        break;
      }
      default: break;
    }
  }
}

bool TerminalDisplay::write_out(const std::string& bytes, Wanted& wanted) {
  // In pieces, so that a stop in the middle, continued in the background, leaves the shell's screen alone.
  constexpr std::size_t kPiece = 16384;
  std::string_view left = bytes;
  while (!left.empty() && !finished_.load()) {
    if (in_background(out_)) {
      wanted.whole = true;  // drawn again when continued in front
      return true;
    }
    std::string_view piece = left.substr(0, kPiece);
    const std::size_t size = piece.size();
    const WriteEnd end = write_to_terminal(out_, piece, -1, wake_[0]);
    left.remove_prefix(size - piece.size());
    if (end == WriteEnd::Gone || end == WriteEnd::Late) return false;
    if (end == WriteEnd::Woken) take_wakes(wanted);
  }
  return true;
}

bool TerminalDisplay::run() {
  Clock::time_point last_draw{};
  Clock::time_point draw_at{};
  bool draw_due = false;
  bool whole = false;  // the terminal shows nothing of the picture: cleared first
  bool drawn = false;  // something of the picture is on the terminal
  Wanted wanted;       // by the wakes since they were last looked at
  while (!finished_.load()) {
    int timeout = -1;
    if (draw_due) {
      timeout = static_cast<int>(
          std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(draw_at - Clock::now()).count()));
    }
    pollfd p{wake_[0], POLLIN, 0};
    if (::poll(&p, 1, timeout) > 0) take_wakes(wanted);
    const Clock::time_point now = Clock::now();
    if (wanted.picture || wanted.whole) {
      whole = whole || wanted.whole;
      const Clock::time_point at = std::max(now + (whole ? Clock::duration{} : kSettle), last_draw + kDrawInterval);
      draw_at = draw_due ? std::min(draw_at, at) : at;
      draw_due = true;
      wanted = Wanted{};
    }
    if (!draw_due || Clock::now() < draw_at) continue;
    draw_due = false;
    if (in_background(out_)) {
      whole = true;  // the terminal is the shell's until continued in front, which draws it whole
      continue;
    }
    last_draw = Clock::now();
    std::string out;
    if (whole) {
      out = "\x1b[0m\x1b[H\x1b[2J" + picture_.clear();
      picture_.invalidate();
      whole = false;
    }
    VideoMemory memory;
    ColorSelect colors;
    bool graphics = false;
    {
      std::lock_guard lock(mutex_);
      memory = memory_;
      colors = colors_;
      graphics = graphics_;
    }
    if (graphics) {
      out += picture_.draw(memory, colors);
      drawn = true;
    } else if (drawn) {
      // A text mode is the terminal's own: the picture goes.
      out += "\x1b[0m\x1b[H\x1b[2J" + picture_.clear();
      picture_.invalidate();
      drawn = false;
    }
    if (!write_out(out, wanted)) return false;
  }
  return true;
}

}  // namespace korva
