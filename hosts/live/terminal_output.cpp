// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/live/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace korva {
namespace {

// What one write() is given: a description of its own takes what there is room for and returns; a blocking
// one would wait for room for all it is given, so it is given little.
constexpr std::size_t kPiece = 16384;
constexpr std::size_t kBlockingPiece = 256;
// poll() finds room that a write then cannot use (a line end that grows to two bytes in one byte of room):
// the writer waits this long before it tries again, rather than spin.
constexpr int kRoomAgainMs = 10;
// How soon what is queued for the terminal, at most the system's buffer, is taken by one that reads at all.
constexpr int kQueueTakenWithinMs = 200;

long long now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Whether `a` and `b` write to the same terminal, whatever names they were opened by (/dev/tty stands for
// the controlling one).
bool same_terminal(int a, int b) {
  unsigned int device_a = 0;
  unsigned int device_b = 0;
  return ::ioctl(a, TIOCGDEV, &device_a) == 0 && ::ioctl(b, TIOCGDEV, &device_b) == 0 && device_a == device_b;
}

int open_again(int fd) {
  if (::isatty(fd) == 0) return -1;
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  char name[256];
  // The controlling terminal's own name last: it opens where the terminal's device does not let this user.
  const char* names[] = {proc, ::ttyname_r(fd, name, sizeof name) == 0 ? name : nullptr, "/dev/tty"};
  for (const char* n : names) {
    const int again = n != nullptr ? ::open(n, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (again >= 0 && same_terminal(fd, again)) return again;
    if (again >= 0) ::close(again);
  }
  return -1;
}

}  // namespace

TerminalOutput::TerminalOutput(int fd) : fd_(fd) {
  const int again = open_again(fd);
  if (again >= 0) {
    fd_ = again;
    own_ = true;
  }
}

TerminalOutput::~TerminalOutput() {
  if (own_) ::close(fd_);
}

WriteEnd write_to_terminal(int fd, std::string_view& bytes, int within_ms, int wake_fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  const std::size_t piece = flags >= 0 && (flags & O_NONBLOCK) != 0 ? kPiece : kBlockingPiece;
  const long long until = now_ms() + std::max(within_ms, 0);
  const auto left = [&] { return within_ms < 0 ? -1 : static_cast<int>(std::max(until - now_ms(), 0LL)); };
  while (!bytes.empty()) {
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(p, wake_fd >= 0 ? 2 : 1, left());
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return WriteEnd::Gone;
    }
    if (wake_fd >= 0 && p[1].revents != 0) return WriteEnd::Woken;
    if (ready == 0) return WriteEnd::Late;
    if ((p[0].revents & POLLOUT) == 0) return WriteEnd::Gone;  // an error or a hang-up, and no room
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), piece));
    if (n < 0 && errno == EAGAIN) {
      ::poll(p + 1, wake_fd >= 0 ? 1 : 0, std::min(kRoomAgainMs, left() < 0 ? kRoomAgainMs : left()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return WriteEnd::Gone;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return WriteEnd::Written;
}

WriteEnd give_back_terminal(int fd, std::string_view bytes) {
  std::string_view left = bytes;
  const WriteEnd end = write_to_terminal(fd, left, kQueueTakenWithinMs);
  if (end != WriteEnd::Late) return end;
  ::tcflush(fd, TCOFLUSH);
  left = bytes;  // whole again: what was written of it may have been thrown away with the rest
  return write_to_terminal(fd, left, kGiveBackWithinMs);
}

}  // namespace korva
