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

#include "capture/output_file.h"
#include "cardfile/picture_fit.h"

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
  // Each output is the file its links lead to. A device or a FIFO there is written to, as every output of
  // korva's is; a regular file or a new name is written whole beside its place first.
  std::string target[2];
  bool through[2] = {false, false};
  std::string temporary[2];
  auto remove_temporaries = [&] {
    for (const std::string& t : temporary) {
      if (!t.empty()) ::unlink(t.c_str());
    }
  };
  for (int i = 0; i < 2; ++i) {
    target[i] = link_target(paths[i]);
    struct stat st {};
    const bool exists = ::stat(target[i].c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      remove_temporaries();
      return cannot_write(paths[i], EISDIR);
    }
    through[i] = exists && !S_ISREG(st.st_mode);
    if (through[i]) continue;
    const TemporaryFile t = temporary_beside(paths[i]);
    if (t.fd < 0) {
      const int error = errno;
      remove_temporaries();
      return cannot_write(paths[i], error);
    }
    temporary[i] = t.path;
    std::string e = write_all(t.fd, contents[i]);
    // A file replaced keeps its permissions; a new one has those that creating it gave.
    if (e.empty() && exists && ::fchmod(t.fd, st.st_mode & 07777) != 0) e = reason();
    if (::close(t.fd) != 0 && e.empty()) e = reason();
    if (!e.empty()) {
      remove_temporaries();
      return "cannot write " + paths[i] + ": " + e;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (!through[i]) continue;
    const int fd = ::open(target[i].c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    std::string e = fd < 0 ? reason() : write_all(fd, contents[i]);
    if (fd >= 0 && ::close(fd) != 0 && e.empty()) e = reason();
    if (!e.empty()) {
      remove_temporaries();
      return "cannot write " + paths[i] + ": " + e;
    }
  }
  const int first = through[0] ? 1 : 0;
  if (through[first]) return {};
  // The first file's old content stays reachable until the second is in place, to be put back.
  std::string kept;
  struct stat st {};
  const bool existed = ::lstat(target[first].c_str(), &st) == 0;
  if (existed) {
    const TemporaryFile k = temporary_beside(paths[first]);
    if (k.fd >= 0) {
      ::close(k.fd);
      kept = k.path;
      if (::unlink(kept.c_str()) != 0 || ::link(target[first].c_str(), kept.c_str()) != 0) kept.clear();
    }
  }
  if (::rename(temporary[first].c_str(), target[first].c_str()) != 0) {
    std::string e = "cannot write " + paths[first] + ": " + reason();
    remove_temporaries();
    if (!kept.empty()) ::unlink(kept.c_str());
    return e;
  }
  temporary[first].clear();
  if (first == 0 && !through[1] && ::rename(temporary[1].c_str(), target[1].c_str()) != 0) {
    const std::string e = "cannot write " + paths[1] + ": " + reason();
    remove_temporaries();
    if (!kept.empty() && ::rename(kept.c_str(), target[0].c_str()) == 0) return e + "; " + paths[0] + " is as it was";
    if (!existed && ::unlink(target[0].c_str()) == 0) return e + "; " + paths[0] + " is as it was";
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
  return cardfile::picture_file_pair(memory)[static_cast<std::size_t>(bank)];
}

Rgb card_color(int pixel) { return ColorSelect{0}.rgb(pixel); }

std::string picture_size_error(int width, int height) {
  if (width == kScreenWidth && height == kScreenHeight) return {};
  return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, not " +
         std::to_string(kScreenWidth) + " x " + std::to_string(kScreenHeight);
}

PictureImage memory_from_rgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
  PictureImage out;
  out.error = picture_size_error(width, height);
  if (!out.error.empty()) return out;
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
