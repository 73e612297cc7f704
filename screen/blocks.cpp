// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen/blocks.h"

#include <algorithm>

#include "runtime/random.h"
#include "screen/screen_mode.h"
#include "screen/screen_runtime.h"

namespace korva {
namespace {

// The bytes of an integer array, element e holding bytes 2e (low half) and 2e + 1 (high half).
std::uint8_t byte_at(std::span<const std::int16_t> array, std::size_t i) {
  const auto word = static_cast<std::uint16_t>(array[i / 2]);
  return static_cast<std::uint8_t>(i % 2 == 0 ? word & 0xFF : word >> 8);
}

void set_byte(std::span<std::int16_t> array, std::size_t i, std::uint8_t value) {
  auto word = static_cast<std::uint16_t>(array[i / 2]);
  word = i % 2 == 0 ? static_cast<std::uint16_t>((word & 0xFF00) | value)
                    : static_cast<std::uint16_t>((word & 0x00FF) | (value << 8));
  array[i / 2] = static_cast<std::int16_t>(word);
}

std::int16_t checked_sum(ScreenRuntime& rt, int a, int b) {
  const int sum = a + b;
  if (sum < -32768 || sum > 32767) raise_error(rt, msg::kOverflow);
  return static_cast<std::int16_t>(sum);
}

// The bytes from the element's first byte to the end of the array; an element outside it (the position just
// after the last element is inside) is a subscript out of range.
std::size_t room_from(ScreenRuntime& rt, std::size_t array_size, int element) {
  if (element < 0 || static_cast<std::size_t>(element) > array_size) raise_error(rt, msg::kSubscriptOutOfRange);
  return 2 * (array_size - static_cast<std::size_t>(element));
}

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

Box ordered(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Combines an aligned image byte s with the screen byte d, only in the bits of `mask`.
std::uint8_t combine(BlockAction action, std::uint8_t d, std::uint8_t s, std::uint8_t mask) {
  const auto keep = static_cast<std::uint8_t>(d & ~mask);
  switch (action) {
    case BlockAction::Or: return static_cast<std::uint8_t>(d | (s & mask));
    case BlockAction::And: return static_cast<std::uint8_t>(d & (s | ~mask));
    case BlockAction::InvertedCopy: return static_cast<std::uint8_t>(keep | (~s & mask));
    case BlockAction::Copy: return static_cast<std::uint8_t>(keep | (s & mask));
    case BlockAction::ExclusiveOr: return static_cast<std::uint8_t>(d ^ (s & mask));
  }
  return d;
}

}  // namespace

Point resolve_point(ScreenRuntime& rt, const GraphicsPoint& point) {
  int x = 0, y = 0;
  if (const auto* i = std::get_if<GraphicsPoint::Integers>(&point.xy)) {
    x = i->x;
    y = i->y;
  } else {
    const auto& s = std::get<GraphicsPoint::Singles>(point.xy);
    x = round_to_int16(rt, s.x);
    y = round_to_int16(rt, s.y);
  }
  Point& last = rt.screen.graphics.last_point;
  if (point.relative) {
    x = checked_sum(rt, last.x, x);
    y = checked_sum(rt, last.y, y);
  }
  last = {x, y};
  return last;
}

void capture_block(ScreenRuntime& rt, const GraphicsPoint& first, const GraphicsPoint& second,
                   std::span<std::int16_t> array, int element) {
  require_graphics(rt);
  const Point a = resolve_point(rt, first);
  const Point b = resolve_point(rt, second);
  const Box box = ordered(a, b);
  const int width = box.right - box.left + 1;
  const int height = box.bottom - box.top + 1;

  const std::size_t room = room_from(rt, array.size(), element);
  // 64-bit: two far corners make a rectangle whose size does not fit in an int.
  const auto row_bytes = (2 * static_cast<std::int64_t>(width) + 7) / 8;
  if (static_cast<std::int64_t>(room) < 4 + height * row_bytes) raise_error(rt, msg::kIllegalFunctionCall);
  // Only the screen's pixels can be read.
  const GraphicsState& g = rt.screen.graphics;
  if (box.left < 0 || box.top < 0 || box.right >= g.width || box.bottom >= g.height) {
    raise_error(rt, msg::kIllegalFunctionCall);
  }

  const VideoMemory& memory = rt.machine.video().memory;
  auto at = 2 * static_cast<std::size_t>(element);
  set_byte(array, at++, static_cast<std::uint8_t>(2 * width & 0xFF));
  set_byte(array, at++, static_cast<std::uint8_t>(2 * width >> 8));
  set_byte(array, at++, static_cast<std::uint8_t>(height & 0xFF));
  set_byte(array, at++, static_cast<std::uint8_t>(height >> 8));
  for (int y = box.top; y <= box.bottom; ++y) {
    std::uint8_t packed = 0;
    int filled = 0;  // pixels in `packed`
    for (int x = box.left; x <= box.right; ++x) {
      packed = static_cast<std::uint8_t>(packed | memory.pixel(x, y) << (6 - 2 * filled));
      if (++filled == 4) {
        set_byte(array, at++, packed);
        packed = 0;
        filled = 0;
      }
    }
    if (filled > 0) set_byte(array, at++, packed);  // the bits after the last pixel stay 0
  }
}

void place_block(ScreenRuntime& rt, const GraphicsPoint& at, std::span<const std::int16_t> array, int element,
                 BlockAction action) {
  require_graphics(rt);
  if (static_cast<unsigned>(action) > static_cast<unsigned>(BlockAction::ExclusiveOr)) {
    raise_error(rt, msg::kIllegalFunctionCall);
  }
  const Point p = resolve_point(rt, at);

  // The header and every row must lie within the array: nothing beyond its end is read.
  const std::size_t room = room_from(rt, array.size(), element);
  if (room < 4) raise_error(rt, msg::kIllegalFunctionCall);
  const auto e = static_cast<std::size_t>(element);
  const int width_bits = static_cast<std::uint16_t>(array[e]);
  const int width = width_bits / 2;
  const int height = static_cast<std::uint16_t>(array[e + 1]);
  const GraphicsState& g = rt.screen.graphics;
  // No clipping: the whole image goes on the screen or nothing does.
  if (width < 1 || height < 1 || p.x < g.clip_left || p.y < g.clip_top || p.x + width - 1 > g.clip_right ||
      p.y + height - 1 > g.clip_bottom) {
    raise_error(rt, msg::kIllegalFunctionCall);
  }
  // Rows are as long as the stored width in bits makes them; of an odd width in bits, which no capture
  // writes, the last bit is not drawn, but it still takes its place in the row.
  const int row_bytes = (width_bits + 7) / 8;
  if (4 + static_cast<std::size_t>(height) * static_cast<std::size_t>(row_bytes) > room) {
    raise_error(rt, msg::kIllegalFunctionCall);
  }

  // A byte at a time: the image's bits are shifted to the screen's byte boundaries, and a mask keeps the
  // screen pixels that share a byte with the image's edges.
  const int shift = 2 * (p.x % 4);
  const int last_x = p.x + width - 1;
  const int span_bytes = last_x / 4 - p.x / 4 + 1;
  const auto first_mask = static_cast<std::uint8_t>(0xFF >> shift);
  const auto last_mask = static_cast<std::uint8_t>(0xFF << (6 - 2 * (last_x % 4)));
  VideoMemory& memory = rt.machine.video().memory;
  std::size_t row_start = 2 * e + 4;
  for (int j = 0; j < height; ++j, row_start += static_cast<std::size_t>(row_bytes)) {
    const std::size_t screen = VideoMemory::offset_of(p.x, p.y + j);
    unsigned previous = 0;
    for (int k = 0; k < span_bytes; ++k) {
      const unsigned current = k < row_bytes ? byte_at(array, row_start + static_cast<std::size_t>(k)) : 0;
      const auto s = static_cast<std::uint8_t>(((previous << 8) | current) >> shift);
      previous = current;
      std::uint8_t mask = 0xFF;
      if (k == 0) mask &= first_mask;
      if (k == span_bytes - 1) mask &= last_mask;
      std::uint8_t& d = memory.bytes[screen + static_cast<std::size_t>(k)];
      d = combine(action, d, s, mask);
    }
  }
  rt.machine.present();
}

void fill_box(ScreenRuntime& rt, const GraphicsPoint& first, const GraphicsPoint& second, std::optional<int> color,
              std::uint16_t /*line_style*/, int shape) {
  require_graphics(rt);
  if (shape != 2) raise_error(rt, msg::kIllegalFunctionCall);
  const Point a = resolve_point(rt, first);
  const Point b = resolve_point(rt, second);
  GraphicsState& g = rt.screen.graphics;
  const int value = color ? (*color & 0xFF) : 3;
  g.draw_color = static_cast<std::uint8_t>(std::min(value, g.max_color));

  const Box box = ordered(a, b);
  if (box.right < g.clip_left || box.left > g.clip_right || box.bottom < g.clip_top || box.top > g.clip_bottom) {
    return;  // wholly off the screen: nothing to draw
  }
  const Box clamped{std::max(box.left, g.clip_left), std::max(box.top, g.clip_top), std::min(box.right, g.clip_right),
                    std::min(box.bottom, g.clip_bottom)};
  VideoMemory& memory = rt.machine.video().memory;
  for (int y = clamped.top; y <= clamped.bottom; ++y) {
    for (int x = clamped.left; x <= clamped.right; ++x) memory.set_pixel(x, y, g.draw_color);
  }
  rt.machine.present();
}

}  // namespace korva
