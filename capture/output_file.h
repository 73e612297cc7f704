// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A file that a run writes. It is opened before the run, so that one that cannot be written is found at the
// start, and an existing file is emptied only when writing it begins, so that a run refused for another
// reason leaves it as it was. Every failure is said in words, with the system's reason.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace korva {

// Which file a path names, whatever the path: two paths name the same file when these are equal.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the file for writing, creating it when there is none; what it holds stays as it is. Gives the
  // error in words, empty on success.
  std::string open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  FileIdentity identity() const { return identity_; }
  bool created() const { return created_; }
  // A regular file, which can be emptied and written again at any place; a pipe or a device cannot.
  bool regular() const { return regular_; }
  bool character_device() const { return character_device_; }

  // Writing begins: a regular file is emptied.
  std::string begin();
  // Writes all the bytes, after those written before.
  std::string write(std::string_view bytes);
  // Writes the bytes at this place of a regular file, leaving the place of write() where it is.
  std::string write_at(std::uint64_t offset, std::string_view bytes);
  std::string close();
  // Closes the file, and removes it when open() created it: the run it was for did not take place.
  void discard();

 private:
  std::string failed(int error) const;

  int fd_ = -1;
  std::string path_;
  FileIdentity identity_;
  bool created_ = false;
  bool regular_ = false;
  bool character_device_ = false;
};

// The error of a file that cannot be written, in words: "cannot write PATH: REASON".
std::string cannot_write(const std::string& path, int error);

}  // namespace korva
