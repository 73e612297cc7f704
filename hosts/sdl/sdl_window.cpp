// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/sdl/sdl_window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "capture/png_file.h"
#include "hosts/sdl/window_icon.h"

namespace korva {

std::unique_ptr<SdlWindow> SdlWindow::create(int scale, bool fullscreen, std::string& error) {
  std::unique_ptr<SdlWindow> w(new SdlWindow());
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  if (scale <= 0) {
    // The largest whole multiple of 320 x 240 that leaves a tenth of the desktop free.
    scale = std::max(1, std::min(usable.w * 9 / 10 / 320, usable.h * 9 / 10 / 240));
  }
  // A size asked for that the desktop cannot hold would put the window partly off the screen: the largest
  // multiple that it holds instead.
  scale = std::max(1, std::min({scale, usable.w / 320, usable.h / 240}));
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  w->window_ =
      SDL_CreateWindow("korva", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale, flags);
  if (w->window_ == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(w->window_, 160, 120);
  // The program's icon for the window manager's title bar and task switcher (_NET_WM_ICON on X11).
  if (SDL_Surface* icon =
          SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(kWindowIconRgb.data()), kWindowIconSize,
                                             kWindowIconSize, 24, kWindowIconSize * 3, SDL_PIXELFORMAT_RGB24)) {
    SDL_SetWindowIcon(w->window_, icon);
    SDL_FreeSurface(icon);
  }
  if (SDL_GetWindowSurface(w->window_) == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  return w;
}

SdlWindow::~SdlWindow() {
  if (canvas_ != nullptr) SDL_FreeSurface(canvas_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

void SdlWindow::show() {
  if (!shown_) {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    shown_ = true;
    whole_ = true;
  }
}

void SdlWindow::hide() {
  if (shown_) SDL_HideWindow(window_);
  shown_ = false;
}

void SdlWindow::toggle_fullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  whole_ = true;
}

void SdlWindow::set_picture(const VideoMemory& memory, ColorSelect colors) {
  // The card changes a few rows at a time (its lights): only those are worked out again.
  if (!memory_ || colors.value != colors_.value) {
    screen_pixels(memory, colors, picture_);
  } else if (!screen_pixels_changed(memory, *memory_, colors, picture_)) {
    return;
  }
  memory_ = memory;
  colors_ = colors;
  // The rows that differ from what the window shows, found in the display memory (80 bytes a row) rather
  // than in the pixels (1,280): the same colours make the same pixels of the same bytes.
  changed_first_ = 0;
  changed_last_ = -1;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::size_t at = VideoMemory::offset_of(0, y);
    if (!drawn_ || colors.value != drawn_colors_.value ||
        std::memcmp(memory.bytes.data() + at, drawn_->bytes.data() + at, kBytesPerRow) != 0) {
      if (changed_last_ < 0) changed_first_ = y;
      changed_last_ = y;
    }
  }
}

void SdlWindow::draw() {
  if (!shown_) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (surface == nullptr) return;
  const PictureArea area = letterbox(surface->w, surface->h);
  if (area != area_) {
    area_ = area;
    scaler_.resize(area.width, area.height);
    whole_ = true;
  }
  if (!whole_ && changed_last_ < 0) return;

  // The window's own pixels when they are 0x00RRGGBB, else a canvas that is copied into them.
  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(surface);
  SDL_Surface* target = surface;
  if (!direct) {
    if (canvas_ == nullptr || canvas_->w != surface->w || canvas_->h != surface->h) {
      if (canvas_ != nullptr) SDL_FreeSurface(canvas_);
      canvas_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
      if (canvas_ == nullptr) return;
    }
    target = canvas_;
  }
  std::pair<int, int> rows{0, area.height};
  SDL_Rect dirty{0, 0, surface->w, surface->h};
  if (whole_) {
    // The letterbox bars, around the picture that covers the rest.
    const SDL_Rect bars[] = {{0, 0, surface->w, area.y},
                             {0, area.y + area.height, surface->w, surface->h - area.y - area.height},
                             {0, area.y, area.x, area.height},
                             {area.x + area.width, area.y, surface->w - area.x - area.width, area.height}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(target, &bar, 0);
    }
  } else {
    rows = scaler_.rows_showing(changed_first_, changed_last_);
    dirty = SDL_Rect{area.x, area.y + rows.first, area.width, rows.second - rows.first};
  }
  auto* pixels = static_cast<std::uint32_t*>(target->pixels) + static_cast<std::size_t>(area.y) * (target->pitch / 4) +
                 static_cast<std::size_t>(area.x);
  scaler_.scale(picture_.data(), pixels, static_cast<std::size_t>(target->pitch / 4), rows.first, rows.second);
  if (!direct) SDL_BlitSurface(canvas_, &dirty, surface, &dirty);
  SDL_UpdateWindowSurfaceRects(window_, &dirty, 1);
  drawn_ = memory_;
  drawn_colors_ = colors_;
  changed_first_ = 0;
  changed_last_ = -1;
  whole_ = false;
}

std::string SdlWindow::save_screenshot(std::string& error) const {
  ScreenImage rgb{};
  for (std::size_t i = 0; i < picture_.size(); ++i) {
    rgb[3 * i] = static_cast<std::uint8_t>(picture_[i] >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(picture_[i] >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(picture_[i]);
  }
  char stamp[32];
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // The first name not yet taken: creating it exclusively reserves it, so no earlier file is overwritten.
  for (int n = 1; n < 1000; ++n) {
    std::string name = std::string("korva-") + stamp;
    if (n > 1) name.append("-").append(std::to_string(n));
    name += ".png";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = "cannot save the screen as " + name + ": " + std::strerror(errno);
      return {};
    }
    ::close(fd);
    error = write_png_rgb(name, kScreenWidth, kScreenHeight, rgb.data(), kPixelAspect);
    return name;
  }
  error = "cannot save the screen: too many pictures taken this second";
  return {};
}

}  // namespace korva
