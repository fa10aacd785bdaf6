/*
 * Makes the inputs the video tests feed in and looks up which child processes they leave behind.
 * clip() has ffmpeg encode a short test picture, decode it back to raw RGBA as the reference
 * frames, and remux it with its index in front so that cut_after_moov can drop the picture data.
 * The result is built on first use and shared, so a test must treat its files as read-only.
 */
#include "video/fixtures.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace tarnis::video::testing {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path write_script(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return path;
}

namespace {

// The file cut right after its top-level "moov" box; empty when it has none.
std::string cut_after_moov(const std::string& mp4) {
  std::size_t at = 0;
  // Each MP4 box starts with a 4-byte big-endian size, header included, and a 4-byte type, so
  // adding the size leads to the next box. After a 32-byte first box, for example, the next type
  // is read at 36. Fewer than 8 bytes left end the walk.
  while (at + 8 <= mp4.size()) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(mp4[i])); };
    const std::uint32_t size = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    // Sizes below 8 cannot cover the header: 0 would never advance, and 1 marks a 64-bit size,
    // which is not read here. Either gives the empty result.
    if (size < 8) break;
    if (mp4.compare(at + 4, 4, "moov") == 0) return mp4.substr(0, at + size);
    at += size;
  }
  return {};
}

Clip make_clip() {
  static test::TempDir dir("tarnis-video-clip");  // lives for the whole run
  Clip c;
  c.mp4 = dir / "clip.mp4";
  const std::string source = "testsrc=size=320x240:rate=25:duration=0.4";
  if (test::run_ffmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "yuv420p", c.mp4.string()}) != 0) {
    throw std::runtime_error("ffmpeg could not make the clip");
  }
  const fs::path raw = dir / "clip.rgba";
  if (test::run_ffmpeg({"-i", c.mp4.string(), "-f", "rawvideo", "-pix_fmt", "rgba", raw.string()}) != 0) {
    throw std::runtime_error("ffmpeg could not decode the clip");
  }
  const std::string bytes = read_file(raw);
  // 320 × 240 × 4 = 307,200 bytes per frame; the loop leaves out a shorter tail.
  const std::size_t frame = std::size_t{c.width} * c.height * 4;
  for (std::size_t at = 0; at + frame <= bytes.size(); at += frame) {
    c.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + frame));
  }
  const fs::path faststart = dir / "faststart.mp4";
  if (test::run_ffmpeg({"-i", c.mp4.string(), "-c", "copy", "-movflags", "+faststart", faststart.string()}) != 0) {
    throw std::runtime_error("ffmpeg could not remux the clip");
  }
  c.faststart_cut = dir / "cut.mp4";
  write_file(c.faststart_cut, cut_after_moov(read_file(faststart)));
  return c;
}

}  // namespace

const Clip& clip() {
  // A throw leaves the static unset, so the next call tries again.
  static const Clip made = make_clip();
  return made;
}

InFolder::InFolder(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
InFolder::~InFolder() { fs::current_path(previous_); }

std::vector<int> child_processes() {
  std::vector<int> children;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process folders have all-digit names; this also keeps stoi below from throwing on names such
    // as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) {
        std::istringstream fields(line.substr(5));
        std::string ppid;
        fields >> ppid;
        if (ppid == me) children.push_back(std::stoi(name));
        break;
      }
    }
  }
  return children;
}

}  // namespace tarnis::video::testing
