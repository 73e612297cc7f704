// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Graphics points, block capture and placement, and the filled box, on the four-colour screen.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "screen/screen_state.h"

namespace korva {

struct ScreenRuntime;

// One point handed to an operation: two 16-bit integers or two single-precision values, either absolute
// screen coordinates or offsets from last_point. It is resolved when the operation uses it.
struct GraphicsPoint {
  struct Integers {
    std::int16_t x = 0, y = 0;
  };
  struct Singles {
    float x = 0, y = 0;
  };
  std::variant<Integers, Singles> xy;
  bool relative = false;
};

inline GraphicsPoint absolute(std::int16_t x, std::int16_t y) { return {GraphicsPoint::Integers{x, y}, false}; }
inline GraphicsPoint relative(std::int16_t x, std::int16_t y) { return {GraphicsPoint::Integers{x, y}, true}; }
inline GraphicsPoint absolute_single(float x, float y) { return {GraphicsPoint::Singles{x, y}, false}; }
inline GraphicsPoint relative_single(float x, float y) { return {GraphicsPoint::Singles{x, y}, true}; }

// Resolves a point to screen coordinates and makes it last_point. Single-precision values are rounded
// half to even. A coordinate that leaves -32768..32767, by rounding or by adding last_point, raises
// "Overflow": it is a number that no 16-bit coordinate can hold, as in any other conversion to 16 bits.
Point resolve_point(ScreenRuntime& rt, const GraphicsPoint& point);

// How place_block combines an image pixel s with the screen pixel d under it.
enum class BlockAction : std::uint8_t {
  Or = 0,            // d OR s
  And = 1,           // d AND s
  InvertedCopy = 2,  // NOT s
  Copy = 3,          // s
  ExclusiveOr = 4,   // d XOR s
};

// A BlockImage, as it lies in the bytes of an array of 16-bit integers from a chosen element: the width in
// bits (2 a pixel), the height, then the rows, top first, each (width in bits + 7) div 8 bytes, leftmost
// pixel in bits 7-6 of a row's first byte. Element e holds bytes 2e (low half) and 2e + 1 (high half).
inline constexpr int block_row_bytes(int width_pixels) { return (2 * width_pixels + 7) / 8; }
inline constexpr int block_image_bytes(int width_pixels, int height) {
  return 4 + height * block_row_bytes(width_pixels);
}

// Copies the rectangle between the two points (both corners included) into the array from `element`.
// Raises "Subscript out of range" for an element outside the array (one just past its end is inside, with
// no room), and "Illegal function call" when the image does not fit in the array or the rectangle does not
// lie wholly on the screen. Nothing is written when it fails.
void capture_block(ScreenRuntime& rt, const GraphicsPoint& first, const GraphicsPoint& second,
                   std::span<std::int16_t> array, int element);

// Draws the image at `element` of the array with its top left pixel at the point. Raises "Illegal function
// call" when the image would reach outside the screen or has no width or height, when its header or rows
// would lie beyond the end of the array, or for an action code above 4; "Subscript out of range" for an
// element outside the array. Nothing is drawn when it fails.
void place_block(ScreenRuntime& rt, const GraphicsPoint& at, std::span<const std::int16_t> array, int element,
                 BlockAction action);

// Fills the rectangle between the points with `color` (absent: 3; above 3: 3), clamped to the screen.
// The colour stays in draw_color. Only shape code 2, the filled box, is drawn: this system has no lines
// (0) or box outlines (1), so those raise "Illegal function call" as codes of 3 or more do. The line style
// is not used by a filled box.
void fill_box(ScreenRuntime& rt, const GraphicsPoint& first, const GraphicsPoint& second, std::optional<int> color,
              std::uint16_t line_style, int shape);

}  // namespace korva
