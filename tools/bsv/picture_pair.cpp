#include "tools/bsv/picture_pair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korva::bsv {
namespace {

// Closes the descriptor as the scope ends.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads until `count` bytes are there or the file ends; a failure is said in `error`.
std::size_t read_up_to(int fd, std::uint8_t* into, std::size_t count, std::string& error) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, into + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::string hex_rgb(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

}  // namespace

PictureRead read_picture_file(const std::string& path) {
  PictureRead out;
  // Without blocking, so that a FIFO or a device is refused instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.error = "cannot open " + path + ": " + std::strerror(errno);
    return out;
  }
  const OpenFile closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = "cannot read " + path + ": " + std::strerror(errno);
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    out.error = path + " is a directory, not a picture file";
    return out;
  }
  // As the card does: a device or a FIFO is no picture file, however it would read.
  if (!S_ISREG(st.st_mode)) {
    out.error = path + " is not a regular file; the card reads only those";
    return out;
  }
  // Only the header and the data it gives are read; the size comes from the file system.
  out.file_size = static_cast<std::size_t>(st.st_size);
  std::array<std::uint8_t, PictureFile::kHeaderSize> header{};
  std::string error;
  const std::size_t got = read_up_to(fd, header.data(), header.size(), error);
  if (!error.empty()) {
    out.error = "cannot read " + path + ": " + error;
    return out;
  }
  if (got < header.size()) {
    out.error = path + ": the header is short: " + std::to_string(got) + " of its " + std::to_string(header.size()) +
                " bytes are there";
    return out;
  }
  out.header = parse_picture_header(header.data());
  out.data.resize(out.header.length);
  const std::size_t read = read_up_to(fd, out.data.data(), out.data.size(), error);
  out.data.resize(read);
  if (!error.empty()) {
    out.error = "cannot read " + path + ": " + error;
    return out;
  }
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
