// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korva {
namespace {

// Only the ASCII letters a to z are folded, by subtracting 32; any other byte, such as those of a
// UTF-8 letter, must match exactly. The lengths are compared first, so std::equal never runs past
// the end of b.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

// The entry of a directory that a DOS name component means: the name as written, else the first
// entry (in byte order) that differs from it only in the case of its letters.
std::optional<std::string> match_entry(const std::string& directory, const std::string& name) {
  if (name == "." || name == "..") return name;
  struct stat st {};
  // The exact spelling wins without a scan of the directory. lstat does not follow links, so a
  // link whose target is gone still counts as an entry here, and the failure comes later, when the
  // path is used.
  if (::lstat((directory + "/" + name).c_str(), &st) == 0) return name;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(dir)) {
    if (same_ignoring_case(e->d_name, name)) found.emplace_back(e->d_name);
  }
  ::closedir(dir);
  if (found.empty()) return std::nullopt;
  // readdir promises no order, so the smallest name is taken to make the choice repeatable: of
  // "README" and "Readme", the first wins, as E (0x45) sorts before e (0x65).
  return *std::min_element(found.begin(), found.end());
}

// stat follows links, so a link to a folder passes as a folder; a path that cannot be examined
// does not.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder as the user knows it: its whole path, the current directory's "." resolved.
std::string shown_folder(const std::string& folder) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free below.
  char* whole = ::realpath(folder.c_str(), nullptr);
  if (whole == nullptr) return folder;
  std::string shown = whole;
  std::free(whole);
  return shown;
}

// The system's words for an error, as a reason after a file's name: "permission denied".
std::string system_reason(int err) {
  std::string text = std::strerror(err);
  // tolower is defined only for unsigned char values and EOF, so a negative char must be converted
  // first.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The code chosen here also decides how is_critical later sorts the failure: EIO, EROFS and the
// device errors map to critical codes, the rest do not. An errno not listed is reported as a
// missing file.
DosError open_error(int err) {
  switch (err) {
    case ENOENT: return DosError::FileNotFound;
    case ENOTDIR: return DosError::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return DosError::AccessDenied;
    case EMFILE:
    case ENFILE: return DosError::TooManyOpenFiles;
    case EWOULDBLOCK: return DosError::SharingViolation;
    case ENXIO:
    case ENODEV: return DosError::UnknownUnit;
    case ENOMEDIUM: return DosError::DriveNotReady;
    case EMEDIUMTYPE: return DosError::UnknownMedia;
    case EROFS: return DosError::WriteProtect;
    case EIO: return DosError::GeneralFailure;
    default: return DosError::FileNotFound;
  }
}

bool is_redirected(int fd) {
  struct stat st {};
  // A descriptor that cannot be examined, such as a closed one, counts as the console.
  if (::fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode);
}

}  // namespace

bool is_critical(DosError error) {
  switch (error) {
    case DosError::WriteProtect:
    case DosError::UnknownUnit:
    case DosError::DriveNotReady:
    case DosError::UnknownMedia:
    case DosError::WriteFault:
    case DosError::GeneralFailure: return true;
    default: return false;
  }
}

StandardHandles process_standard_handles() {
  StandardHandles h;
  h.input_is_console = !is_redirected(STDIN_FILENO);
  h.output_is_console = !is_redirected(STDOUT_FILENO);
  h.write_output = [](std::string_view bytes) {
    while (!bytes.empty()) {
      // write may take only part of the bytes, so the loop drops what was written and goes on with
      // the rest; an interrupted call is simply repeated.
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a closed standard output loses the text, as DOS's NUL would
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  };
  return h;
}

StandardHandles with_screen_as_console(StandardHandles handles) {
  // This must come before output_is_console is overwritten below: with output sent to a file it is
  // still false here, which makes the copy flag true.
  handles.output_copies_console = !handles.output_is_console;
  handles.input_is_console = true;
  handles.output_is_console = true;
  return handles;
}

Dos::Dos(Machine& machine, VideoBios& video_bios, StandardHandles handles)
    : machine_(machine), video_bios_(video_bios), handles_(std::move(handles)) {
  // The array starts as zeros, and 0 is a valid descriptor. Without this fill no slot would look
  // free and every open would end in TooManyOpenFiles.
  files_.fill(-1);
}

bool Dos::is_console(int handle) const { return handle == 0 ? handles_.input_is_console : handles_.output_is_console; }

Dos::OpenResult Dos::open_read(std::string_view name) {
  std::string rest(name);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (rest.size() >= 2 && rest[1] == ':') {
    // One drive: the current one, C:, whose current directory is ours.
    if (!same_ignoring_case(rest.substr(0, 1), "C")) return {-1, DosError::PathNotFound};
    // Only the drive is removed: "C:\X" becomes "/X", taken from the root, while "C:X" becomes
    // "X", taken from directory_.
    rest.erase(0, 2);
  }
  // The whole remaining name is compared, before the disk is looked at; if two provided files
  // share a name, the earlier one opens.
  for (const ProvidedFile& file : provided_) {
    if (!same_ignoring_case(rest, file.name)) continue;
    const auto slot = std::find(files_.begin(), files_.end(), -1);
    if (slot == files_.end()) return {-1, DosError::TooManyOpenFiles};
    *slot = kProvided;
    // The bytes are borrowed, not copied, so the provided entry must stay in place while this
    // handle is open.
    reads_[static_cast<std::size_t>(slot - files_.begin())] = {&file.bytes, 0};
    return {kFirstHandle + static_cast<int>(slot - files_.begin()), DosError::None};
  }
  std::string path = directory_;
  if (!rest.empty() && rest[0] == '/') {
    // An empty path stands for the root, so that joining "/" and a name gives "/X" and not "//X".
    path = "";
    rest.erase(0, 1);
  }
  std::vector<std::string> parts;
  // The <= lets a trailing slash yield a last, empty part: "A/B" gives "A" and "B", "A/" gives "A"
  // and "". An empty name gives one empty part, so parts is never empty.
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string here = path.empty() ? "/" : path;
    const std::string missing = std::string(last ? "no such file in " : "no such folder in ") + shown_folder(here);
    if (parts[i].empty()) return {-1, last ? DosError::FileNotFound : DosError::PathNotFound, missing};
    const std::optional<std::string> entry = match_entry(here, parts[i]);
    if (!entry) return {-1, last ? DosError::FileNotFound : DosError::PathNotFound, missing};
    path = (path.empty() ? "" : path) + "/" + *entry;
    // The last part is not tested here; its type is checked after the open, on the descriptor
    // itself.
    if (!last && !is_directory(path)) {
      return {-1, DosError::PathNotFound, *entry + " in " + shown_folder(here) + " is not a folder"};
    }
  }

  // The slot is found before the file is opened, so a full table leaves no descriptor to clean up.
  const auto slot = std::find(files_.begin(), files_.end(), -1);
  if (slot == files_.end()) return {-1, DosError::TooManyOpenFiles, "too many files open"};
  // Non-blocking, so that a FIFO or a device can be refused instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {-1, open_error(errno), system_reason(errno)};
  struct stat st {};
  DosError error = DosError::None;
  std::string reason;
  if (::fstat(fd, &st) != 0) {
    error = open_error(errno);
    reason = system_reason(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = DosError::AccessDenied;
    reason = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
  } else if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Only a lock held elsewhere refuses the file. Any other flock failure leaves the error at
    // None, so the file opens without a lock and the reason set next goes unused.
    error = errno == EWOULDBLOCK ? DosError::SharingViolation : DosError::None;
    reason = "locked by another program";
  }
  if (error != DosError::None) {
    ::close(fd);
    return {-1, error, reason};
  }
  *slot = fd;
  return {kFirstHandle + static_cast<int>(slot - files_.begin()), DosError::None};
}

Dos::ReadResult Dos::read(int handle, std::span<std::uint8_t> destination) {
  const int index = handle - kFirstHandle;
  // Only -1 means free: kProvided (-2) is also negative but is an open handle, so the test must
  // not be for values below 0.
  if (index < 0 || index >= static_cast<int>(files_.size()) || files_[static_cast<std::size_t>(index)] == -1) {
    return {0, DosError::InvalidHandle};
  }
  const int fd = files_[static_cast<std::size_t>(index)];
  if (fd == kProvided) {
    ProvidedRead& r = reads_[static_cast<std::size_t>(index)];
    // The position never passes the size, so the subtraction cannot wrap; at the end n is 0, which
    // the caller sees as the end of the file.
    const std::size_t n = std::min(destination.size(), r.bytes->size() - r.position);
    std::copy_n(r.bytes->begin() + static_cast<std::ptrdiff_t>(r.position), n, destination.begin());
    r.position += n;
    return {n, DosError::None};
  }
  std::size_t done = 0;
  // A single read may return less than asked before the end, so it is repeated until the span is
  // full or read gives 0. This is what lets a short count without an error mean the end of the
  // file.
  while (done < destination.size()) {
    const ssize_t n = ::read(fd, destination.data() + done, destination.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // The count still tells how many bytes reached the destination before the failure.
    if (n < 0) return {done, errno == EIO ? DosError::GeneralFailure : DosError::ReadFault, system_reason(errno)};
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return {done, DosError::None};
}

void Dos::close(int handle) {
  const int index = handle - kFirstHandle;
  if (index < 0 || index >= static_cast<int>(files_.size())) return;
  int& fd = files_[static_cast<std::size_t>(index)];
  // A provided file has no descriptor behind it, so its slot is only marked free. Closing a free
  // slot changes nothing, which close_all relies on.
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void Dos::close_all() {
  for (std::size_t i = 0; i < files_.size(); ++i) close(kFirstHandle + static_cast<int>(i));
}

void Dos::write_output(std::string_view bytes) {
  // Calling an empty std::function throws, so a host that gives no sink just loses the text.
  if (handles_.write_output) handles_.write_output(bytes);
}

void Dos::drawn_text(std::string_view bytes) {
  if (handles_.drawn_text) handles_.drawn_text(bytes);
}

// Only this is the console's output (the report, "*Break*", the prompt): text written to a redirected
// standard output through function 40h is not shown on the screen as well. The console draws in the
// graphics mode in colour 3; a text mode is the terminal's, where standard output shows it already.
void Dos::console_output(char c) {
  write_output(std::string_view(&c, 1));
  if (machine_.host().shows_screen() && machine_.video().graphics()) {
    video_bios_.teletype(static_cast<unsigned char>(c), 3);
  }
}

void Dos::flush_keyboard() {
  InterruptsOff off(machine_);
  machine_.keyboard().flush();
}

KeyWord Dos::flush_and_read_key() {
  flush_keyboard();
  // The wait runs without interrupts held off; they are held only for the take that follows.
  machine_.host().wait([this] { return machine_.keyboard().queued() > 0; }, WaitKind::Key);
  InterruptsOff off(machine_);
  return machine_.keyboard().take().value_or(0);
}

Dos::AllocResult Dos::allocate(std::uint16_t paragraphs) {
  if (arena_damaged_) return {0, DosError::ArenaDamaged};
  if (paragraphs > free_paragraphs_) return {0, DosError::InsufficientMemory};
  free_paragraphs_ = static_cast<std::uint16_t>(free_paragraphs_ - paragraphs);
  // The size is kept because free is given only the segment. It also marks the block as taken:
  // after a free it is 0, and a second free gets InvalidBlock.
  allocated_ = paragraphs;
  return {0x9000, DosError::None};
}

DosError Dos::free(std::uint16_t segment) {
  if (arena_damaged_) return DosError::ArenaDamaged;
  if (segment != 0x9000 || allocated_ == 0) return DosError::InvalidBlock;
  free_paragraphs_ = static_cast<std::uint16_t>(free_paragraphs_ + allocated_);
  allocated_ = 0;
  return DosError::None;
}

// This only records the status and emits the event; control returns to the caller, which has to
// end the run itself.
void Dos::terminate(int status) {
  exit_status_ = status;
  machine_.emit({.kind = EventKind::Exit, .status = status});
}

}  // namespace korva
