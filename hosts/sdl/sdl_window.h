// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window that shows the card's screen: 320 x 200 at the 4:3 shape of the monitors of its day (each
// pixel 1.2 times as tall as wide), letterboxed, scaled sharply (SharpScaler). It draws into the window's
// own pixels without a graphics context, and a change redraws only the rows it touched.

#include <memory>
#include <optional>
#include <string>

#include "platform/sharp_scaler.h"
#include "platform/video_memory.h"

struct SDL_Surface;
struct SDL_Window;

namespace korva {

class SdlWindow {
 public:
  // Creates the window hidden. Null with the reason in `error` when none can be opened.
  static std::unique_ptr<SdlWindow> create(int scale, bool fullscreen, std::string& error);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void show();  // drawn by the next draw()
  void hide();
  bool shown() const { return shown_; }
  SDL_Window* sdl_window() const { return window_; }
  void toggle_fullscreen();

  // A new picture to show.
  void set_picture(const VideoMemory& memory, ColorSelect colors);
  // The whole window is drawn again at the next draw() (exposed, resized).
  void invalidate() { whole_ = true; }
  // Draws what changed since the last draw.
  void draw();

  // Writes the picture as a PNG into the current directory under a new name; gives the name, or an
  // error in words in `error`.
  std::string save_screenshot(std::string& error) const;

 private:
  SdlWindow() = default;

  SDL_Window* window_ = nullptr;
  bool shown_ = false;
  std::optional<VideoMemory> memory_;  // what picture_ shows, with colors_
  ColorSelect colors_;
  ScreenPixels picture_{};
  std::optional<VideoMemory> drawn_;  // what the window shows, with drawn_colors_
  ColorSelect drawn_colors_;
  int changed_first_ = 0;  // the screen rows that differ from what the window shows, first to last
  int changed_last_ = -1;
  bool whole_ = true;
  SharpScaler scaler_;
  PictureArea area_{};             // where the picture goes in the window
  SDL_Surface* canvas_ = nullptr;  // the window's size in 0x00RRGGBB, when its own pixels are another format
};

}  // namespace korva
