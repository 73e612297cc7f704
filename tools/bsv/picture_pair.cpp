#include "tools/bsv/picture_pair.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace korva::bsv {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string hex_rgb(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

}  // namespace

PictureRead read_picture_file(const std::string& path) {
  PictureRead out;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    out.error = path + " is a directory, not a picture file";
    return out;
  }
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    out.error = "cannot open " + path + ": " + std::strerror(errno);
    return out;
  }
  std::array<std::uint8_t, PictureFile::kHeaderSize> header{};
  const std::size_t got = std::fread(header.data(), 1, header.size(), f.get());
  out.file_size = got;
  if (got < header.size()) {
    out.error = std::ferror(f.get()) ? "cannot read " + path
                                     : path + ": the header is short: " + std::to_string(got) + " of its " +
                                           std::to_string(header.size()) + " bytes are there";
    return out;
  }
  out.header = parse_picture_header(header.data());
  out.data.resize(out.header.length);
  const std::size_t read = std::fread(out.data.data(), 1, out.data.size(), f.get());
  out.data.resize(read);
  out.file_size += read;
  if (std::ferror(f.get())) {
    out.error = "cannot read " + path;
    return out;
  }
  // Whatever follows the data is never read by the card; count it only to report the file's size.
  std::array<std::uint8_t, 4096> rest{};
  while (const std::size_t n = std::fread(rest.data(), 1, rest.size(), f.get())) out.file_size += n;
  if (read < out.header.length) {
    out.error = path + ": the data are short: the header gives " + std::to_string(out.header.length) + " bytes, " +
                std::to_string(read) + " follow it";
  }
  return out;
}

void place_picture_data(const PictureRead& file, std::uint16_t offset, VideoMemory& memory) {
  for (std::size_t i = 0; i < file.data.size() && offset + i < memory.bytes.size(); ++i) {
    memory.bytes[offset + i] = file.data[i];
  }
}

std::vector<std::uint8_t> bank_file_bytes(const VideoMemory& memory, int bank) {
  const std::uint16_t offset = kPairOffsets[bank];
  std::vector<std::uint8_t> out(PictureFile::kHeaderSize + kBankLength);
  out[0] = PictureFile::kMarker;
  out[1] = static_cast<std::uint8_t>(kVideoSegment & 0xFF);
  out[2] = static_cast<std::uint8_t>(kVideoSegment >> 8);
  out[3] = static_cast<std::uint8_t>(offset & 0xFF);
  out[4] = static_cast<std::uint8_t>(offset >> 8);
  out[5] = static_cast<std::uint8_t>(kBankLength & 0xFF);
  out[6] = static_cast<std::uint8_t>(kBankLength >> 8);
  std::copy_n(memory.bytes.begin() + offset, kBankLength, out.begin() + PictureFile::kHeaderSize);
  return out;
}

Rgb card_color(int pixel) { return ColorSelect{0}.rgb(pixel); }

PictureImage memory_from_rgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
  PictureImage out;
  if (width != kScreenWidth || height != kScreenHeight) {
    out.error = "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, not " +
                std::to_string(kScreenWidth) + " x " + std::to_string(kScreenHeight);
    return out;
  }
  std::size_t i = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x, i += 3) {
      const Rgb c{rgb[i], rgb[i + 1], rgb[i + 2]};
      int value = 0;
      while (value < 4 && card_color(value) != c) ++value;
      if (value == 4) {
        out.error = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") has the colour " + hex_rgb(c) +
                    ", not one of the card's four: " + hex_rgb(card_color(0)) + " black, " + hex_rgb(card_color(1)) +
                    " green, " + hex_rgb(card_color(2)) + " red, " + hex_rgb(card_color(3)) + " brown";
        return out;
      }
      out.memory.set_pixel(x, y, static_cast<std::uint8_t>(value));
    }
  }
  return out;
}

}  // namespace korva::bsv
