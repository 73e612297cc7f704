// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/png_file.h"

#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace korva {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

std::string write_png_rgb(const std::string& path, int width, int height, const std::uint8_t* rgb,
                          double pixel_aspect) {
  OutputFile f;
  std::string e = f.open(path);
  if (e.empty()) e = write_png_rgb(f, width, height, rgb, pixel_aspect);
  if (!e.empty()) f.discard();
  return e;
}

namespace {

// Makes the whole file in memory, then writes it at once, so that a failure is the file's, with its reason.
// `set_up` gives the header and any chunks before the image; `row(y)` is row y's bytes.
template <typename SetUp, typename Row>
std::string write_png(OutputFile& file, int height, double pixel_aspect, SetUp set_up, Row row) {
  std::string bytes;
  std::string error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory writing " + file.path();
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return file.path() + ": " + error;
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
      },
      [](png_structp) {});
  set_up(png, info);
  if (pixel_aspect > 0) {
    // Pixels per unit in x and y: a pixel taller than wide has fewer of them per unit down.
    const png_uint_32 x = 6000;
    png_set_pHYs(png, info, x, static_cast<png_uint_32>(std::lround(x / pixel_aspect)), PNG_RESOLUTION_UNKNOWN);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file.replace(bytes);
}

}  // namespace

std::string write_png_rgb(OutputFile& file, int width, int height, const std::uint8_t* rgb, double pixel_aspect) {
  return write_png(
      file, height, pixel_aspect,
      [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      },
      [&](int y) { return rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3; });
}

std::string write_png_screen(OutputFile& file, const VideoMemory& memory, ColorSelect colors, double pixel_aspect) {
  std::array<png_color, 4> palette{};
  for (int v = 0; v < 4; ++v) {
    const Rgb c = colors.rgb(v);
    palette[static_cast<std::size_t>(v)] = {c.r, c.g, c.b};
  }
  return write_png(
      file, kScreenHeight, pixel_aspect,
      [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
      },
      [&](int y) { return memory.bytes.data() + VideoMemory::offset_of(0, y); });
}

PngImage read_png_rgb(const std::string& path, const PngSizeCheck& check, bool keep_palette) {
  PngImage out;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    out.error = "cannot open " + path;
    return out;
  }
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, f.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    out.error = path + " is not a PNG file";
    return out;
  }
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    out.error = "out of memory reading " + path;
    return out;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    out = PngImage{};
    out.error = path + ": " + error;
    return out;
  }
  png_init_io(png, f.get());
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, 16384, 16384);
  png_read_info(png, info);
  // The size the header claims is checked before a byte of the picture is decoded or room is made for it:
  // a small file may claim a picture of gigabytes.
  if (check) {
    error = check(static_cast<int>(png_get_image_width(png, info)), static_cast<int>(png_get_image_height(png, info)));
    if (!error.empty()) png_longjmp(png, 1);
  }
  png_colorp colors = nullptr;
  int color_count = 0;
  const bool indexed = keep_palette && png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
                       png_get_valid(png, info, PNG_INFO_tRNS) == 0 &&
                       png_get_PLTE(png, info, &colors, &color_count) != 0;
  if (indexed) {
    // One colour number a byte, the palette as it is: no pixel is expanded.
    png_set_packing(png);
    for (int i = 0; i < color_count; ++i) {
      out.palette.insert(out.palette.end(), {colors[i].red, colors[i].green, colors[i].blue});
    }
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  const std::size_t channels = indexed ? 1 : 3;
  std::vector<std::uint8_t>& pixels = indexed ? out.index : out.rgb;
  pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * channels);
  // Row by row into the picture itself: no second copy, no table of rows.
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < out.height; ++y) {
      png_read_row(png, pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) * channels,
                   nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

}  // namespace korva
