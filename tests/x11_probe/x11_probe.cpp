// SPDX-License-Identifier: GPL-2.0-or-later
// A small X client for the live window's tests: finds a window by name, watches for its first
// picture, captures it as a PNG and asks it to close as a window manager would.
//
//   korva_x11_probe find NAME TIMEOUT_MS          prints the id of the shown window called NAME
//   korva_x11_probe first-picture NAME TIMEOUT_MS prints the monotonic time (ns) at which the shown
//                                                 window NAME first has a pixel that is not black
//   korva_x11_probe capture WINDOW FILE.png       the window's contents
//   korva_x11_probe close WINDOW                  WM_DELETE_WINDOW, as the window's close button
//   korva_x11_probe gone WINDOW TIMEOUT_MS        waits until the window is no longer shown
//   korva_x11_probe wm                            a window manager of the least kind, until killed: it
//                                                 maps and configures windows as asked and gives them
//                                                 the whole screen when they ask for fullscreen
// Exit status 0 on success, 1 on a time-out or failure.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/png_file.h"

namespace {

using Clock = std::chrono::steady_clock;

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // windows come and go while we look

bool shown(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

std::string name_of(Display* d, Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) {
    out = name;
    XFree(name);
  }
  return out;
}

Window find_shown(Display* d, Window under, const std::string& name) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, under, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    if (name_of(d, children[i]) == name && shown(d, children[i])) found = children[i];
    if (found == 0) found = find_shown(d, children[i], name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

Window wait_for(Display* d, const std::string& name, Clock::time_point deadline) {
  for (;;) {
    if (Window w = find_shown(d, DefaultRootWindow(d), name)) return w;
    if (Clock::now() > deadline) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// 0xRRGGBB of one pixel read back from the server.
unsigned long rgb_of(XImage* image, int x, int y) {
  const unsigned long p = XGetPixel(image, x, y);
  auto channel = [p](unsigned long mask) {
    if (mask == 0) return 0ul;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return ((p & mask) >> shift) * 255 / max;
  };
  return channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
}

bool any_lit(Display* d, Window w) {
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, w, &a) == 0 || a.width <= 0 || a.height <= 0) return false;
  // A grid of points over the middle of the window; the letterbox bars stay black.
  for (int gy = 1; gy < 8; ++gy) {
    for (int gx = 1; gx < 8; ++gx) {
      XImage* image = XGetImage(d, w, a.width * gx / 8, a.height * gy / 8, 1, 1, AllPlanes, ZPixmap);
      if (image == nullptr) continue;
      const unsigned long c = rgb_of(image, 0, 0);
      XDestroyImage(image);
      if (c != 0) return true;
    }
  }
  return false;
}

long parse_long(const char* text) { return std::strtol(text, nullptr, 0); }

// Enough of a window manager for fullscreen to be asked for and given.
int run_window_manager(Display* d) {
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  const Atom wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  const Window me = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XChangeProperty(d, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&me), 1);
  XChangeProperty(d, me, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&me), 1);
  XChangeProperty(d, me, wm_name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>("probe"), 5);
  const Atom list[] = {state, fullscreen};
  XChangeProperty(d, root, supported, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(list), 2);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);

  struct Saved {
    Window window;
    int x, y, width, height;
  };
  std::vector<Saved> windowed;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapRequest) {
      XMapWindow(d, e.xmaprequest.window);
    } else if (e.type == ConfigureRequest) {
      const XConfigureRequestEvent& r = e.xconfigurerequest;
      XWindowChanges c{};
      c.x = r.x;
      c.y = r.y;
      c.width = r.width;
      c.height = r.height;
      c.border_width = r.border_width;
      c.sibling = r.above;
      c.stack_mode = r.detail;
      XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &c);
    } else if (e.type == ClientMessage && e.xclient.message_type == state &&
               (static_cast<Atom>(e.xclient.data.l[1]) == fullscreen ||
                static_cast<Atom>(e.xclient.data.l[2]) == fullscreen)) {
      const Window w = e.xclient.window;
      auto saved = std::find_if(windowed.begin(), windowed.end(), [w](const Saved& s) { return s.window == w; });
      const long action = e.xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
      const bool make_full = action == 1 || (action == 2 && saved == windowed.end());
      if (make_full && saved == windowed.end()) {
        XWindowAttributes a{};
        XGetWindowAttributes(d, w, &a);
        windowed.push_back({w, a.x, a.y, a.width, a.height});
        XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(DisplayWidth(d, DefaultScreen(d))),
                          static_cast<unsigned>(DisplayHeight(d, DefaultScreen(d))));
        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&fullscreen),
                        1);
      } else if (!make_full && saved != windowed.end()) {
        XMoveResizeWindow(d, w, saved->x, saved->y, static_cast<unsigned>(saved->width),
                          static_cast<unsigned>(saved->height));
        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
        windowed.erase(saved);
      }
    }
    XFlush(d);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: korva_x11_probe find|first-picture|capture|close|gone ...\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "korva_x11_probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const std::string command = argv[1];
  int status = 1;
  if ((command == "find" || command == "first-picture") && argc == 4) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(parse_long(argv[3]));
    const Window w = wait_for(d, argv[2], deadline);
    if (w != 0 && command == "find") {
      std::printf("%lu\n", w);
      status = 0;
    }
    if (w != 0 && command == "first-picture") {
      while (Clock::now() <= deadline) {
        if (any_lit(d, w)) {
          std::printf(
              "%lld\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count()));
          status = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
  } else if (command == "capture" && argc == 4) {
    const Window w = static_cast<Window>(parse_long(argv[2]));
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) != 0) {
      XImage* image =
          XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
      if (image != nullptr) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * 3);
        std::size_t i = 0;
        for (int y = 0; y < a.height; ++y) {
          for (int x = 0; x < a.width; ++x) {
            const unsigned long c = rgb_of(image, x, y);
            rgb[i++] = static_cast<std::uint8_t>(c >> 16);
            rgb[i++] = static_cast<std::uint8_t>(c >> 8);
            rgb[i++] = static_cast<std::uint8_t>(c);
          }
        }
        XDestroyImage(image);
        const std::string error = korva::write_png_rgb(argv[3], a.width, a.height, rgb.data());
        if (error.empty())
          status = 0;
        else
          std::fprintf(stderr, "korva_x11_probe: %s\n", error.c_str());
      }
    }
  } else if (command == "close" && argc == 3) {
    const Window w = static_cast<Window>(parse_long(argv[2]));
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    if (XSendEvent(d, w, False, NoEventMask, &e) != 0) status = 0;
    XSync(d, False);
  } else if (command == "gone" && argc == 4) {
    const Window w = static_cast<Window>(parse_long(argv[2]));
    const auto deadline = Clock::now() + std::chrono::milliseconds(parse_long(argv[3]));
    while (Clock::now() <= deadline) {
      if (!shown(d, w)) {
        status = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  } else if (command == "wm") {
    status = run_window_manager(d);
  } else {
    std::fprintf(stderr, "korva_x11_probe: bad arguments\n");
    status = 2;
  }
  XCloseDisplay(d);
  return status;
}
