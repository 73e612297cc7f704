// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace korva {

std::string cannot_write(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    identity_ = other.identity_;
    created_ = other.created_;
    regular_ = other.regular_;
    character_device_ = other.character_device_;
  }
  return *this;
}

std::string OutputFile::failed(int error) const { return cannot_write(path_, error); }

std::string OutputFile::open(const std::string& path) {
  path_ = path;
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  // Created exclusively first, so that a file made here is known to be this run's own.
  do {
    fd_ = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
  } while (fd_ < 0 && errno == EINTR);
  created_ = fd_ >= 0;
  if (fd_ < 0 && errno == EEXIST) {
    do {
      fd_ = ::open(path.c_str(), kFlags | O_CREAT, 0666);
    } while (fd_ < 0 && errno == EINTR);
  }
  if (fd_ < 0) return failed(errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    discard();
    return failed(error);
  }
  identity_ = {st.st_dev, st.st_ino};
  regular_ = S_ISREG(st.st_mode);
  character_device_ = S_ISCHR(st.st_mode);
  return {};
}

std::string OutputFile::begin() {
  if (fd_ < 0 || !regular_) return {};
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return failed(errno);
  return {};
}

std::string OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string OutputFile::write_at(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::string OutputFile::close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return failed(errno);
  return {};
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (created_) ::unlink(path_.c_str());
  created_ = false;
}

}  // namespace korva
