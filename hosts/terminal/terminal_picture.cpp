// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_picture.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace korva {
namespace {

// Filling cells_ with this makes the comparison in draw_symbols fail for each cell, so it must
// stay outside the range of colour numbers.
constexpr std::uint8_t kUnknown = 0xFF;  // a cell whose colours the terminal may not show

// Rows and columns count from 0 here but from 1 in the escape sequence: cursor_to(0, 0) gives row
// 1, column 1.
std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// The screen's row or column under the centre of a sample, of `count` across `screen`.
int under_centre(int i, int count, int screen) { return static_cast<int>((2LL * i + 1) * screen / (2LL * count)); }

// PNG stores its integers most significant byte first: 640 goes out as 00 00 02 80.
void big_endian(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data but not the length; hence
// the joined body. Exactly four characters are read from `type`.
void png_chunk(std::string& out, const char* type, const std::string& data) {
  big_endian(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  big_endian(out, static_cast<std::uint32_t>(
                      ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The 256-colour palette's 6 x 6 x 6 cube: the level nearest a channel (0, 95, 135, 175, 215, 255).
int cube_level(int v) {
  static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  int best = 0;
  // The strict comparison leaves a tie with the lower level: 115 is 20 away from both 95 and 135
  // and gives 1.
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
  }
  return best;
}

}  // namespace

PicturePlace place_picture(TerminalMode mode, const TerminalSize& size) {
  // Width and height are taken or guessed together, so that one real and one guessed side never
  // make up a cell's shape.
  const bool known = sane_cell(size.cell_width, size.cell_height);
  const int cw = known ? size.cell_width : kGuessedCellWidth;
  const int ch = known ? size.cell_height : kGuessedCellHeight;
  // At least one cell each way keeps the upper bounds of the clamps below from falling under their
  // lower bound of 1.
  const int columns = std::max(1, size.columns);
  const int rows = std::max(1, size.rows);
  PicturePlace p;
  if (mode == TerminalMode::Symbols) {
    // Cells of cw x ch, the picture columns * cw by rows * ch at 4:3.
    p.columns =
        static_cast<int>(std::clamp(4LL * rows * ch / (3LL * cw), 1LL, 1LL * std::min(columns, kWidestPicture)));
    // Adding 2 * ch, half the divisor, rounds to the nearest row. With 80 x 24 cells of 8 x 16,
    // columns come to 64 and rows to 1568 / 64 = 24, so the picture is sampled at 64 x 48 and
    // starts at column 8.
    p.rows = static_cast<int>(
        std::clamp((3LL * p.columns * cw + 2LL * ch) / (4LL * ch), 1LL, 1LL * std::min(rows, kWidestPicture / 2)));
    p.width = p.columns;
    p.height = 2 * p.rows;
    p.column = (columns - p.columns) / 2;
    p.row = (rows - p.rows) / 2;
    return p;
  }
  // An image leaves the last row free: drawing down to it would scroll the terminal.
  const long long across = static_cast<long long>(columns) * cw;
  const long long down = static_cast<long long>(std::max(1, rows - 1)) * ch;
  // The width is cut to a multiple of 4 so that three quarters of it is a whole number. With 80 x
  // 24 cells of 8 x 16, across is 640 and down 368; 368 * 4 / 3 is 490, cut to 488, and the height
  // becomes 366.
  const long long w = std::max(4LL, std::min({across, down * 4 / 3, 1LL * kWidestPicture}) / 4 * 4);
  p.width = static_cast<int>(w);
  p.height = static_cast<int>(w * 3 / 4);
  // Rounded up, since a cell covered in part is still taken: 366 pixels in rows of 16 need 23.
  p.columns = (p.width + cw - 1) / cw;
  p.rows = (p.height + ch - 1) / ch;
  p.column = std::max(0, (columns - p.columns) / 2);
  p.row = std::max(0, (rows - 1 - p.rows) / 2);
  return p;
}

std::vector<std::uint8_t> sample_screen(const VideoMemory& memory, int width, int height, int row_begin, int row_end) {
  // The columns are the same for each row, so they are worked out once.
  std::vector<int> xs(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) xs[static_cast<std::size_t>(x)] = under_centre(x, width, kScreenWidth);
  std::vector<std::uint8_t> out;
  // A reversed range counts as empty; a negative count cast to size_t would ask for an enormous
  // reserve.
  out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(std::max(0, row_end - row_begin)));
  for (int y = row_begin; y < row_end; ++y) {
    // `y` and `height` belong to the whole picture even when only a strip is wanted, so a strip
    // samples exactly the rows a full draw would.
    const int sy = under_centre(y, height, kScreenHeight);
    for (const int sx : xs) out.push_back(memory.pixel(sx, sy));
  }
  return out;
}

// Sixel paints in bands six pixels high. Each band is gone over once per colour present in it,
// every pass setting only that colour's pixels, so the passes together fill the band.
std::string sixel_image(const std::vector<std::uint8_t>& pixels, int width, int height, const Rgb (&colors)[4]) {
  // Pixels are square (1:1), and the raster's size is given so that a strip's last band paints no more.
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
  for (int c = 0; c < 4; ++c) {
    // Sixel channels run from 0 to 100; adding 127 rounds to the nearest: 170 gives 17127 / 255 =
    // 67.
    const auto percent = [](std::uint8_t v) { return std::to_string((v * 100 + 127) / 255); };
    out.append("#").append(std::to_string(c)).append(";2;").append(percent(colors[c].r));
    out.append(";").append(percent(colors[c].g)).append(";").append(percent(colors[c].b));
  }
  std::vector<char> band(static_cast<std::size_t>(width));
  for (int top = 0; top < height; top += 6) {
    bool first = true;
    for (int c = 0; c < 4; ++c) {
      bool any = false;
      for (int x = 0; x < width; ++x) {
        int bits = 0;
        // The second condition keeps a short last band from reading past the end of `pixels`.
        for (int k = 0; k < 6 && top + k < height; ++k) {
          if (pixels[static_cast<std::size_t>(top + k) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] == c)
            bits |= 1 << k;
        }
        // Bit 0 is the top pixel, and '?' (63) stands for none set: the top two pixels give 63 +
        // 3, 'B'.
        band[static_cast<std::size_t>(x)] = static_cast<char>('?' + bits);
        any = any || bits != 0;
      }
      if (!any) continue;
      if (!first) out += '$';  // back to the band's start for the next colour
      first = false;
      out.append("#").append(std::to_string(c));
      // Trailing empty columns paint nothing and are dropped. At least one column has a bit set
      // here, so `end` stays above 0.
      std::size_t end = band.size();
      while (end > 0 && band[end - 1] == '?') --end;
      for (std::size_t x = 0; x < end;) {
        std::size_t run = 1;
        while (x + run < end && band[x + run] == band[x]) ++run;
        // A repeat takes at least three characters, so it first saves something at a run of four.
        if (run > 3) {
          out.append("!").append(std::to_string(run));
          out += band[x];
        } else {
          out.append(run, band[x]);
        }
        x += run;
      }
    }
    if (top + 6 < height) out += '-';
  }
  out += "\x1b\\";
  return out;
}

std::string png_image(const std::vector<std::uint8_t>& pixels, int width, int height, const Rgb (&colors)[4]) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  big_endian(header, static_cast<std::uint32_t>(width));
  big_endian(header, static_cast<std::uint32_t>(height));
  // The length is given because the bytes include zeros, which would end a plain C string early.
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8-bit indexed, deflate, adaptive filters, no interlace
  png_chunk(out, "IHDR", header);
  std::string palette;
  // Entry i is the colour of pixel value i, so the pixel bytes can go into the rows unchanged as
  // indices.
  for (const Rgb& c : colors) palette += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
  png_chunk(out, "PLTE", palette);
  std::string rows;
  rows.reserve(static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Each PNG row starts with a filter byte, which is why width + 1 bytes a row are reserved.
    rows.push_back(0);  // no filter
    const auto* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    rows.append(reinterpret_cast<const char*>(row), static_cast<std::size_t>(width));
  }
  // The buffer starts at zlib's worst case; compress2 then sets packed_size to the length used,
  // and the resize drops the rest.
  uLongf packed_size = ::compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), 6);
  packed.resize(packed_size);
  png_chunk(out, "IDAT", packed);
  png_chunk(out, "IEND", "");
  return out;
}

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    // The cast to an unsigned byte stops values from 0x80 up spreading their sign over the rest of
    // the group.
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0);
    // n bytes need n + 1 digits and the rest is padding: the single byte 'M' (0x4D) gives "TQ==".
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=');
  }
  return out;
}

// Until this is first called place_ is all zeros, so it has to come before the first draw.
void TerminalPicture::resize(const TerminalSize& size) {
  size_ = size;
  place_ = place_picture(mode_, size);
  shown_.reset();
}

std::string TerminalPicture::draw(const VideoMemory& memory, ColorSelect colors) {
  // The colours are compared as well as the memory, since a change of palette alters the picture
  // without touching a byte of it.
  if (shown_ && shown_->colors.value == colors.value && shown_->memory.bytes == memory.bytes) return {};
  std::string out = mode_ == TerminalMode::Symbols ? draw_symbols(memory, colors) : draw_image(memory, colors);
  // Recorded only after drawing, because both draw methods compare the new screen with the old
  // shown_.
  shown_ = Shown{memory, colors};
  return out;
}

// This leaves shown_ as it is, so drawing again afterwards needs invalidate() or resize() first.
std::string TerminalPicture::clear() const { return mode_ == TerminalMode::Kitty ? "\x1b_Ga=d,d=A,q=2\x1b\\" : ""; }

// Gives only the SGR parameters, without the escape or the final "m", so that draw_symbols can
// join background and foreground in one sequence.
std::string TerminalPicture::color(bool foreground, int cga) const {
  const Rgb c = kCgaColors[static_cast<std::size_t>(cga)];
  const char* which = foreground ? "38" : "48";
  if (depth_ == ColorDepth::TrueColor) {
    return std::string(which) + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
  }
  // The cube starts at index 16: the colour 170, 85, 0 has levels 3, 1, 0 and gives 16 + 108 + 6 =
  // 130.
  const int index = 16 + 36 * cube_level(c.r) + 6 * cube_level(c.g) + cube_level(c.b);
  return std::string(which) + ";5;" + std::to_string(index);
}

std::string TerminalPicture::draw_symbols(const VideoMemory& memory, ColorSelect colors) {
  const PicturePlace& p = place_;
  const std::size_t cells = static_cast<std::size_t>(p.columns) * static_cast<std::size_t>(p.rows);
  // Without a shown picture, or with another number of cells, what cells_ remembers no longer
  // holds, and each cell is written anew.
  if (!shown_ || cells_.size() != cells * 2) cells_.assign(cells * 2, kUnknown);
  const std::vector<std::uint8_t> pixels = sample_screen(memory, p.width, p.height, 0, p.height);
  std::array<std::uint8_t, 4> shown{};
  // Cells are compared by colour number, not pixel value, so a palette change rewrites only the
  // cells whose visible colours differ.
  for (int v = 0; v < 4; ++v) shown[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(colors.color_number(v));
  std::string out;
  int at_row = -1, at_column = -1;  // where the cursor is, when known
  int fg = -1, bg = -1;             // the pen's colours, when known
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < p.columns; ++c) {
      // Cell row r covers pixel rows 2r and 2r + 1; the lower pixel lies one picture width further
      // on.
      const std::size_t top_index =
          static_cast<std::size_t>(2 * r) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(c);
      const std::uint8_t top = shown[pixels[top_index]];
      const std::uint8_t bottom = shown[pixels[top_index + static_cast<std::size_t>(p.width)]];
      std::uint8_t* cell =
          &cells_[(static_cast<std::size_t>(r) * static_cast<std::size_t>(p.columns) + static_cast<std::size_t>(c)) *
                  2];
      if (cell[0] == top && cell[1] == bottom) continue;
      cell[0] = top;
      cell[1] = bottom;
      // Writing a cell moves the cursor on by one, so a move is sent only after skipped cells or
      // at a new row.
      if (at_row != p.row + r || at_column != p.column + c) out += cursor_to(p.row + r, p.column + c);
      // A cell of one colour is a space in it; of two, the upper half block over the lower colour.
      std::string sgr;
      if (bg != bottom) sgr += color(false, bottom);
      // A space shows no foreground, so a cell of one colour neither sets it nor changes what `fg`
      // remembers.
      if (top != bottom && fg != top) sgr.append(sgr.empty() ? "" : ";").append(color(true, top));
      if (!sgr.empty()) out.append("\x1b[").append(sgr).append("m");
      bg = bottom;
      if (top != bottom) fg = top;
      out += top == bottom ? " " : "\xe2\x96\x80";
      at_row = p.row + r;
      at_column = p.column + c + 1 < size_.columns ? p.column + c + 1 : -1;  // no wrap: the last column stays
    }
  }
  // The pen is left at its defaults, so the next draw rightly starts with its colours unknown.
  if (!out.empty()) out += "\x1b[0m";
  return out;
}

std::string TerminalPicture::draw_image(const VideoMemory& memory, ColorSelect colors) {
  const PicturePlace& p = place_;
  // The same choice as in place_picture; with another height the strips would not line up with the
  // cell rows.
  const int cell_height = sane_cell(size_.cell_width, size_.cell_height) ? size_.cell_height : kGuessedCellHeight;
  int first = 0, last = p.height;  // the picture's rows to draw again
  // Rows can be compared only under the same colours; otherwise the whole picture is drawn.
  if (shown_ && shown_->colors.value == colors.value) {
    std::array<bool, kScreenHeight> changed{};
    for (int y = 0; y < kScreenHeight; ++y) {
      const std::size_t at = VideoMemory::offset_of(0, y);
      changed[static_cast<std::size_t>(y)] =
          !std::equal(memory.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      memory.bytes.begin() + static_cast<std::ptrdiff_t>(at + kBytesPerRow),
                      shown_->memory.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // An empty range to begin with: if no row widens it, first stays at or above last and nothing
    // is sent.
    first = p.height;
    last = 0;
    for (int y = 0; y < p.height; ++y) {
      // The same mapping as sample_screen's, so a change in a screen row that no picture row
      // samples draws nothing.
      if (!changed[static_cast<std::size_t>(under_centre(y, p.height, kScreenHeight))]) continue;
      first = std::min(first, y);
      last = y + 1;
    }
    if (first >= last) return {};
    // Whole cell rows, so that the strip starts where the cursor can be put.
    first = first / cell_height * cell_height;
    // With cells 16 high, changed rows 20 to 40 become the strip from 16 to 48; the minimum keeps
    // the last strip within the picture.
    last = std::min(p.height, (last + cell_height - 1) / cell_height * cell_height);
  }
  Rgb shown[4];
  for (int v = 0; v < 4; ++v) shown[v] = colors.rgb(v);
  const std::vector<std::uint8_t> pixels = sample_screen(memory, p.width, p.height, first, last);
  const int height = last - first;
  std::string out = cursor_to(p.row + first / cell_height, p.column);
  if (mode_ == TerminalMode::Sixel) {
    out += sixel_image(pixels, p.width, height, shown);
  } else if (mode_ == TerminalMode::Kitty) {
    // Kitty keeps its images apart from the cells: each band of a cell row is an image of its own (its id
    // the band's number from 1), so that a band's new picture replaces its last one and no other. The
    // cursor stays where it is; no answers.
    out.clear();
    // `first` is a multiple of the cell height, so a band has the same id in each draw at this
    // size. The last band may be shorter: 14 rows for a height of 366.
    for (int top = first; top < last; top += cell_height) {
      const int rows = std::min(cell_height, last - top);
      // `pixels` begins at row `first`, not at the top of the picture.
      const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(top - first) * p.width;
      const std::vector<std::uint8_t> band(from, from + static_cast<std::ptrdiff_t>(rows) * p.width);
      const std::string id = std::to_string(top / cell_height + 1);
      const std::string data = base64(png_image(band, p.width, rows, shown));
      out += cursor_to(p.row + top / cell_height, p.column) + "\x1b_Ga=d,d=I,i=" + id + ",q=2\x1b\\";
      constexpr std::size_t kChunk = 4096;
      // The protocol takes at most 4096 bytes of data a piece, with m=1 while more follow: 10000
      // characters go as 4096, 4096 and 1808. Only the first piece carries the image's settings.
      for (std::size_t i = 0; i < data.size(); i += kChunk) {
        out += i == 0 ? "\x1b_Ga=T,f=100,i=" + id + ",q=2,C=1,m=" : std::string("\x1b_Gm=");
        out += i + kChunk < data.size() ? "1" : "0";
        out += i == 0 ? ";" : ",q=2;";
        out += data.substr(i, kChunk);
        out += "\x1b\\";
      }
    }
  } else {
    const std::string png = png_image(pixels, p.width, height, shown);
    // `size` is the PNG's length before base64. The strip's pixel size is given outright, with the
    // aspect ratio not kept, so that it fills just its own rows.
    out += "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) + ";width=" + std::to_string(p.width) +
           "px;height=" + std::to_string(height) + "px;preserveAspectRatio=0:" + base64(png) + "\a";
  }
  return out;
}

}  // namespace korva
