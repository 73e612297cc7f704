// SPDX-License-Identifier: GPL-2.0-or-later
#include "screen/picture.h"

#include <array>
#include <vector>

#include "screen/screen_runtime.h"

namespace korva {
namespace {

// Loads a saved memory image from disk into display memory, turning each kind of failure into a
// message number. The name is checked first, then the file is opened, its 7-byte header decoded,
// and the data read in one call and copied byte by byte. Failures inside the load go through one
// lambda that records the name and a reason in the screen state before raising the error. Once the
// file is open, its handle is closed before an error is raised.
constexpr std::uint32_t kVideoStart = 0xB8000;

MessageId open_failure(DosError e) {
  switch (e) {
    case DosError::PathNotFound: return msg::kPathNotFound;
    case DosError::SharingViolation:
    case DosError::LockViolation:
    case DosError::WriteProtect: return msg::kPermissionDenied;
    case DosError::AccessDenied: return msg::kPathFileAccessError;
    case DosError::DriveNotReady: return msg::kDiskNotReady;
    case DosError::UnknownMedia: return msg::kDiskMediaError;
    case DosError::UnknownUnit: return msg::kDeviceUnavailable;
    case DosError::WriteFault: return msg::kDeviceFault;
    default: return is_critical(e) ? msg::kDeviceIoError : msg::kFileNotFound;
  }
}

// Critical errors share the device messages of open_failure; the others mean that the file opened
// but could not be read as a picture.
MessageId read_failure(DosError e) { return is_critical(e) ? open_failure(e) : msg::kBadFileMode; }

}  // namespace

PictureFile parse_picture_header(const std::uint8_t* h) {
  PictureFile p;
  p.marker = h[0];
  p.segment = static_cast<std::uint16_t>(h[1] | (h[2] << 8));
  p.offset = static_cast<std::uint16_t>(h[3] | (h[4] << 8));
  p.length = static_cast<std::uint16_t>(h[5] | (h[6] << 8));
  return p;
}

std::uint16_t check_picture_name(std::string_view name) {
  if (name.empty()) return msg::kBadFileNameOrNumber;
  // Path separators, dots and blanks are not listed, so a name with directories passes.
  static constexpr std::string_view kRefused = "*?\"+,;<=>[]|";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Setting bit 0x20 folds capitals to small letters: "A:" gives 0x41 | 0x20 = 0x61 and passes,
    // while "1:" stays 0x31 and is refused.
    const bool drive_colon = c == ':' && i == 1 && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z');
    if (c < 0x20 || kRefused.find(static_cast<char>(c)) != std::string_view::npos || (c == ':' && !drive_colon)) {
      return msg::kBadFileName;
    }
  }
  return 0;
}

void load_picture(ScreenRuntime& rt, std::string_view name, std::optional<std::uint16_t> offset) {
  const auto fail = [&rt, name](MessageId id, std::string reason) {
    rt.screen.picture_fault = {std::string(name), std::move(reason)};
    raise_error(rt, id);
  };
  if (const std::uint16_t bad = check_picture_name(name); bad != 0) fail(bad, "not a name that DOS can open");
  // DOS names are capitals; on this file system that means matching whatever the case on disk.
  const Dos::OpenResult opened = rt.dos.open_read(name);
  if (opened.error != DosError::None) fail(open_failure(opened.error), opened.reason);
  const int handle = opened.handle;

  std::array<std::uint8_t, PictureFile::kHeaderSize> header{};
  const Dos::ReadResult got = rt.dos.read(handle, header);
  if (got.error != DosError::None || got.count < header.size()) {
    rt.dos.close(handle);
    if (got.error != DosError::None) fail(read_failure(got.error), got.reason);
    fail(msg::kBadFileMode, std::to_string(got.count) + " bytes, shorter than a picture file's 7-byte header");
  }
  const PictureFile file = parse_picture_header(header.data());
  // The test is for presence, so a given offset of 0 still overrides the header, and its segment
  // is then ignored too.
  const std::uint16_t segment = offset ? rt.screen.selected_segment : file.segment;
  const std::uint16_t start = offset ? *offset : file.offset;

  std::vector<std::uint8_t> data(file.length);
  const Dos::ReadResult read = rt.dos.read(handle, data);
  // The bytes that were read stay where they were written, even when the file ends short.
  VideoMemory& memory = rt.machine.video().memory;
  // Computed in 32 bits, so the sum does not wrap at 64K: segment 0xB800 with start 0x0010 gives
  // 0xB8010, index 16 in display memory.
  const std::uint32_t base = 16u * segment + start;
  for (std::size_t i = 0; i < read.count; ++i) {
    const std::uint32_t address = base + static_cast<std::uint32_t>(i);
    if (address >= kVideoStart && address < kVideoStart + kVideoMemorySize)
      memory.bytes[address - kVideoStart] = data[i];
  }
  rt.machine.present();
  // Showing the bytes and closing the handle come before the two checks below, so a partial
  // picture is visible even when an error follows.
  rt.dos.close(handle);
  if (read.error != DosError::None) fail(read_failure(read.error), read.reason);
  if (read.count < file.length) {
    fail(msg::kBadFileMode,
         "its header gives " + std::to_string(file.length) + " bytes, the file holds " + std::to_string(read.count));
  }
}

}  // namespace korva
