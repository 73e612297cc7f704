#include "platform/video_bios.h"

#include <algorithm>

namespace korva {

bool VideoBios::set_mode(int mode) {
  VideoAdapter& v = machine_.video();
  if (!machine_.host().show_mode(mode)) return false;
  v.mode = mode;
  v.page = 0;
  v.cursor_row = 0;
  v.cursor_column = 0;
  if (v.graphics()) {
    v.memory.bytes.fill(0);
    v.columns = 40;
    v.colors.value = 0x30;  // background 0, intensity on, palette 1
  } else {
    // Text memory holds a character and an attribute a cell: blanks in light grey on black.
    for (std::size_t i = 0; i < v.memory.bytes.size(); i += 2) {
      v.memory.bytes[i] = 0x20;
      v.memory.bytes[i + 1] = 0x07;
    }
    v.columns = mode <= 1 ? 40 : 80;
    v.colors.value = 0;
  }
  machine_.present();
  return true;
}

VideoModeInfo VideoBios::get_mode() const {
  const VideoAdapter& v = machine_.video();
  return {v.mode, v.columns, v.page};
}

void VideoBios::set_color_palette(int sub_function, std::uint8_t value) {
  ColorSelect& c = machine_.video().colors;
  if (sub_function == 0) {
    c.value = static_cast<std::uint8_t>((c.value & 0x20) | (value & 0x1F));
  } else {
    c.value = static_cast<std::uint8_t>((c.value & 0x1F) | ((value & 1) << 5));
  }
  machine_.present();
}

void VideoBios::select_page(int page) { machine_.video().page = page; }

void VideoBios::get_cursor(int& row, int& column, std::uint16_t& shape) const {
  const VideoAdapter& v = machine_.video();
  row = v.cursor_row;
  column = v.cursor_column;
  shape = v.cursor_shape;
}

void VideoBios::set_cursor_shape(std::uint16_t shape) { machine_.video().cursor_shape = shape; }

void VideoBios::set_cursor(int row, int column) {
  VideoAdapter& v = machine_.video();
  v.cursor_row = std::clamp(row, 0, 24);
  v.cursor_column = std::clamp(column, 0, v.columns - 1);
}

}  // namespace korva
