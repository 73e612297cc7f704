// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The DOS functions that the run-time services call, mapped onto this operating system.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/video_bios.h"

namespace korva {

// DOS's error codes for the functions used here, critical disk errors included.
enum class DosError : std::uint8_t {
  None = 0,
  FileNotFound = 0x02,
  PathNotFound = 0x03,
  TooManyOpenFiles = 0x04,
  AccessDenied = 0x05,
  InvalidHandle = 0x06,
  ArenaDamaged = 0x07,
  InsufficientMemory = 0x08,
  InvalidBlock = 0x09,
  WriteProtect = 0x13,
  UnknownUnit = 0x14,
  DriveNotReady = 0x15,
  UnknownMedia = 0x1A,
  WriteFault = 0x1D,
  ReadFault = 0x1E,
  GeneralFailure = 0x1F,
  SharingViolation = 0x20,
  LockViolation = 0x21,
};

// A critical error is one that DOS hands to the critical-error handler rather than returning.
bool is_critical(DosError error);

struct DosVersion {
  int major = 0;
  int minor = 0;
};

// Where standard output goes and whether the standard handles are the console.
struct StandardHandles {
  bool input_is_console = true;
  bool output_is_console = true;
  std::function<void(std::string_view)> write_output;  // standard output's bytes
  // The lines the card draws on the screen as text (the greeting's), with their line ends, for a host that
  // gives the screen's words another way as well (the page, to screen readers). None by default.
  std::function<void(std::string_view)> drawn_text = nullptr;
  // The console is the screen although standard output is redirected: the text that the screen shows
  // (the greeting's lines) goes to standard output as well.
  bool output_copies_console = false;
};

// The handles with the screen and its keyboard as the console, whatever standard input and output are;
// a redirected standard output still gets the console's text.
StandardHandles with_screen_as_console(StandardHandles handles);

// Reads whether standard input and output are the console: a regular file or a pipe is redirected,
// anything else (a terminal, /dev/null, a socket) counts as the console.
StandardHandles process_standard_handles();

class Dos {
 public:
  Dos(Machine& machine, VideoBios& video_bios, StandardHandles handles);

  DosVersion version() const { return {5, 0}; }
  bool resize_memory() { return true; }  // there is no memory to give back on this system

  Machine::Handler get_vector(std::uint8_t number) const { return machine_.get_vector(number); }
  void set_vector(std::uint8_t number, Machine::Handler handler) { machine_.set_vector(number, std::move(handler)); }

  // Function 44h: is handle 0 or 1 the console?
  bool is_console(int handle) const;
  // Whether the text drawn on the console's screen goes to standard output as well.
  bool output_copies_console() const { return handles_.output_copies_console; }

  bool ctrl_break_checking() const { return ctrl_break_checking_; }
  void set_ctrl_break_checking(bool on) { ctrl_break_checking_ = on; }

  // Names are taken relative to this directory (the process's current one by default).
  void set_directory(std::string directory) { directory_ = std::move(directory); }
  // A file that the run was given whole: a plain name (whatever the case of its letters, on drive C: or
  // none) opens these bytes instead of the directory's file of that name.
  void provide_file(std::string name, std::vector<std::uint8_t> bytes) {
    provided_.push_back({std::move(name), std::move(bytes)});
  }

  struct OpenResult {
    int handle = -1;
    DosError error = DosError::None;
    std::string reason{};  // for the user, after a failure: "no such file in /home/me"
  };
  // Function 3Dh. A name matches on disk as written, or else whatever the case of its letters.
  // Only regular files open; a file that another program holds locked is a sharing violation.
  OpenResult open_read(std::string_view name);

  struct ReadResult {
    std::size_t count = 0;
    DosError error = DosError::None;
    std::string reason{};  // for the user, after a failure
  };
  // Function 3Fh: fewer bytes than asked means the file ended.
  ReadResult read(int handle, std::span<std::uint8_t> destination);
  void close(int handle);
  void close_all();

  // Function 40h on handle 1: bytes to standard output.
  void write_output(std::string_view bytes);
  // A line the card has drawn on the screen, in words, for the host's drawn_text handle.
  void drawn_text(std::string_view bytes);
  // Function 06h: a byte to standard output and, where the host shows the screen in a graphics mode,
  // onto the screen through the teletype.
  void console_output(char c);

  // Function 0Ch with 00h, and with 07h: the type-ahead queue is emptied; 07h then waits for a key.
  void flush_keyboard();
  KeyWord flush_and_read_key();

  // Functions 48h and 49h, for the one block of 16 paragraphs that the music queue uses.
  struct AllocResult {
    std::uint16_t segment = 0;
    DosError error = DosError::None;
  };
  AllocResult allocate(std::uint16_t paragraphs);
  DosError free(std::uint16_t segment);
  // The state of DOS's memory: how much is free, and whether its chain of blocks is damaged.
  void set_memory_state(std::uint16_t free_paragraphs, bool arena_damaged) {
    free_paragraphs_ = free_paragraphs;
    arena_damaged_ = arena_damaged;
  }

  // Function 4Ch.
  void terminate(int status);
  std::optional<int> exit_status() const { return exit_status_; }

 private:
  Machine& machine_;
  VideoBios& video_bios_;
  StandardHandles handles_;
  bool ctrl_break_checking_ = true;
  std::string directory_ = ".";
  static constexpr int kFirstHandle = 5;
  std::array<int, 15> files_{};         // descriptors by handle - kFirstHandle; -1 is free
  static constexpr int kProvided = -2;  // a handle on a provided file, read from reads_
  struct ProvidedFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<ProvidedFile> provided_;
  struct ProvidedRead {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t position = 0;
  };
  std::array<ProvidedRead, 15> reads_{};
  std::uint16_t free_paragraphs_ = 0x8000;
  bool arena_damaged_ = false;
  std::uint16_t allocated_ = 0;
  std::optional<int> exit_status_;
};

}  // namespace korva
