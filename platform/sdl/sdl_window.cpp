/*
 * Shows the 320 x 200 picture through SDL and saves it as a PNG. set_picture() renders the
 * adapter's memory into image_ and marks the texture stale; draw() uploads it if needed, enlarges
 * it into a second texture and stretches that onto the window. The textures are made on demand by
 * ensure_textures(), so a resize or a lost renderer needs no more than another draw(). Screenshots
 * come from image_, and so do not depend on the window's size or visibility.
 */
#include "platform/sdl/sdl_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/png_file.h"

namespace korva {

// Cross-multiplied to compare the shapes without fractions. For 1920 x 1080, 5760 > 4320, so the
// width becomes (8640 + 3) / 6 = 1440 and x is 240; for 600 x 800 the height becomes 450 and y is
// 175.
SDL_Rect letterbox(int output_width, int output_height) {
  SDL_Rect r{0, 0, output_width, output_height};
  if (output_width * 3 > output_height * 4) {
    r.w = (output_height * 8 + 3) / 6;  // 4/3 of the height, rounded
  } else {
    r.h = (output_width * 6 + 4) / 8;  // 3/4 of the width, rounded
  }
  r.w = std::max(1, std::min(r.w, output_width));
  r.h = std::max(1, std::min(r.h, output_height));
  r.x = (output_width - r.w) / 2;
  r.y = (output_height - r.h) / 2;
  return r;
}

std::unique_ptr<SdlWindow> SdlWindow::create(int scale, bool fullscreen, std::string& error) {
  std::unique_ptr<SdlWindow> w(new SdlWindow());
  if (scale <= 0) {
    // The largest whole multiple of 320 x 240 that leaves a tenth of the desktop free.
    SDL_Rect usable{0, 0, 1024, 768};
    // If the query fails, the 1024 x 768 set above stands and gives a scale of 2. A usable 1920 x
    // 1080 gives min(1728 / 320, 972 / 240) = 4.
    SDL_GetDisplayUsableBounds(0, &usable);
    scale = std::max(1, std::min(usable.w * 9 / 10 / 320, usable.h * 9 / 10 / 240));
  }
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  w->window_ =
      SDL_CreateWindow("korva", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale, flags);
  if (w->window_ == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(w->window_, 160, 120);
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
  if (w->renderer_ == nullptr) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (w->renderer_ == nullptr) {
    error = SDL_GetError();
    // Dropping `w` runs the destructor, which frees whatever had been made by then; the error text
    // is copied before that.
    return nullptr;
  }
  w->targets_ = SDL_RenderTargetSupported(w->renderer_) == SDL_TRUE;
  if (!w->ensure_textures(320, 200)) {
    error = SDL_GetError();
    return nullptr;
  }
  return w;
}

SdlWindow::~SdlWindow() {
  // Textures belong to the renderer and the renderer to the window, so they go in the reverse
  // order of their making.
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (screen_ != nullptr) SDL_DestroyTexture(screen_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

// False only when the screen texture cannot be made, as nothing can be drawn without it. The
// scaled texture is optional: without it draw() stretches the screen texture directly. It is made
// anew only when its size changes.
bool SdlWindow::ensure_textures(int scaled_width, int scaled_height) {
  if (screen_ == nullptr) {
    screen_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
    if (screen_ == nullptr) return false;
    SDL_SetTextureScaleMode(screen_, SDL_ScaleModeNearest);
    // A new texture holds no picture yet, so the next draw() must upload image_ even if it has not
    // changed.
    uploaded_ = false;
  }
  if (!targets_) return true;
  if (scaled_ != nullptr && scaled_width == scaled_width_ && scaled_height == scaled_height_) return true;
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, scaled_width, scaled_height);
  if (scaled_ == nullptr) {
    targets_ = false;  // drawn without the smooth step from now on
    return true;
  }
  SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  scaled_width_ = scaled_width;
  scaled_height_ = scaled_height;
  return true;
}

void SdlWindow::reset_textures() {
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (screen_ != nullptr) SDL_DestroyTexture(screen_);
  scaled_ = screen_ = nullptr;
  scaled_width_ = scaled_height_ = 0;
  // Asked afresh, which also gives the smooth step another chance after an earlier failure had
  // turned it off.
  targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
  ensure_textures(kScreenWidth, kScreenHeight);
}

void SdlWindow::show() {
  if (!shown_) {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    shown_ = true;
  }
}

void SdlWindow::hide() {
  if (shown_) SDL_HideWindow(window_);
  shown_ = false;
}

void SdlWindow::toggle_fullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  draw();
}

void SdlWindow::set_picture(const VideoMemory& memory, ColorSelect colors) {
  // Only memory is touched here; the upload waits for draw(), so several pictures between two
  // draws cost one upload.
  render_screen(memory, colors, image_);
  uploaded_ = false;
}

void SdlWindow::draw() {
  if (!shown_) return;
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  if (out_w <= 0 || out_h <= 0) return;
  const SDL_Rect dst = letterbox(out_w, out_h);
  // Whole multiples up to the largest that fits, without smoothing; the rest in one smooth step.
  const int fx = std::max(1, dst.w / kScreenWidth);
  // In a 1440 x 1080 area the factors are 4 and 5: the picture grows to 1280 x 1000 in whole
  // pixels and is then stretched to fit. An area smaller than the screen uses a factor of 1 and is
  // shrunk in the smooth step.
  const int fy = std::max(1, dst.h / kScreenHeight);
  if (!ensure_textures(fx * kScreenWidth, fy * kScreenHeight)) return;
  if (!uploaded_) {
    SDL_UpdateTexture(screen_, nullptr, image_.data(), kScreenWidth * 3);
    uploaded_ = true;
  }
  SDL_Texture* shown = screen_;
  if (targets_ && scaled_ != nullptr && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
    SDL_RenderCopy(renderer_, screen_, nullptr, nullptr);
    // Back to the window, or the clear and copy below would land in the scaled texture.
    SDL_SetRenderTarget(renderer_, nullptr);
    shown = scaled_;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, shown, nullptr, &dst);
  SDL_RenderPresent(renderer_);
}

std::string SdlWindow::save_screenshot(std::string& error) const {
  char stamp[32];
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // The first name not yet taken: creating it exclusively reserves it, so no earlier file is overwritten.
  for (int n = 1; n < 1000; ++n) {
    std::string name = std::string("korva-") + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Only a taken name is worth another try with the next number; other failures, such as a
      // directory without write permission, end the search.
      if (errno == EEXIST) continue;
      error = "cannot save the screen as " + name + ": " + std::strerror(errno);
      return {};
    }
    ::close(fd);
    // The reserved empty file is filled by name. The name is returned whatever the write reports,
    // so a caller has to look at `error` as well.
    error = write_png_rgb(name, kScreenWidth, kScreenHeight, image_.data(), kPixelAspect);
    return name;
  }
  error = "cannot save the screen: too many pictures taken this second";
  return {};
}

}  // namespace korva
