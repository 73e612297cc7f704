// SPDX-License-Identifier: GPL-2.0-or-later
// Block capture, placement and the filled box with arbitrary arrays, elements, points and actions, each
// checked against a pixel-by-pixel model of what it must do: nothing is read or written outside the array
// or the display memory, a failed operation changes neither, and the errors are the documented ones.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "screen/blocks.h"
#include "screen/screen_mode.h"
#include "support/fuzz_support.h"

namespace {

using namespace korva;

// Drives capture_block, place_block and fill_box from fuzzer bytes and repeats each call on a
// plain copy of the screen, the array and the last point. For a call that may succeed, the model
// function runs first and predicts the error, then the real operation runs, and the two errors are
// compared. After every step the whole display memory and the whole array must match the model.
// State carries over between steps, so a block captured in one step can be placed by a later one,
// and a relative point starts from wherever the previous operation left off.
struct Model {
  std::vector<std::uint8_t> memory;  // the display memory as it must be
  std::vector<std::int16_t> array;   // the array as it must be
  Point last;
};

// Even rows lie in the bank at 0 and odd rows in the bank at 8192, 80 bytes a row and four pixels
// a byte. Pixel (5, 3) is in byte 8192 + 80 + 1 = 8273.
std::size_t offset_of(int x, int y) { return 8192u * (y % 2) + 80u * (y / 2) + static_cast<unsigned>(x / 4); }
int pixel(const std::vector<std::uint8_t>& m, int x, int y) { return m[offset_of(x, y)] >> (6 - 2 * (x % 4)) & 3; }
// The leftmost pixel of a byte sits in its top two bits: x = 5 gives a shift of 4. The other three
// pixels of the byte are kept.
void set_pixel(std::vector<std::uint8_t>& m, int x, int y, int v) {
  std::uint8_t& b = m[offset_of(x, y)];
  const int s = 6 - 2 * (x % 4);
  b = static_cast<std::uint8_t>((b & ~(3 << s)) | (v & 3) << s);
}
// Views the 16-bit elements as bytes, low byte first, whatever the host's own byte order: byte 5
// is the high half of element 2.
std::uint8_t array_byte(const std::vector<std::int16_t>& a, std::size_t i) {
  const auto w = static_cast<std::uint16_t>(a[i / 2]);
  return static_cast<std::uint8_t>(i % 2 == 0 ? w & 0xFF : w >> 8);
}
void set_array_byte(std::vector<std::int16_t>& a, std::size_t i, std::uint8_t v) {
  auto w = static_cast<std::uint16_t>(a[i / 2]);
  w = i % 2 == 0 ? static_cast<std::uint16_t>((w & 0xFF00) | v) : static_cast<std::uint16_t>((w & 0xFF) | v << 8);
  a[i / 2] = static_cast<std::int16_t>(w);
}

// Bits of `kind` choose the form: bit 0 singles or integers, bit 1 relative, bit 2 close to the
// screen, bit 3 which part of it. Close integers run from -8 to 247, or 80 to 335 for x with bit 3
// set, so boxes cross the edges often.
GraphicsPoint take_point(fuzz::InputReader& in) {
  const std::uint8_t kind = in.byte();
  const bool relative = (kind & 2) != 0;
  if ((kind & 1) != 0) {
    float x, y;
    if ((kind & 4) != 0) {  // halves near the screen, where the rounding matters
      x = static_cast<float>(in.value<std::int8_t>()) / 2 + 160 * ((kind >> 3) & 1);
      y = static_cast<float>(in.value<std::int8_t>()) / 2;
    } else {
      x = in.value<float>();
      y = in.value<float>();
    }
    return {GraphicsPoint::Singles{x, y}, relative};
  }
  std::int16_t x, y;
  if ((kind & 4) != 0) {  // near the screen's edges
    x = static_cast<std::int16_t>(in.byte() + ((kind & 8) != 0 ? 80 : -8));
    y = static_cast<std::int16_t>(in.byte() - 8);
  } else {
    x = in.value<std::int16_t>();
    y = in.value<std::int16_t>();
  }
  return {GraphicsPoint::Integers{x, y}, relative};
}

// The point as it must resolve, or nothing when it overflows 16 bits.
std::optional<Point> resolve(const GraphicsPoint& p, Point& last) {
  long x = 0, y = 0;
  if (const auto* i = std::get_if<GraphicsPoint::Integers>(&p.xy)) {
    x = i->x;
    y = i->y;
  } else {
    const auto& s = std::get<GraphicsPoint::Singles>(p.xy);
    // The default rounding of the floating-point unit: to nearest, ties to even.
    const double rx = std::nearbyint(static_cast<double>(s.x)), ry = std::nearbyint(static_cast<double>(s.y));
    // Written as a negated test so that a NaN, which fails every comparison, also counts as
    // overflow. The range is checked after rounding and before the cast to long, which would be
    // undefined for huge values.
    if (!(rx >= -32768 && rx <= 32767 && ry >= -32768 && ry <= 32767)) return std::nullopt;
    x = static_cast<long>(rx);
    y = static_cast<long>(ry);
  }
  if (p.relative) {
    x += last.x;
    y += last.y;
  }
  // The sum is checked in long, so a relative step past 32767 overflows instead of wrapping.
  // `last` changes only on success; a second relative point is therefore measured from the first
  // one.
  if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return std::nullopt;
  last = {static_cast<int>(x), static_cast<int>(y)};
  return last;
}

// Both edges are inclusive, so a box's width is right - left + 1 and a single point is a box of
// one pixel.
struct Box {
  int left, top, right, bottom;
};
Box ordered(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// An element equal to the size passes here. It leaves no room for a header, so the callers then
// raise kIllegalFunctionCall and not kSubscriptOutOfRange.
bool element_inside(int element, std::size_t size) { return element >= 0 && static_cast<std::size_t>(element) <= size; }

// What capture_block must do to the model; the error it must raise, or 0.
MessageId capture_model(Model& m, const GraphicsPoint& p1, const GraphicsPoint& p2, int element, Box& box) {
  const auto a = resolve(p1, m.last);
  if (!a) return msg::kOverflow;
  const auto b = resolve(p2, m.last);
  if (!b) return msg::kOverflow;
  if (!element_inside(element, m.array.size())) return msg::kSubscriptOutOfRange;
  box = ordered(*a, *b);
  const long width = box.right - box.left + 1, height = box.bottom - box.top + 1;
  // Two bits a pixel, each row rounded up to whole bytes. A block 5 wide and 3 high takes 2 bytes
  // a row, so 4 + 6 = 10 bytes, or five elements.
  const long row_bytes = (2 * width + 7) / 8;
  const long room = 2 * static_cast<long>(m.array.size() - static_cast<std::size_t>(element));
  if (room < 4 + height * row_bytes) return msg::kIllegalFunctionCall;
  // Unlike a filled box, a capture is not clipped. This and the room test come before the first
  // write, so a refused capture leaves the array as it was.
  if (box.left < 0 || box.top < 0 || box.right > 319 || box.bottom > 199) return msg::kIllegalFunctionCall;
  const std::size_t at = 2 * static_cast<std::size_t>(element);
  // The header's first word is the width in bits, not pixels, and the second is the height in
  // rows. A full row of 320 pixels stores 640, as bytes 0x80 and 0x02.
  set_array_byte(m.array, at, static_cast<std::uint8_t>(2 * width & 0xFF));
  set_array_byte(m.array, at + 1, static_cast<std::uint8_t>(2 * width >> 8));
  set_array_byte(m.array, at + 2, static_cast<std::uint8_t>(height & 0xFF));
  set_array_byte(m.array, at + 3, static_cast<std::uint8_t>(height >> 8));
  for (long j = 0; j < height; ++j) {
    for (long k = 0; k < row_bytes; ++k) {
      std::uint8_t packed = 0;
      // Stops at the box's width, so the unused low bits of a row's last byte are stored as zeros.
      for (long i = 4 * k; i < 4 * k + 4 && i < width; ++i) {
        packed = static_cast<std::uint8_t>(
            packed | pixel(m.memory, box.left + static_cast<int>(i), box.top + static_cast<int>(j))
                         << (6 - 2 * (i % 4)));
      }
      set_array_byte(m.array, at + 4 + static_cast<std::size_t>(j * row_bytes + k), packed);
    }
  }
  return 0;
}

// The header may be arbitrary here, since the array starts with fuzzer data and case 5 overwrites
// elements. Every check therefore comes before the first pixel is drawn.
MessageId place_model(Model& m, const GraphicsPoint& p, int element, BlockAction action) {
  const auto q = resolve(p, m.last);
  if (!q) return msg::kOverflow;
  if (!element_inside(element, m.array.size())) return msg::kSubscriptOutOfRange;
  const std::size_t room = 2 * (m.array.size() - static_cast<std::size_t>(element));
  if (room < 4) return msg::kIllegalFunctionCall;
  const std::size_t at = 2 * static_cast<std::size_t>(element);
  // Read as unsigned: an element of -1 means 65535 bits, a width of 32767, which the screen test
  // below refuses.
  const long bits = static_cast<std::uint16_t>(m.array[at / 2]);
  const long width = bits / 2, height = static_cast<std::uint16_t>(m.array[at / 2 + 1]);
  if (width < 1 || height < 1 || q->x < 0 || q->y < 0 || q->x + width - 1 > 319 || q->y + height - 1 > 199) {
    return msg::kIllegalFunctionCall;
  }
  // The row length comes from the stored bits, not from the width. An odd header of 9 bits gives 4
  // pixels but 2 bytes a row, and the second byte is skipped over.
  const long row_bytes = (bits + 7) / 8;
  if (4 + static_cast<std::size_t>(height * row_bytes) > room) return msg::kIllegalFunctionCall;
  for (long j = 0; j < height; ++j) {
    for (long i = 0; i < width; ++i) {
      const std::uint8_t byte = array_byte(m.array, at + 4 + static_cast<std::size_t>(j * row_bytes + i / 4));
      const int s = byte >> (6 - 2 * (i % 4)) & 3;
      const int x = q->x + static_cast<int>(i), y = q->y + static_cast<int>(j);
      const int d = pixel(m.memory, x, y);
      int v = s;
      switch (action) {
        case BlockAction::Or: v = d | s; break;
        case BlockAction::And: v = d & s; break;
        case BlockAction::InvertedCopy: v = 3 - s; break;
        case BlockAction::Copy: v = s; break;
        case BlockAction::ExclusiveOr: v = d ^ s; break;
      }
      set_pixel(m.memory, x, y, v);
    }
  }
  return 0;
}

MessageId fill_model(Model& m, const GraphicsPoint& p1, const GraphicsPoint& p2, std::optional<int> color,
                     std::uint8_t& draw_color) {
  const auto a = resolve(p1, m.last);
  if (!a) return msg::kOverflow;
  const auto b = resolve(p2, m.last);
  if (!b) return msg::kOverflow;
  // Only the low byte counts, then it is capped at 3: 5 and -1 both become 3, while 256 becomes 0.
  // It is set once both points resolve, so a box wholly off the screen still changes the draw
  // colour.
  draw_color = static_cast<std::uint8_t>(color ? std::min(*color & 0xFF, 3) : 3);
  const Box box = ordered(*a, *b);
  if (box.right < 0 || box.left > 319 || box.bottom < 0 || box.top > 199) return 0;
  for (int y = std::max(box.top, 0); y <= std::min(box.bottom, 199); ++y) {
    for (int x = std::max(box.left, 0); x <= std::min(box.right, 319); ++x) set_pixel(m.memory, x, y, draw_color);
  }
  return 0;
}

}  // namespace

// Each input builds a new machine, so no state passes from one input to the next. At most 32
// operations run, fewer when the bytes run out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  // An array of its own size on the heap, so that a step past either end is caught.
  std::vector<std::int16_t> array(in.byte() % 140);
  for (std::int16_t& e : array) e = in.value<std::int16_t>();
  const std::uint8_t seed = in.byte();

  fuzz::FuzzMachine fm;
  ScreenRuntime& rt = fm.rt;
  set_screen_mode(rt, 1);
  VideoMemory& memory = fm.platform.machine.video().memory;
  // Without the exclusive or with i >> 7 the pattern would repeat every 256 bytes, and a row
  // written to the wrong bank could go unnoticed, as the banks are 8192 apart.
  for (std::size_t i = 0; i < memory.bytes.size(); ++i) {
    memory.bytes[i] = static_cast<std::uint8_t>((i * 37 + seed) ^ (i >> 7));
  }
  Model model{{memory.bytes.begin(), memory.bytes.end()}, array, rt.screen.graphics.last_point};
  auto agrees = [&](const char* what) {
    fuzz::check(std::equal(memory.bytes.begin(), memory.bytes.end(), model.memory.begin()), what);
    fuzz::check(array == model.array, what);
  };

  for (int step = 0; step < 32 && !in.empty(); ++step) {
    const std::uint8_t op = in.byte();
    // Elements mostly near the array, sometimes anywhere.
    auto take_element = [&] {
      // The near form gives -2 to 253 against an array of at most 139 elements, so both ends are
      // crossed.
      return (op & 0x80) != 0 ? static_cast<int>(in.value<std::int16_t>()) : static_cast<int>(in.byte()) - 2;
    };
    MessageId expected = 0, got = 0;
    switch (op % 6) {
      case 0:
      case 3: {  // a capture; 3: then put it back where it came from, which must change nothing
        const GraphicsPoint p1 = take_point(in), p2 = take_point(in);
        const int element = take_element();
        const std::vector<std::uint8_t> before(memory.bytes.begin(), memory.bytes.end());
        Box box{};
        expected = capture_model(model, p1, p2, element, box);
        got = fuzz::raised([&] { capture_block(rt, p1, p2, array, element); },
                           {msg::kOverflow, msg::kSubscriptOutOfRange, msg::kIllegalFunctionCall});
        fuzz::check(got == expected, "capture_block: not the error it must raise");
        if (got == 0 && op % 6 == 3) {
          // The cast to 16 bits loses nothing, because a capture that succeeded had its box wholly
          // on the screen.
          const GraphicsPoint back = absolute(static_cast<std::int16_t>(box.left), static_cast<std::int16_t>(box.top));
          expected = place_model(model, back, element, BlockAction::Copy);
          got = fuzz::raised([&] { place_block(rt, back, array, element, BlockAction::Copy); },
                             {msg::kOverflow, msg::kSubscriptOutOfRange, msg::kIllegalFunctionCall});
          fuzz::check(got == 0 && expected == 0, "a captured block could not be put back where it came from");
          fuzz::check(std::equal(memory.bytes.begin(), memory.bytes.end(), before.begin()),
                      "a captured block put back where it came from changed the screen");
        }
        break;
      }
      case 1:
      case 4: {  // a placement; 4: by exclusive or, twice, which must change nothing
        const GraphicsPoint p = take_point(in);
        const int element = take_element();
        const std::uint8_t code = op % 6 == 4 ? 4 : in.byte() % 8;
        const auto action = static_cast<BlockAction>(code);
        if (code > 4) {
          got = fuzz::raised([&] { place_block(rt, p, array, element, action); },
                             {msg::kOverflow, msg::kIllegalFunctionCall});
          fuzz::check(got != 0, "place_block took an action code above 4");
          model.last = rt.screen.graphics.last_point;
          break;
        }
        // Each turn is checked against the model by itself. With a relative point the second turn
        // starts from where the first ended, so it can land elsewhere.
        const int times = op % 6 == 4 ? 2 : 1;
        for (int t = 0; t < times; ++t) {
          expected = place_model(model, p, element, action);
          got = fuzz::raised([&] { place_block(rt, p, array, element, action); },
                             {msg::kOverflow, msg::kSubscriptOutOfRange, msg::kIllegalFunctionCall});
          fuzz::check(got == expected, "place_block: not the error it must raise");
        }
        break;
      }
      case 2: {
        const GraphicsPoint p1 = take_point(in), p2 = take_point(in);
        const std::uint8_t c = in.byte();
        const std::optional<int> color =
            (c & 1) != 0 ? std::optional(static_cast<int>(in.value<std::int16_t>())) : std::nullopt;
        // fill_model takes no style, so whatever value is passed here must make no difference to
        // the result.
        const auto style = in.value<std::uint16_t>();
        const int shape = (c & 2) != 0 ? static_cast<int>(in.value<std::int8_t>()) : 2;
        // The random shape can itself be 2, and then it goes on to the normal check below.
        if (shape != 2) {
          got = fuzz::raised([&] { fill_box(rt, p1, p2, color, style, shape); },
                             {msg::kOverflow, msg::kIllegalFunctionCall});
          fuzz::check(got != 0, "fill_box drew a shape other than the filled box");
          model.last = rt.screen.graphics.last_point;
          break;
        }
        // Starts from the current colour, so when a point overflows the model expects the colour
        // to stay unchanged.
        std::uint8_t draw_color = rt.screen.graphics.draw_color;
        expected = fill_model(model, p1, p2, color, draw_color);
        got = fuzz::raised([&] { fill_box(rt, p1, p2, color, style, shape); },
                           {msg::kOverflow, msg::kIllegalFunctionCall});
        fuzz::check(got == expected, "fill_box: not the error it must raise");
        fuzz::check(rt.screen.graphics.draw_color == draw_color, "fill_box: the wrong draw colour");
        break;
      }
      case 5: {  // a header written into the array, with a height small enough to fit now and then
        const std::size_t e = in.byte();
        const auto bits = in.value<std::int16_t>();
        const auto rows = static_cast<std::int16_t>(in.byte() % 16);
        // The same words go into the real array and the model's, or the comparison after the step
        // would fail. Either half of the header is dropped when it falls past the end.
        for (std::vector<std::int16_t>* a : {&array, &model.array}) {
          if (e < a->size()) (*a)[e] = bits;
          if (e + 1 < a->size()) (*a)[e + 1] = rows;
        }
        break;
      }
    }
    agrees("the screen or the array differs from what the operation must leave");
    // A failure resolves the points it got to; the model follows the state from there.
    if (got != 0) model.last = rt.screen.graphics.last_point;
    // Compares something only after a success; after a failure the model has just taken over the
    // real point.
    fuzz::check(rt.screen.graphics.last_point == model.last, "last_point is not the last resolved point");
  }
  return 0;
}
