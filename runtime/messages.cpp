// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/messages.h"

#include <string>
#include <utility>
#include <vector>

namespace korva {
namespace {

// Packs the run-time messages into one byte sequence and answers lookups by walking it from the
// front. The sequence is built on the first call and then kept unchanged, so the views that find
// returns point straight into it and stay valid without a copy. error_text relies on find and
// falls back to a general text, which is why an error report has a message even for an unlisted
// identifier.
const std::vector<std::uint8_t>& catalogue() {
  static const std::vector<std::uint8_t> bytes = [] {
    static constexpr std::pair<MessageId, std::string_view> kEntries[] = {
        {msg::kSyntaxError, "Syntax error"},
        {msg::kOutOfData, "Out of DATA"},
        {msg::kIllegalFunctionCall, "Illegal function call"},
        {msg::kOverflow, "Overflow"},
        {msg::kOutOfMemory, "Out of memory"},
        {msg::kSubscriptOutOfRange, "Subscript out of range"},
        {msg::kDivisionByZero, "Division by zero"},
        {msg::kTypeMismatch, "Type mismatch"},
        {msg::kOutOfStringSpace, "Out of string space"},
        {msg::kDeviceFault, "Device fault"},
        {msg::kBadFileNameOrNumber, "Bad file name or number"},
        {msg::kFileNotFound, "File not found"},
        {msg::kBadFileMode, "Bad file mode"},
        {msg::kDeviceIoError, "Device I/O error"},
        {msg::kBadFileName, "Bad file name"},
        {msg::kDeviceUnavailable, "Device unavailable"},
        {msg::kPermissionDenied, "Permission denied"},
        {msg::kDiskNotReady, "Disk not ready"},
        {msg::kDiskMediaError, "Disk-media error"},
        {msg::kPathFileAccessError, "Path/File access error"},
        {msg::kPathNotFound, "Path not found"},
        {msg::kUnprintableError, "Unprintable error"},
        {msg::kHitAnyKey, "Hit any key to return to system"},
        {msg::kIn, " in "},
        {msg::kModule, "module "},
        {msg::kAtAddress, " at address "},
        {msg::kBreak, "*Break*"},
        {msg::kOutOfStackSpace, "Out of stack space"},
        {msg::kRequiresDos210, "Requires DOS 2.10 or later"},
        {msg::kStartupOutOfMemory, "Out of memory"},
        {msg::kDosMemoryArenaError, "DOS memory-arena error"},
        {msg::kFarHeapCorrupt, "Far heap corrupt"},
    };
    std::vector<std::uint8_t> b;
    // The mark is 8 bytes long, and find starts at index 8; the two must change together.
    for (char c : std::string_view("<<FMSG>>")) b.push_back(static_cast<std::uint8_t>(c));
    for (const auto& [id, text] : kEntries) {
      // Low byte first, as find reads it back: 0x1005 is stored as 05 10.
      b.push_back(static_cast<std::uint8_t>(id & 0xFF));
      b.push_back(static_cast<std::uint8_t>(id >> 8));
      for (char c : text) b.push_back(static_cast<std::uint8_t>(c));
      // The zero is the only thing that ends a text, so no message may contain one.
      b.push_back(0);
    }
    // No message may use FFFFh as its identifier, because find would stop there.
    b.push_back(0xFF);
    b.push_back(0xFF);
    return b;
  }();
  return bytes;
}

}  // namespace

std::span<const std::uint8_t> MessageCatalogue::bytes() { return catalogue(); }

std::optional<std::string_view> MessageCatalogue::find(MessageId id) {
  const std::vector<std::uint8_t>& b = catalogue();
  std::size_t i = 8;  // past the mark
  while (i + 1 < b.size()) {
    const MessageId here = static_cast<MessageId>(b[i] | (b[i + 1] << 8));
    if (here == 0xFFFF) break;
    i += 2;
    const std::size_t start = i;
    while (b[i] != 0) ++i;
    if (here == id) return std::string_view(reinterpret_cast<const char*>(b.data() + start), i - start);
    // Steps over the zero to the next identifier. The first record has its identifier at 8 and 9,
    // "Syntax error" at 10 to 21 and the zero at 22, so the next record starts at 23.
    ++i;
  }
  return std::nullopt;
}

std::string_view MessageCatalogue::error_text(MessageId id) {
  if (const auto text = find(id)) return *text;
  // For example, 0x1003 has no record and gives "Unprintable error". That entry must exist, since
  // this result is not checked.
  return *find(msg::kUnprintableError);
}

}  // namespace korva
