// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace korva {
namespace {

// Writes all the bytes; gives how many were written, with errno set when that is not all of them.
std::size_t write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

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
  if (fd_ < 0 || !regular_ || created_) return {};
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return failed(errno);
  return {};
}

std::string link_target(const std::string& path) {
  std::filesystem::path p(path);
  // As many links as the system itself follows.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::error_code ec;
    const std::filesystem::path to = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p.string();
}

void prepare_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, since those below it are open.
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != fd) ::close(null);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

TemporaryFile temporary_beside(const std::string& path) {
  // As mkstemp makes its names, but created with the permissions a new file gets (0666 less the umask).
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string base = link_target(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    // getentropy rather than getrandom: the web build's C library has only the former.
    if (::getentropy(random, sizeof random) != 0) return {};
    std::string name = base + ".";
    for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    name += ".part";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return {fd, name};
    if (errno != EEXIST) return {};
  }
  return {};
}

std::string OutputFile::write(std::string_view bytes) {
  const std::size_t done = write_all(fd_, bytes);
  if (done == bytes.size()) return {};
  const int error = errno;
  // Cut back to where this write began: a file full or at its size limit keeps only whole pieces.
  if (regular_ && done > 0) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    const off_t before = at - static_cast<off_t>(done);
    if (at >= 0 && ::ftruncate(fd_, before) == 0) ::lseek(fd_, before, SEEK_SET);
  }
  return failed(error);
}

std::string OutputFile::replace(std::string_view bytes) {
  if (fd_ < 0) return {};
  struct stat st {};
  if (!regular_ || ::fstat(fd_, &st) != 0) {
    std::string e = write(bytes);
    if (std::string closed = close(); e.empty()) e = closed;
    return e;
  }
  const std::string target = link_target(path_);
  TemporaryFile t = temporary_beside(path_);
  int error = t.fd < 0 ? errno : 0;
  if (error == 0 && write_all(t.fd, bytes) != bytes.size()) error = errno;
  // It takes the place of the file with the file's own permissions (and, for root, its owner).
  if (error == 0 && ::fchmod(t.fd, st.st_mode & 07777) != 0) error = errno;
  if (error == 0 && ::geteuid() == 0 && ::fchown(t.fd, st.st_uid, st.st_gid) != 0) {
    // Where the owner cannot be given, the file is the writer's, as a new one would be.
  }
  if (t.fd >= 0 && ::close(t.fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(t.path.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    if (!t.path.empty()) ::unlink(t.path.c_str());
    discard();
    return failed(error);
  }
  created_ = false;
  return close();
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
