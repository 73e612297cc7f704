// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Wakes the window's thread from another thread without a trip through the display server: an eventfd,
// polled beside the X connection. SDL's own wake-up (SDL_PushEvent while the window waits) sends an event
// to the window through the server, which costs both sides a round of system calls and the server a wake.
// Only for X11; elsewhere the window is woken through SDL.

#include <memory>

struct SDL_Window;

namespace korva {

class WindowWake {
 public:
  // For a window on X11 with an eventfd to spare; null otherwise.
  static std::unique_ptr<WindowWake> for_window(SDL_Window* window);
  ~WindowWake();
  WindowWake(const WindowWake&) = delete;
  WindowWake& operator=(const WindowWake&) = delete;

  // From any thread: the next wait() returns at once, or the one in progress does.
  void ring();
  enum class Woken { TimeUp, Rung, Connection };
  // Sleeps until the X connection has something to read (Connection: a signal's interruption too), ring()
  // is called (Rung), or `timeout_ms` has passed (-1: no limit). Events that Xlib has read already are not
  // seen: pump them into SDL's queue (SDL_PumpEvents) after the last call that talked to the server, before
  // this. A ring is taken with the wait that it ends.
  Woken wait(int timeout_ms);

 private:
  WindowWake(int connection, int bell) : connection_(connection), bell_(bell) {}
  void take_ring();
  int connection_;
  int bell_;
};

}  // namespace korva
