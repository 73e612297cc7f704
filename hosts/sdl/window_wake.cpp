// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/sdl/window_wake.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace korva {

// Lets a thread sleep in one poll on both the X connection and an eventfd, which other threads
// write to end that sleep. The eventfd adds up rings until a wait takes them, so one that comes
// before the wait is not lost.
std::unique_ptr<WindowWake> WindowWake::for_window(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  const int connection = ConnectionNumber(info.info.x11.display);
  const int bell = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (connection < 0 || bell < 0) {
    if (bell >= 0) ::close(bell);
    return nullptr;
  }
  return std::unique_ptr<WindowWake>(new WindowWake(connection, bell));
#else
  (void)window;
  return nullptr;
#endif
}

// The connection's descriptor belongs to Xlib and stays open.
WindowWake::~WindowWake() { ::close(bell_); }

void WindowWake::ring() {
  const std::uint64_t one = 1;
  // Only a full counter could refuse it, and then the bell is rung already.
  [[maybe_unused]] const ssize_t n = ::write(bell_, &one, sizeof one);
}

WindowWake::Woken WindowWake::wait(int timeout_ms) {
  std::array<pollfd, 2> fds{{{connection_, POLLIN, 0}, {bell_, POLLIN, 0}}};
  const int n = ::poll(fds.data(), fds.size(), timeout_ms);
  if (n == 0) return Woken::TimeUp;
  // With both ready the answer is Connection and the ring is taken too, so Connection does not
  // mean that nobody rang.
  if (n < 0 || fds[0].revents != 0) {
    if (n > 0 && fds[1].revents != 0) take_ring();
    return Woken::Connection;
  }
  take_ring();
  return Woken::Rung;
}

void WindowWake::take_ring() {
  // One read takes the whole count: three rings read as 3 and leave 0.
  std::uint64_t rung = 0;
  [[maybe_unused]] const ssize_t taken = ::read(bell_, &rung, sizeof rung);
}

}  // namespace korva
