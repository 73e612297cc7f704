#pragma once
// The video BIOS functions that the screen services and the start-up and end of the program call.

#include <cstdint>

#include "platform/machine.h"

namespace korva {

struct VideoModeInfo {
  int mode = 0;
  int columns = 0;
  int page = 0;
};

class VideoBios {
 public:
  explicit VideoBios(Machine& machine) : machine_(machine) {}

  // Function 00h. Clears all display memory; mode 4 leaves background 0, palette 1, intensity on.
  // False when the display cannot show the mode; the mode in force then stays.
  bool set_mode(int mode);

  // Function 0Fh.
  VideoModeInfo get_mode() const;

  // Function 0Bh: sub-function 0 sets background and intensity from bits 0-4, 1 the palette from bit 0.
  void set_color_palette(int sub_function, std::uint8_t value);

  // Function 05h.
  void select_page(int page);

  // Functions 03h, 01h, 02h. Rows and columns count from 0.
  void get_cursor(int& row, int& column, std::uint16_t& shape) const;
  void set_cursor_shape(std::uint16_t shape);
  void set_cursor(int row, int column);

 private:
  Machine& machine_;
};

}  // namespace korva
