// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Picture files: a 7-byte header (marker, segment, offset, length) and the bytes of a memory image.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korva {

struct ScreenRuntime;

struct PictureFile {
  static constexpr std::size_t kHeaderSize = 7;
  static constexpr std::uint8_t kMarker = 0xFD;  // written by the saving side; loading does not look at it
  std::uint8_t marker = kMarker;
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
};

// The header's fields from its 7 bytes, 16-bit fields low byte first.
PictureFile parse_picture_header(const std::uint8_t* header);

// Why a name cannot be a file name: 0 when it can, else the error to raise.
std::uint16_t check_picture_name(std::string_view name);

// Loads a picture file at (selected segment, offset), or where its header says without an offset. Bytes
// that would land outside the display memory are dropped.
void load_picture(ScreenRuntime& rt, std::string_view name, std::optional<std::uint16_t> offset);

}  // namespace korva
