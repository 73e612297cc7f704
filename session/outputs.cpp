// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace korva {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return up(x) == up(y); });
}

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// The files of the folder that the card could open for the input's name.
std::vector<FileIdentity> files_named(const InputFile& input) {
  std::vector<FileIdentity> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(input.folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!same_ignoring_case(it->path().filename().string(), input.name)) continue;
    if (const std::optional<FileIdentity> id = identity_of(it->path().string())) found.push_back(*id);
  }
  return found;
}

// Whether the path names a file of that name in that folder, whatever the case of its letters: such an
// output, made new, is what the card would read in the input's place.
bool named_as_input(const std::string& path, const InputFile& input, const std::optional<FileIdentity>& folder) {
  const std::filesystem::path p(path);
  const std::string parent = p.parent_path().empty() ? "." : p.parent_path().string();
  return folder && identity_of(parent) == folder && same_ignoring_case(p.filename().string(), input.name);
}

// One that takes its name only when it is whole must find there nothing, or a regular file that it may
// replace: what a file written in its place could be.
std::string check_replaced(const OutputRequest& r) {
  struct stat st {};
  if (::stat(r.path.c_str(), &st) != 0) return errno == ENOENT ? "" : cannot_write(r.path, errno);
  if (S_ISDIR(st.st_mode)) return cannot_write(r.path, EISDIR);
  if (!S_ISREG(st.st_mode)) return r.option + ": that is no regular file, and only one can take the video's place";
  const int fd = ::open(r.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return cannot_write(r.path, errno);
  ::close(fd);
  return {};
}

// The file that standard output is redirected to, which the card's text goes to: no output may be that
// either. A terminal or another device takes any number of writers.
std::optional<FileIdentity> standard_output_file() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0 || S_ISCHR(st.st_mode)) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

}  // namespace

std::string open_outputs(const std::vector<OutputRequest>& requests, const std::vector<InputFile>& inputs,
                         std::vector<OutputFile>& files) {
  files.clear();
  files.resize(requests.size());
  auto refuse = [&files](std::string error) {
    for (OutputFile& f : files) f.discard();
    files.clear();
    return error;
  };
  std::vector<std::optional<FileIdentity>> identities(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].only_checked) continue;
    if (std::string e = files[i].open(requests[i].path); !e.empty()) return refuse(e);
    if (!files[i].character_device()) identities[i] = files[i].identity();
  }
  // One only checked is a file already there, or none yet (when no other output has just made it).
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (!requests[i].only_checked) continue;
    if (std::string e = check_replaced(requests[i]); !e.empty()) return refuse(e);
    identities[i] = identity_of(requests[i].path);
  }
  // A device such as /dev/null may take any number of outputs; a file or a pipe would mix them.
  for (std::size_t j = 0; j < requests.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (identities[j] && identities[i] == identities[j]) {
        return refuse(requests[j].option + ": the same file as " + requests[i].option);
      }
    }
  }
  if (const std::optional<FileIdentity> out = standard_output_file()) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (identities[i] == out) return refuse(requests[i].option + ": the same file as standard output");
    }
  }
  for (const InputFile& input : inputs) {
    const std::optional<FileIdentity> folder = identity_of(input.folder);
    const std::vector<FileIdentity> read = files_named(input);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (named_as_input(requests[i].path, input, folder) ||
          (identities[i] && std::find(read.begin(), read.end(), *identities[i]) != read.end())) {
        return refuse(requests[i].option + ": that is " + input.what + " " + input.name);
      }
    }
  }
  return {};
}

}  // namespace korva
