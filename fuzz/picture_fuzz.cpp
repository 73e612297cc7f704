// SPDX-License-Identifier: GPL-2.0-or-later
// Loading an arbitrary picture file, with and without an offset, from any segment: the bytes land exactly
// where the header (or the offset) sends them when that is inside the display memory and nowhere else, and
// the only errors are those of the name, of opening, and of a file that ends short.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/picture.h"
#include "support/fuzz_support.h"

namespace {

using namespace korva;

// One directory for the whole run, with the picture in a folder of its own: "Sub/Pic.Bsv".
struct PictureDir {
  PictureDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korva-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    std::filesystem::create_directory(path + "/Sub");
    file = path + "/Sub/Pic.Bsv";
  }
  ~PictureDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  void write(std::string_view bytes) const {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  std::string path, file;
};

PictureDir& picture_dir() {
  static PictureDir dir;
  return dir;
}

// Names that could leave the directory are not tried: they would read whatever the machine holds.
bool stays_inside(std::string_view name) {
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  return rest.find("..") == std::string_view::npos && (rest.empty() || (rest[0] != '/' && rest[0] != '\\'));
}

}  // namespace

// Inputs long enough for a whole picture file, and for one that runs past the display memory. Without a
// -max_len of its own libFuzzer takes the longest seed's length, and the data past a bank would go untried.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::string_view((*argv)[i]).rfind("-max_len=", 0) == 0) return 0;
  }
  static char max_len[] = "-max_len=17000";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, max_len);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  const std::uint8_t flags = in.byte();
  const auto offset = in.value<std::uint16_t>();
  const std::uint16_t segment = (flags & 4) != 0 ? kVideoSegment : in.value<std::uint16_t>();
  std::string name = "sub/pic.bsv";  // another case than on disk
  if ((flags & 2) != 0) {
    const std::string_view given = in.bytes(in.byte() % 16);
    if (stays_inside(given)) name = given;
  }
  const std::string_view file = in.rest();
  const PictureDir& dir = picture_dir();
  dir.write(file);

  fuzz::FuzzMachine m;
  m.platform.dos.set_directory(dir.path);
  m.rt.screen.selected_segment = segment;
  VideoMemory& memory = m.platform.machine.video().memory;
  for (std::size_t i = 0; i < memory.bytes.size(); ++i) memory.bytes[i] = static_cast<std::uint8_t>(i * 13 + 7);
  const VideoMemory before = memory;
  const std::optional<std::uint16_t> at = (flags & 1) != 0 ? std::optional(offset) : std::nullopt;

  const MessageId id = fuzz::raised([&] { load_picture(m.rt, name, at); },
                                    {msg::kBadFileNameOrNumber, msg::kBadFileName, msg::kPathNotFound,
                                     msg::kFileNotFound, msg::kPathFileAccessError, msg::kBadFileMode});
  if (id != 0 && id != msg::kBadFileMode) {
    fuzz::check(memory.bytes == before.bytes, "a name or open failure that wrote to the display memory");
    return 0;
  }

  // The one file that can be opened is ours: what it must have done.
  VideoMemory expected = before;
  MessageId expected_id = 0;
  if (file.size() < PictureFile::kHeaderSize) {
    expected_id = msg::kBadFileMode;
  } else {
    const auto* h = reinterpret_cast<const std::uint8_t*>(file.data());
    const std::uint16_t file_segment = static_cast<std::uint16_t>(h[1] | h[2] << 8);
    const std::uint16_t file_offset = static_cast<std::uint16_t>(h[3] | h[4] << 8);
    const std::size_t length = static_cast<std::size_t>(h[5] | h[6] << 8);
    const std::size_t present = std::min(length, file.size() - PictureFile::kHeaderSize);
    const std::uint32_t base = at ? 16u * segment + *at : 16u * file_segment + file_offset;
    for (std::size_t i = 0; i < present; ++i) {
      const std::uint32_t address = base + static_cast<std::uint32_t>(i);
      if (address >= 0xB8000 && address < 0xB8000 + kVideoMemorySize) {
        expected.bytes[address - 0xB8000] = static_cast<std::uint8_t>(file[PictureFile::kHeaderSize + i]);
      }
    }
    if (present < length) expected_id = msg::kBadFileMode;
  }
  fuzz::check(id == expected_id, "the wrong outcome for the file's length");
  fuzz::check(memory.bytes == expected.bytes, "the display memory differs from the file's bytes at their place");
  return 0;
}
