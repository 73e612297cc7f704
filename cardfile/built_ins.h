// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The pictures and tunes that come with korva, which a card file names as @NAME.

#include <optional>
#include <span>
#include <string_view>

#include "platform/video_memory.h"

namespace korva::cardfile {

struct BuiltInPicture {
  std::string_view name;
  std::string_view about;
  std::span<const std::uint8_t> rows;  // 200 rows of 80 bytes, four pixels a byte, the leftmost highest
};
std::span<const BuiltInPicture> built_in_pictures();
// The picture on the screen, its own light frames in its corner.
std::optional<VideoMemory> built_in_picture(std::string_view name);

struct BuiltInTune {
  std::string_view name;
  std::string_view about;
  std::string_view text;  // as a card file's [tune] holds it
};
std::span<const BuiltInTune> built_in_tunes();
const BuiltInTune* built_in_tune(std::string_view name);

}  // namespace korva::cardfile
