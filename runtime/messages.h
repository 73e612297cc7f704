// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The run-time messages by identifier: numbered errors at 1000h + n, report pieces at 80xxh, fatal
// errors at 90xxh and start-up errors at 98xxh.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace korva {

using MessageId = std::uint16_t;

constexpr MessageId error_number(int n) { return static_cast<MessageId>(0x1000 + n); }

namespace msg {
inline constexpr MessageId kSyntaxError = error_number(2);
inline constexpr MessageId kOutOfData = error_number(4);
inline constexpr MessageId kIllegalFunctionCall = error_number(5);
inline constexpr MessageId kOverflow = error_number(6);
inline constexpr MessageId kOutOfMemory = error_number(7);
inline constexpr MessageId kSubscriptOutOfRange = error_number(9);
inline constexpr MessageId kDivisionByZero = error_number(11);
inline constexpr MessageId kTypeMismatch = error_number(13);
inline constexpr MessageId kOutOfStringSpace = error_number(14);
inline constexpr MessageId kDeviceFault = error_number(25);
inline constexpr MessageId kBadFileNameOrNumber = error_number(52);
inline constexpr MessageId kFileNotFound = error_number(53);
inline constexpr MessageId kBadFileMode = error_number(54);
inline constexpr MessageId kDeviceIoError = error_number(57);
inline constexpr MessageId kBadFileName = error_number(64);
inline constexpr MessageId kDeviceUnavailable = error_number(68);
inline constexpr MessageId kPermissionDenied = error_number(70);
inline constexpr MessageId kDiskNotReady = error_number(71);
inline constexpr MessageId kDiskMediaError = error_number(72);
inline constexpr MessageId kPathFileAccessError = error_number(75);
inline constexpr MessageId kPathNotFound = error_number(76);
inline constexpr MessageId kUnprintableError = error_number(255);

inline constexpr MessageId kHitAnyKey = 0x8007;
inline constexpr MessageId kIn = 0x8008;
inline constexpr MessageId kModule = 0x800B;
inline constexpr MessageId kAtAddress = 0x800C;
inline constexpr MessageId kBreak = 0x800D;

inline constexpr MessageId kOutOfStackSpace = 0x9007;

inline constexpr MessageId kRequiresDos210 = 0x9800;
inline constexpr MessageId kStartupOutOfMemory = 0x9802;
inline constexpr MessageId kDosMemoryArenaError = 0x9803;
inline constexpr MessageId kFarHeapCorrupt = 0x9804;
}  // namespace msg

constexpr bool is_startup_error(MessageId id) { return (id & 0xFF00) == 0x9800; }

class MessageCatalogue {
 public:
  // The catalogue's bytes: the mark "<<FMSG>>", records of a 16-bit identifier (low byte first) and a
  // zero-ended text, and the identifier FFFFh at the end.
  static std::span<const std::uint8_t> bytes();

  // A linear search from the start; an identifier that is not present has no text.
  static std::optional<std::string_view> find(MessageId id);

  // The text an error is reported with: its own, or that of number 255.
  static std::string_view error_text(MessageId id);
};

}  // namespace korva
