// SPDX-License-Identifier: GPL-2.0-or-later
// Graphics points, block capture and placement, and the filled box.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "screen/blocks.h"
#include "screen/screen_mode.h"
#include "support/harness.h"
#include "support/raised.h"

namespace korva::test {
namespace {

using Pixels = std::vector<std::vector<std::uint8_t>>;  // [row][column]

// A BlockImage built pixel by pixel. The unused bits after each row's last pixel are set to 1 unless
// asked otherwise, so that a placement that draws them shows up.
std::vector<std::int16_t> block_image(const Pixels& rows, bool dirty_padding = true) {
  // The header counts its width in bits, two per pixel, and a row takes as many whole bytes as
  // those bits need: 6 pixels are 12 bits, so (12 + 7) / 8 gives 2 bytes. An image without rows
  // gets width 0, since rows[0] must not be read then.
  const int height = static_cast<int>(rows.size());
  const int width = height == 0 ? 0 : static_cast<int>(rows[0].size());
  const int row_bytes = (2 * width + 7) / 8;
  // Width in bits, then height, each as a 16-bit number with its low byte first; the loop at the
  // end pairs the bytes in the same order, so element 0 reads back as the width and element 1 as
  // the height.
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 * width), static_cast<std::uint8_t>(2 * width >> 8),
                                  static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
  for (const auto& row : rows) {
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(row_bytes), 0);
    // The loop covers the row's two-bit slots up to the end of its last byte, not just its pixels:
    // at width 6 it runs to 8, and slots 6 and 7 get the padding value.
    for (int i = 0; i < row_bytes * 4; ++i) {
      const std::uint8_t v = i < width ? row[static_cast<std::size_t>(i)] : (dirty_padding ? 3 : 0);
      // The leftmost pixel of a byte sits in its top two bits: pixel 0 is shifted by 6, pixel 3 by
      // 0. Pixels 1, 2, 3, 0 pack into 01 10 11 00, which is 0x6C.
      packed[static_cast<std::size_t>(i / 4)] |= static_cast<std::uint8_t>(v << (6 - 2 * (i % 4)));
    }
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  // Rows are packed byte after byte, so a narrow image can end on an odd byte: 3 rows of 1 byte
  // and the 4 header bytes make 7. Without the filler, the division below would drop the last row.
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  std::vector<std::int16_t> words(bytes.size() / 2);
  for (std::size_t w = 0; w < words.size(); ++w) {
    // A word with its top bit set comes out negative here, so comparisons against unsigned values
    // need a cast back to 16 unsigned bits.
    words[w] = static_cast<std::int16_t>(bytes[2 * w] | bytes[2 * w + 1] << 8);
  }
  return words;
}

// Because 3 and 4 share no factor, any four neighbours in a row are all different, which shows up
// a shift by a pixel. Rows two apart are equal. The seed moves all values round together and must
// not be negative, or the remainder could be negative too.
Pixels pixels(int width, int height, int seed) {
  Pixels rows(static_cast<std::size_t>(height), std::vector<std::uint8_t>(static_cast<std::size_t>(width)));
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>((i * 3 + j * 2 + seed) % 4);
    }
  }
  return rows;
}

std::string name(BlockAction a) {
  switch (a) {
    case BlockAction::Or: return "Or";
    case BlockAction::And: return "And";
    case BlockAction::InvertedCopy: return "InvertedCopy";
    case BlockAction::Copy: return "Copy";
    case BlockAction::ExclusiveOr: return "ExclusiveOr";
  }
  return "?";
}

// GoogleTest builds a new fixture for each test, so the harness, its video memory and the last
// point never carry over from one test to another. Within a test they do, which is why loops over
// cases take their own snapshot or set the state again.
class Blocks : public ::testing::Test {
 protected:
  void SetUp() override {
    set_screen_mode(h.rt, 1);
    // The pattern goes in after the mode is set, so the tests start from it whatever the mode
    // change does to video memory. Over a patterned screen a stray write is far easier to notice
    // than over a blank one.
    memory() = pattern_memory();
  }
  // The result is a reference: assigning to it replaces the whole screen, while initialising a
  // VideoMemory from it takes a copy that later drawing leaves alone. The tests use both.
  VideoMemory& memory() { return h.platform.machine.video().memory; }
  Point& last_point() { return h.rt.screen.graphics.last_point; }

  Harness h;
};

TEST_F(Blocks, PointsResolveAgainstLastPoint) {
  struct Case {
    const char* what;
    GraphicsPoint point;
    Point last_before, resolved;
  };
  // A tie goes to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. That also decides the lower
  // edge: -32768.5 lies between -32769 and -32768, and the even one still fits in 16 bits.
  const Case cases[] = {
      {"integers", absolute(-3, 250), {160, 100}, {-3, 250}},
      {"relative integers", relative(5, -7), {10, 20}, {15, 13}},
      {"4.5 goes to 4", absolute_single(4.5f, 5.5f), {0, 0}, {4, 6}},
      {"ties to even", absolute_single(2.5f, 3.5f), {0, 0}, {2, 4}},
      {"negative tie", absolute_single(-1.5f, -0.5f), {0, 0}, {-2, 0}},
      {"nearest", absolute_single(0.49f, 309.51f), {0, 0}, {0, 310}},
      {"relative singles", relative_single(0.5f, 1.5f), {10, 10}, {10, 12}},
      {"the edges of 16 bits", absolute_single(-32768.5f, 32767.25f), {0, 0}, {-32768, 32767}},
      {"relative to the far edge", relative(-1, 1), {-32767, 32766}, {-32768, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resolving a point also stores it as the new last point, so the starting value has to be set
    // again for each case or the relative ones would build on the case before.
    last_point() = c.last_before;
    EXPECT_EQ(resolve_point(h.rt, c.point), c.resolved);
    EXPECT_EQ(last_point(), c.resolved);
  }
}

// Coordinates that no 16-bit integer holds overflow, however they come about.
TEST_F(Blocks, PointsOutsideSixteenBitsOverflow) {
  struct Case {
    const char* what;
    GraphicsPoint point;
    Point last_before;
  };
  // The limit applies to the rounded result: 32767.5 is a tie between 32767 and 32768 and goes to
  // the even one, just too large. For relative points it applies to the sum, as in -32767 - 2 =
  // -32769. Both axes are tried.
  const Case cases[] = {
      {"32767.5 rounds to 32768", absolute_single(32767.5f, 0), {0, 0}},
      {"below -32768", absolute_single(0, -32769.0f), {0, 0}},
      {"a huge single", absolute_single(1e9f, 0), {0, 0}},
      {"relative past the top", relative(1, 0), {32767, 0}},
      {"relative past the bottom", relative_single(0, -2.0f), {0, -32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    last_point() = c.last_before;
    EXPECT_EQ(raised([&] { resolve_point(h.rt, c.point); }), msg::kOverflow);
  }
}

TEST_F(Blocks, CapturePacksPixelsIntoLittleEndianWords) {
  memory() = VideoMemory{};
  const std::uint8_t row0[] = {1, 2, 3, 0, 1, 2};  // 01 10 11 00 | 01 10 00 00
  for (int x = 0; x < 6; ++x) memory().set_pixel(x, 0, row0[x]);
  for (int x = 0; x < 6; ++x) memory().set_pixel(x, 7, 3);
  // Twelve elements leave one spare on either side of the image: from element 1 it takes two
  // header words and eight rows of one word, elements 1 to 10. The filler in elements 0 and 11
  // must survive.
  std::vector<std::int16_t> array(12, 0x5A5A);
  // The relative corner counts from the corner resolved just before it, so the block runs from (0,
  // 0) to (5, 7), and that second corner stays behind as the last point.
  capture_block(h.rt, absolute(0, 0), relative(5, 7), array, 1);
  // Row 0 packs into the bytes 0x6C and 0x60, which read low byte first as 0x606C. Six pixels of
  // colour 3 in row 7 give 0xFF and 0xF0, hence 0xF0FF.
  const std::vector<std::int16_t> expected{0x5A5A, 12, 8, 0x606C, 0, 0, 0, 0, 0, 0, static_cast<std::int16_t>(0xF0FF),
                                           0x5A5A};
  EXPECT_EQ(array, expected);
  EXPECT_EQ(last_point(), (Point{5, 7}));
}

// The three 6 x 8 frames take 10 elements apiece from 0, 16 and 32, leaving gaps of 6 between
// them. On the screen they share an edge column: x 0 to 5, 5 to 10 and 10 to 15.
TEST_F(Blocks, CardsThreeCapturesLeaveTheOtherElements) {
  std::vector<std::int16_t> frames(65, 0x1234);
  capture_block(h.rt, absolute(0, 0), relative(5, 7), frames, 0);
  capture_block(h.rt, absolute(5, 0), relative(5, 7), frames, 16);
  capture_block(h.rt, absolute(10, 0), relative(5, 7), frames, 32);
  for (int first : {0, 16, 32}) {
    SCOPED_TRACE("frame at " + std::to_string(first));
    EXPECT_EQ(frames[static_cast<std::size_t>(first)], 12);
    EXPECT_EQ(frames[static_cast<std::size_t>(first) + 1], 8);
    // Each row: the frame's left byte in the low half, the last two pixels in the high half's top bits.
    for (int y = 0; y < 8; ++y) {
      // The element index leads back to the frame's left edge: 16 / 16 * 5 is 5, and 32 / 16 * 5
      // is 10.
      const int x0 = first / 16 * 5;
      int low = 0, high = 0;
      for (int i = 0; i < 4; ++i) low |= memory().pixel(x0 + i, y) << (6 - 2 * i);
      for (int i = 0; i < 2; ++i) high |= memory().pixel(x0 + 4 + i, y) << (6 - 2 * i);
      // The expected word has zeros in bits 8 to 11, where a seventh and eighth pixel would sit.
      // The screen holds the pattern there, so this also checks that capture does not take in the
      // pixels to the right of the block.
      EXPECT_EQ(static_cast<std::uint16_t>(frames[static_cast<std::size_t>(first + 2 + y)]), low | high << 8) << y;
    }
  }
  for (int e = 0; e < 65; ++e) {
    // Skips the elements the captures wrote: 0 to 9, 16 to 25 and 32 to 41. The second condition
    // matters from 48 on, where the remainder is below 10 again but no frame was stored.
    if (e % 16 < 10 && e < 42) continue;
    EXPECT_EQ(frames[static_cast<std::size_t>(e)], 0x1234) << "element " << e;
  }
  EXPECT_EQ(last_point(), (Point{15, 7}));
}

// Ordering affects the stored image and not the last point, which remains the second corner as it
// was given, here the top left one.
TEST_F(Blocks, CaptureOrdersItsCorners) {
  std::vector<std::int16_t> forward(10), reversed(10);
  capture_block(h.rt, absolute(0, 0), absolute(5, 7), forward, 0);
  capture_block(h.rt, absolute(5, 7), absolute(0, 0), reversed, 0);
  EXPECT_EQ(reversed, forward);
  EXPECT_EQ(last_point(), (Point{0, 0}));
}

TEST_F(Blocks, CaptureFailuresWriteNothing) {
  struct Case {
    const char* what;
    GraphicsPoint first, second;
    int element;
    MessageId error;
  };
  // The array has 65 elements and the image needs 20 bytes, or 10 elements. Element 65, just past
  // the end, passes as a position and fails for lack of room, while 66 is a bad subscript. From
  // element 56 there are 9 elements, 18 bytes. The far corners span 65,536 pixels each way, more
  // than 16 bits can count.
  const Case cases[] = {
      {"element before the array", absolute(0, 0), absolute(5, 7), -1, msg::kSubscriptOutOfRange},
      {"element beyond the end", absolute(0, 0), absolute(5, 7), 66, msg::kSubscriptOutOfRange},
      {"just past the end, no room", absolute(0, 0), absolute(5, 7), 65, msg::kIllegalFunctionCall},
      {"one byte short", absolute(0, 0), absolute(5, 7), 56, msg::kIllegalFunctionCall},
      {"left of the screen", absolute(-1, 0), absolute(4, 7), 0, msg::kIllegalFunctionCall},
      {"above the screen", absolute(0, -1), absolute(5, 6), 0, msg::kIllegalFunctionCall},
      {"right of the screen", absolute(315, 0), absolute(320, 7), 0, msg::kIllegalFunctionCall},
      {"below the screen", absolute(0, 193), absolute(5, 200), 0, msg::kIllegalFunctionCall},
      {"the far corners", absolute(-32768, -32768), absolute(32767, 32767), 0, msg::kIllegalFunctionCall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::int16_t> array(65, 7);
    const std::vector<std::int16_t> before = array;
    EXPECT_EQ(raised([&] { capture_block(h.rt, c.first, c.second, array, c.element); }), c.error);
    EXPECT_EQ(array, before);
  }
  // The last place with room for a 6 x 8 image: 20 bytes from element 55 of 65.
  std::vector<std::int16_t> array(65);
  capture_block(h.rt, absolute(0, 0), absolute(5, 7), array, 55);
  EXPECT_EQ(array[55], 12);
}

// Every action, at every position within a byte and for widths on both sides of byte boundaries, changes
// exactly the image's pixels by the action's rule.
TEST_F(Blocks, PlacementFollowsThePixelRule) {
  struct Rule {
    BlockAction action;
    std::uint8_t (*apply)(std::uint8_t d, std::uint8_t s);
  };
  // InvertedCopy as 3 - s flips both bits of a pixel, so 2 (10) becomes 1 (01). Copy and
  // InvertedCopy ignore what was on the screen; the other three combine with it.
  const Rule rules[] = {
      {BlockAction::Or, [](std::uint8_t d, std::uint8_t s) { return static_cast<std::uint8_t>(d | s); }},
      {BlockAction::And, [](std::uint8_t d, std::uint8_t s) { return static_cast<std::uint8_t>(d & s); }},
      {BlockAction::InvertedCopy, [](std::uint8_t, std::uint8_t s) { return static_cast<std::uint8_t>(3 - s); }},
      {BlockAction::Copy, [](std::uint8_t, std::uint8_t s) { return s; }},
      {BlockAction::ExclusiveOr, [](std::uint8_t d, std::uint8_t s) { return static_cast<std::uint8_t>(d ^ s); }},
  };
  for (const Rule& rule : rules) {
    for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 150}) {
      for (int width : {1, 2, 3, 4, 5, 6, 7, 9, 13}) {
        SCOPED_TRACE(name(rule.action) + " at x " + std::to_string(x) + ", width " + std::to_string(width));
        const VideoMemory before = pattern_memory();
        memory() = before;
        const Pixels image = pixels(width, 3, x + width);
        place_block(h.rt, absolute(static_cast<std::int16_t>(x), 1), block_image(image), 0, rule.action);
        // The expected screen is built one pixel at a time from the snapshot, independently of how
        // placement handles bytes. Comparing the whole memory afterwards also catches changes
        // beside, above or below the image.
        VideoMemory expected = before;
        for (int j = 0; j < 3; ++j) {
          for (int i = 0; i < width; ++i) {
            const std::uint8_t s = image[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
            expected.set_pixel(x + i, 1 + j, rule.apply(before.pixel(x + i, 1 + j), s));
          }
        }
        EXPECT_EQ(memory().bytes, expected.bytes);
      }
    }
  }
}

TEST_F(Blocks, SixPixelsAtXFiveKeepTheirNeighbours) {
  memory() = VideoMemory{};
  memory().bytes[1] = 0xFF;  // x 4-7 of row 0
  memory().bytes[2] = 0xFF;  // x 8-11
  // The image covers x 5 to 10, so it clears the last three pixels of byte 1 and the first three
  // of byte 2: 0xFF becomes 0xC0 and 0x03.
  place_block(h.rt, absolute(5, 0), block_image(Pixels(1, std::vector<std::uint8_t>(6, 0))), 0, BlockAction::Copy);
  EXPECT_EQ(memory().bytes[1], 0xC0);  // pixel 4 stays
  EXPECT_EQ(memory().bytes[2], 0x03);  // pixel 11 stays
  EXPECT_EQ(last_point(), (Point{5, 0}));
}

TEST_F(Blocks, ExclusiveOrTwiceRestoresTheScreen) {
  const std::vector<std::int16_t> image = block_image(pixels(6, 8, 1));
  for (int x : {5, 314, 0, 102}) {
    SCOPED_TRACE(x);
    const VideoMemory before = memory();
    place_block(h.rt, absolute_single(static_cast<float>(x), 0), image, 0, BlockAction::ExclusiveOr);
    // Without this check a placement that drew nothing would pass, since the screen would
    // trivially be the same after two of them.
    EXPECT_NE(memory().bytes, before.bytes);
    place_block(h.rt, absolute_single(static_cast<float>(x), 0), image, 0, BlockAction::ExclusiveOr);
    EXPECT_EQ(memory().bytes, before.bytes);
  }
}

TEST_F(Blocks, CopyOverBlackReproducesTheCapture) {
  std::vector<std::int16_t> captured(20), again(20);
  capture_block(h.rt, absolute(3, 9), absolute(13, 17), captured, 0);
  // Blanking the target first means the second capture can match only through the placed pixels,
  // not through what the pattern held there. The box reaches beyond the 11 x 9 image on all sides.
  fill_box(h.rt, absolute(100, 100), absolute(120, 120), 0, 0xFFFF, 2);
  place_block(h.rt, absolute(103, 101), captured, 0, BlockAction::Copy);
  capture_block(h.rt, absolute(103, 101), relative(10, 8), again, 0);
  EXPECT_EQ(again, captured);
}

TEST_F(Blocks, PlacementMustFitWholly) {
  const std::vector<std::int16_t> image = block_image(pixels(6, 8, 2));
  struct Case {
    GraphicsPoint at;
    bool fits;
  };
  // For a 6 x 8 image the last position that fits is x 314 (314 + 5 = 319) and y 192 (192 + 7 =
  // 199). Rounding comes before the check: 314.5 is a tie and goes to the even 314, while 314.51
  // goes to 315 and is refused.
  const Case cases[] = {
      {absolute(314, 0), true},
      {absolute(315, 0), false},
      {absolute(-1, 0), false},
      {absolute(0, 192), true},
      {absolute(0, 193), false},
      {absolute(0, -1), false},
      {absolute_single(314.5f, 0), true},  // rounds to 314
      {absolute_single(314.51f, 0), false},
      {absolute(-32768, 0), false},
      {absolute(32767, 32767), false},
  };
  for (const Case& c : cases) {
    const VideoMemory before = memory();
    const MessageId error = raised([&] { place_block(h.rt, c.at, image, 0, BlockAction::ExclusiveOr); });
    // The trace is set after the call because it reports the last point, which a placement sets.
    SCOPED_TRACE("placed at " + std::to_string(last_point().x) + ", " + std::to_string(last_point().y));
    if (c.fits) {
      EXPECT_EQ(error, 0);
    } else {
      EXPECT_EQ(error, msg::kIllegalFunctionCall);
      EXPECT_EQ(memory().bytes, before.bytes);
    }
  }
}

// A header is trusted only as far as the array reaches: nothing past its end is read or drawn.
TEST_F(Blocks, ImagesThatTheArrayCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::int16_t> array;
    int element;
    BlockAction action;
    MessageId error;
  };
  const std::vector<std::int16_t> frame = block_image(pixels(6, 8, 0));
  std::vector<std::int16_t> short_frame = frame;
  short_frame.pop_back();
  // The frame is 10 elements long, so element 10 passes as a position but has no header, and 11 is
  // a bad subscript, the same boundary as in capture. A width of 1 bit holds no whole pixel. The
  // height -1 reads as 65,535 rows, far more than the 4 bytes after the header.
  const Case cases[] = {
      {"no width", {1, 8, 0, 0}, 0, BlockAction::Copy, msg::kIllegalFunctionCall},
      {"no height", {12, 0, 0, 0}, 0, BlockAction::Copy, msg::kIllegalFunctionCall},
      {"rows past the end", short_frame, 0, BlockAction::Copy, msg::kIllegalFunctionCall},
      {"a header without its second word", {12}, 0, BlockAction::Copy, msg::kIllegalFunctionCall},
      {"the position after the last element", frame, 10, BlockAction::Copy, msg::kIllegalFunctionCall},
      {"a height of 65,535", {2, -1, 0, 0}, 0, BlockAction::Copy, msg::kIllegalFunctionCall},
      {"an element beyond the array", frame, 11, BlockAction::Copy, msg::kSubscriptOutOfRange},
      {"an element before the array", frame, -1, BlockAction::Copy, msg::kSubscriptOutOfRange},
      {"action code 5", frame, 0, static_cast<BlockAction>(5), msg::kIllegalFunctionCall},
      {"action code 255", frame, 0, static_cast<BlockAction>(255), msg::kIllegalFunctionCall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VideoMemory before = memory();
    EXPECT_EQ(raised([&] { place_block(h.rt, absolute(0, 0), c.array, c.element, c.action); }), c.error);
    EXPECT_EQ(memory().bytes, before.bytes);
  }
}

// An odd width in bits (which no capture writes) draws its whole pixels, and its rows keep the length the
// width in bits gives them: 9 bits are 4 pixels in rows of 2 bytes.
TEST_F(Blocks, AnOddWidthInBitsKeepsTheStoredRowLength) {
  memory() = VideoMemory{};
  // Each row is its pixel byte followed by 0x80, which sets the ninth bit. If rows were taken as 1
  // byte long, the second would start at that 0x80 and not at 0x1B.
  const std::vector<std::int16_t> image{9, 2, static_cast<std::int16_t>(0x80E4), static_cast<std::int16_t>(0x801B)};
  place_block(h.rt, absolute(0, 0), image, 0, BlockAction::Copy);
  EXPECT_EQ(memory().bytes[VideoMemory::offset_of(0, 0)], 0xE4);  // 3 2 1 0
  EXPECT_EQ(memory().bytes[VideoMemory::offset_of(0, 1)], 0x1B);  // 0 1 2 3, from the second row's own bytes
  EXPECT_EQ(memory().bytes[VideoMemory::offset_of(4, 0)], 0) << "the ninth bit is no pixel";
  // Dropping the last word leaves 6 bytes where the header calls for 4 + 2 * 2 = 8, so the second
  // row is missing.
  const std::vector<std::int16_t> short_image(image.begin(), image.end() - 1);
  EXPECT_EQ(raised([&] { place_block(h.rt, absolute(0, 0), short_image, 0, BlockAction::Copy); }),
            msg::kIllegalFunctionCall);
}

// All four edges belong to the box, so equal corners describe one pixel and not an empty box.
struct Rect {
  int left, top, right, bottom;
};

TEST_F(Blocks, FillBoxOrdersAndClampsItsCorners) {
  struct Case {
    const char* what;
    GraphicsPoint first, second;
    std::optional<Rect> filled;
    Point last;  // the second point as resolved, before ordering or clamping
  };
  // Unlike capture and placement, filling accepts corners off the screen: it draws the part that
  // is visible, and nothing if there is none, without an error. The relative case ends at (300 +
  // 50, 190 + 50) = (350, 240), which is kept as the last point although the fill stops at (319,
  // 199).
  const Case cases[] = {
      {"reversed corners", absolute(10, 20), absolute(3, 5), Rect{3, 5, 10, 20}, {3, 5}},
      {"partly off the top left", absolute(-10, -10), absolute(5, 5), Rect{0, 0, 5, 5}, {5, 5}},
      {"wholly left of the screen", absolute(-20, 0), absolute(-10, 7), std::nullopt, {-10, 7}},
      {"wholly right of the screen", absolute(320, 0), absolute(400, 7), std::nullopt, {400, 7}},
      {"wholly below the screen", absolute(0, 300), absolute(10, 200), std::nullopt, {10, 200}},
      {"the whole 16-bit plane",
       absolute(-32768, 32767),
       absolute(32767, -32768),
       Rect{0, 0, 319, 199},
       {32767, -32768}},
      {"one pixel", absolute(319, 199), absolute(319, 199), Rect{319, 199, 319, 199}, {319, 199}},
      {"relative to the first", absolute(300, 190), relative(50, 50), Rect{300, 190, 319, 199}, {350, 240}},
      {"single precision", absolute_single(2.5f, 0.5f), absolute_single(6.5f, 3.5f), Rect{2, 0, 6, 4}, {6, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VideoMemory before = pattern_memory();
    // Each case starts from the pattern again, because one of them fills the whole screen and
    // would hide the effect of those after it.
    memory() = before;
    fill_box(h.rt, c.first, c.second, 2, 0xFFFF, 2);
    VideoMemory expected = before;
    if (c.filled) {
      for (int y = c.filled->top; y <= c.filled->bottom; ++y) {
        for (int x = c.filled->left; x <= c.filled->right; ++x) expected.set_pixel(x, y, 2);
      }
    }
    EXPECT_EQ(memory().bytes, expected.bytes);
    EXPECT_EQ(last_point(), c.last);
  }
}

TEST_F(Blocks, FillBoxColourIsItsLowByteUpToThree) {
  struct Case {
    std::optional<int> color;
    std::uint8_t drawn;
  };
  // The low byte is taken first and then limited to 3: 0x102 leaves 2, 256 leaves 0, and both
  // 0x1FF and -1 leave 255, which becomes 3.
  const Case cases[] = {{std::nullopt, 3}, {0, 0}, {1, 1}, {7, 3}, {0x102, 2}, {0x1FF, 3}, {256, 0}, {-1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color ? std::to_string(*c.color) : "absent");
    fill_box(h.rt, absolute(8, 8), absolute(11, 9), c.color, 0, 2);
    // The colour that was drawn, after the limit, is also kept as the drawing colour.
    EXPECT_EQ(h.rt.screen.graphics.draw_color, c.drawn);
    for (int y = 8; y <= 9; ++y) {
      for (int x = 8; x <= 11; ++x) EXPECT_EQ(memory().pixel(x, y), c.drawn);
    }
  }
}

// This system draws only filled boxes (shape code 2): lines and outlines are refused like codes of 3 or more.
TEST_F(Blocks, FillBoxRefusesOtherShapes) {
  for (int shape : {0, 1, 3, 4, 255, -1}) {
    SCOPED_TRACE(shape);
    const VideoMemory before = memory();
    EXPECT_EQ(raised([&] { fill_box(h.rt, absolute(0, 0), absolute(15, 7), 0, 0xFFFF, shape); }),
              msg::kIllegalFunctionCall);
    EXPECT_EQ(memory().bytes, before.bytes);
    // The call asks for colour 0, so a drawing colour still at 3 shows that the shape is refused
    // before the colour is stored.
    EXPECT_EQ(h.rt.screen.graphics.draw_color, 3);
  }
}

TEST(BlocksInTextMode, EveryOperationRefuses) {
  Harness h;
  // A complete 6 x 8 image, 2 header words and 8 rows, and the corners used below would all be
  // valid on the graphics screen. That leaves the mode as the reason for the refusals; this test
  // uses no fixture, so no graphics mode has been set.
  std::vector<std::int16_t> array{12, 8, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<std::int16_t> before = array;
  EXPECT_EQ(raised([&] { capture_block(h.rt, absolute(0, 0), absolute(5, 7), array, 0); }), msg::kIllegalFunctionCall);
  EXPECT_EQ(raised([&] { place_block(h.rt, absolute(0, 0), array, 0, BlockAction::Copy); }), msg::kIllegalFunctionCall);
  EXPECT_EQ(raised([&] { fill_box(h.rt, absolute(0, 0), absolute(5, 7), 1, 0xFFFF, 2); }), msg::kIllegalFunctionCall);
  EXPECT_EQ(array, before);
  EXPECT_EQ(h.platform.machine.video().memory.bytes, VideoMemory{}.bytes);
}

}  // namespace
}  // namespace korva::test
