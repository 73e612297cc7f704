// SPDX-License-Identifier: GPL-2.0-or-later
// The sharp scaling of the window's picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/sharp_scaler.h"

namespace korva {
namespace {

// A screen of distinct colours: every pixel tells where it is.
ScreenPixels numbered_screen() {
  ScreenPixels s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
  return s;
}

std::vector<std::uint32_t> scaled(const SharpScaler& scaler, const ScreenPixels& screen) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(scaler.width()) * static_cast<std::size_t>(scaler.height()));
  scaler.scale(screen.data(), out.data(), static_cast<std::size_t>(scaler.width()), 0, scaler.height());
  return out;
}

TEST(SharpScaler, TheScreensPixelsAreItsMemoryInTheShownColours) {
  VideoMemory memory;
  for (std::size_t i = 0; i < memory.bytes.size(); ++i) memory.bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 80);
  for (const std::uint8_t select : {0x00, 0x21, 0x3F}) {  // palettes 0 and 1, with and without intensity
    const ColorSelect colors{select};
    ScreenPixels pixels{};
    screen_pixels(memory, colors, pixels);
    int wrong = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const Rgb c = colors.rgb(memory.pixel(x, y));
        const std::uint32_t want = static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
        wrong += pixels[static_cast<std::size_t>(y * kScreenWidth + x)] != want;
      }
    }
    EXPECT_EQ(wrong, 0) << static_cast<int>(select);
  }
}

TEST(SharpScaler, OnlyTheRowsWhoseMemoryChangedAreWorkedOutAgain) {
  VideoMemory before;
  for (std::size_t i = 0; i < before.bytes.size(); ++i) before.bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 80);
  const ColorSelect colors{0x21};
  ScreenPixels pixels{};
  screen_pixels(before, colors, pixels);
  EXPECT_FALSE(screen_pixels_changed(before, before, colors, pixels));

  VideoMemory after = before;
  for (const int y : {0, 1, 7, 199}) after.set_pixel(100, y, static_cast<std::uint8_t>(after.pixel(100, y) ^ 3));
  ScreenPixels marked = pixels;
  constexpr std::size_t kUnchanged = 50 * kScreenWidth + 10;  // in row 50, whose memory did not change
  marked[kUnchanged] = 0x123456;
  EXPECT_TRUE(screen_pixels_changed(after, before, colors, marked));
  ScreenPixels whole{};
  screen_pixels(after, colors, whole);
  EXPECT_EQ(marked[kUnchanged], 0x123456u) << "a row whose memory did not change is left as it is";
  marked[kUnchanged] = whole[kUnchanged];
  EXPECT_EQ(marked, whole);
}

TEST(SharpScaler, WholeMultiplesAreBlocksOfThePixelsUnmixed) {
  const ScreenPixels screen = numbered_screen();
  for (const auto& [fx, fy] : {std::pair{1, 1}, std::pair{5, 6}, std::pair{3, 2}}) {
    SharpScaler s;
    s.resize(320 * fx, 200 * fy);
    const std::vector<std::uint32_t> out = scaled(s, screen);
    int wrong = 0;
    for (int y = 0; y < 200 * fy; ++y) {
      for (int x = 0; x < 320 * fx; ++x) {
        wrong +=
            out[static_cast<std::size_t>(y * 320 * fx + x)] != screen[static_cast<std::size_t>(y / fy * 320 + x / fx)];
      }
    }
    EXPECT_EQ(wrong, 0) << fx << " x " << fy;
  }
}

TEST(SharpScaler, OtherSizesBlendOnlyAtTheEdgesBetweenPixels) {
  const ScreenPixels screen = numbered_screen();
  // Screens whose colour changes only from row to row, or only from column to column.
  ScreenPixels by_row{}, by_column{};
  for (std::size_t i = 0; i < by_row.size(); ++i) {
    by_row[i] = screen[i / 320 * 320];
    by_column[i] = screen[i % 320];
  }
  auto unmixed = [](const ScreenPixels& s, std::uint32_t c) { return std::find(s.begin(), s.end(), c) != s.end(); };
  for (const auto& [w, h] : {std::pair{1000, 750}, std::pair{1440, 1080}, std::pair{700, 525}}) {
    SharpScaler s;
    s.resize(w, h);
    const std::vector<std::uint32_t> out = scaled(s, screen);
    // The middle of every screen pixel shows it unmixed.
    int wrong_middle = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int ox = (2 * x + 1) * w / 640, oy = (2 * y + 1) * h / 400;
        wrong_middle += out[static_cast<std::size_t>(oy * w + ox)] != screen[static_cast<std::size_t>(y * 320 + x)];
      }
    }
    EXPECT_EQ(wrong_middle, 0) << w << " x " << h;
    // Only rows (columns) at an edge between two screen rows (columns) are blended, one or two at each
    // of the 199 (319) edges; a plain linear stretch would blend nearly all of them.
    const std::vector<std::uint32_t> rows = scaled(s, by_row), columns = scaled(s, by_column);
    int blended_rows = 0, blended_columns = 0;
    for (int y = 0; y < h; ++y) blended_rows += !unmixed(by_row, rows[static_cast<std::size_t>(y * w)]);
    for (int x = 0; x < w; ++x) blended_columns += !unmixed(by_column, columns[static_cast<std::size_t>(x)]);
    EXPECT_LE(blended_rows, 2 * 199) << w << " x " << h;
    EXPECT_LE(blended_columns, 2 * 319) << w << " x " << h;
  }
}

TEST(SharpScaler, RowsShowingAScreenRowCoverItsBlendedEdges) {
  SharpScaler s;
  s.resize(1000, 750);  // 3.75 picture rows a screen row
  const auto [begin, end] = s.rows_showing(0, 7);
  EXPECT_EQ(begin, 0);
  EXPECT_GE(end, 30);  // 8 rows of 3.75, and the edge blended with row 8
  EXPECT_LE(end, 32);
  // Changing screen rows 0 to 7 and drawing only those picture rows gives the whole new picture.
  ScreenPixels before = numbered_screen(), after = before;
  for (std::size_t i = 0; i < 320 * 8; ++i) after[i] ^= 0x00FFFFFF;
  std::vector<std::uint32_t> partial = scaled(s, before);
  s.scale(after.data(), partial.data(), 1000, begin, end);
  EXPECT_EQ(partial, scaled(s, after));
}

TEST(SharpScaler, LetterboxKeepsFourToThree) {
  const struct {
    int w, h;
    PictureArea want;
  } cases[] = {
      {1600, 1200, {0, 0, 1600, 1200}},
      {1000, 900, {0, 75, 1000, 750}},
      {1920, 1080, {240, 0, 1440, 1080}},
      {641, 480, {0, 0, 640, 480}},
      {1, 1, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const PictureArea r = letterbox(c.w, c.h);
    EXPECT_EQ((std::array{r.x, r.y, r.width, r.height}), (std::array{c.want.x, c.want.y, c.want.width, c.want.height}))
        << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace korva
