#pragma once
// The window that shows the card's screen: 320 x 200 at the 4:3 shape of the monitors of its day (each
// pixel 1.2 times as tall as wide), letterboxed. The picture is scaled up by whole numbers without
// smoothing, then brought to the final size in one smooth step, so that it stays sharp and no row is
// doubled more often than another.

#include <SDL.h>

#include <memory>
#include <string>

#include "screen/video_memory.h"

namespace korva {

inline constexpr double kPixelAspect = 1.2;  // 320 x 200 shown at 4:3

// Where the 4:3 picture goes in an output of this size: as large as fits, centred.
SDL_Rect letterbox(int output_width, int output_height);

class SdlWindow {
 public:
  // Creates the window hidden. Null with the reason in `error` when none can be opened.
  static std::unique_ptr<SdlWindow> create(int scale, bool fullscreen, std::string& error);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  std::uint32_t id() const { return SDL_GetWindowID(window_); }
  void show();  // drawn by the next draw()
  void hide();
  bool shown() const { return shown_; }
  void toggle_fullscreen();

  // A new picture to show; drawn at once when the window is shown.
  void set_picture(const VideoMemory& memory, ColorSelect colors);
  // Draws the picture again (exposed, resized, or a new picture).
  void draw();
  // The renderer lost its textures: they are made anew.
  void reset_textures();

  // Writes the picture as a PNG into the current directory under a new name; gives the name, or an
  // error in words in `error`.
  std::string save_screenshot(std::string& error) const;

 private:
  SdlWindow() = default;
  bool ensure_textures(int scaled_width, int scaled_height);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* screen_ = nullptr;  // 320 x 200, as the adapter shows it
  SDL_Texture* scaled_ = nullptr;  // whole multiples of it
  int scaled_width_ = 0;
  int scaled_height_ = 0;
  bool targets_ = false;  // the renderer can draw into a texture
  bool shown_ = false;
  bool uploaded_ = false;
  ScreenImage image_{};
};

}  // namespace korva
