// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/bsv/picture_pair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

std::string reason() { return std::strerror(errno); }

// A file's identity if it exists, else its folder's and its name: what the path would name once made.
struct Target {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for an existing file
  bool known = false;
  bool operator==(const Target&) const = default;
};

Target target_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return {st.st_dev, st.st_ino, "", true};
  const std::filesystem::path p(path);
  const std::string parent = p.parent_path().empty() ? "." : p.parent_path().string();
  if (::stat(parent.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, p.filename().string(), true};
}

// A name of its own beside `path`, for writing it whole before it takes the file's place.
std::string beside(const std::string& path, const char* what, int& fd) {
  std::string name = path + "." + what + "-XXXXXX";
  fd = ::mkstemp(name.data());
  return fd >= 0 ? name : std::string();
}

std::string write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return reason();
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  const Target x = target_of(a), y = target_of(b);
  return x.known && x == y;
}

std::string write_file_pair(const std::string (&paths)[2], const std::vector<std::uint8_t> (&contents)[2]) {
  // A new file gets the permissions that creating it would have given.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  std::string temporary[2];
  auto remove_temporaries = [&] {
    for (const std::string& t : temporary) {
      if (!t.empty()) ::unlink(t.c_str());
    }
  };
  for (int i = 0; i < 2; ++i) {
    int fd = -1;
    temporary[i] = beside(paths[i], "new", fd);
    if (fd < 0) {
      std::string e = "cannot write " + paths[i] + ": " + reason();
      remove_temporaries();
      return e;
    }
    std::string e = write_all(fd, contents[i]);
    if (e.empty() && ::fchmod(fd, 0666 & ~mask) != 0) e = reason();
    if (::close(fd) != 0 && e.empty()) e = reason();
    if (!e.empty()) {
      remove_temporaries();
      return "cannot write " + paths[i] + ": " + e;
    }
  }
  // The first file's old content stays reachable until the second is in place, to be put back.
  std::string kept;
  struct stat st {};
  const bool existed = ::lstat(paths[0].c_str(), &st) == 0;
  if (existed) {
    int fd = -1;
    kept = beside(paths[0], "old", fd);
    if (fd >= 0) {
      ::close(fd);
      if (::unlink(kept.c_str()) != 0 || ::link(paths[0].c_str(), kept.c_str()) != 0) kept.clear();
    }
  }
  if (::rename(temporary[0].c_str(), paths[0].c_str()) != 0) {
    std::string e = "cannot write " + paths[0] + ": " + reason();
    remove_temporaries();
    if (!kept.empty()) ::unlink(kept.c_str());
    return e;
  }
  temporary[0].clear();
  if (::rename(temporary[1].c_str(), paths[1].c_str()) != 0) {
    const std::string e = "cannot write " + paths[1] + ": " + reason();
    remove_temporaries();
    if (!kept.empty() && ::rename(kept.c_str(), paths[0].c_str()) == 0) return e + "; " + paths[0] + " is as it was";
    if (!existed && ::unlink(paths[0].c_str()) == 0) return e + "; " + paths[0] + " is as it was";
    return e + "; " + paths[0] + " has the new picture's other half";
  }
  if (!kept.empty()) ::unlink(kept.c_str());
  return {};
}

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
