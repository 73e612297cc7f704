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

  // Writing begins: an existing regular file is emptied. One that open() made is empty already, and is
  // left alone: emptying it would also have the system write it out at once when it is closed, as it does
  // for a file emptied and written again.
  std::string begin();
  // Writes all the bytes, after those written before. A write that fails leaves a regular file as it was
  // before it, so that what it holds ends with the last whole piece (a trace's last whole line).
  std::string write(std::string_view bytes);
  // Writes the file whole, in place of what it held, and closes it: a regular file is written under a name
  // of its own beside it and takes its place only when whole, so that a write that fails leaves no part of
  // a file under its name (and one that open() made is removed again); a pipe or a device is written to.
  std::string replace(std::string_view bytes);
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

// The path with its symbolic links followed to the name they lead to, which need not exist yet: the file
// that writing through the path writes, and so where one that takes its place must be made.
std::string link_target(const std::string& path);

// A new file of a name of its own beside `path` (in the folder of link_target(path)), made as mkstemp makes
// one, never an existing file: PATH.XXXXXX.part. Gives its descriptor and name, or -1 with errno set.
struct TemporaryFile {
  int fd = -1;
  std::string path;
};
TemporaryFile temporary_beside(const std::string& path);

// What every program does first, before it opens any file: a standard descriptor (0, 1 or 2) that was
// closed is opened on /dev/null, so that no file opened later takes its number and has text meant for
// standard output or error written into it; and a write past the process's file size limit fails with
// its reason (EFBIG) instead of ending the process.
void prepare_standard_descriptors();

}  // namespace korva
