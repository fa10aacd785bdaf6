#pragma once
// Fixtures of the video tests: a short clip made by the real ffmpeg with
// its frames as ffmpeg itself decodes them, stand-in "ffmpeg" scripts whose
// every byte the test chooses, and a guard that runs a test in a folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ffmpeg_runner.hpp"

// Ends the test when ffmpeg is missing: a failure in CI, a skip elsewhere.
#define TARNIS_NEED_FFMPEG()                                                          \
  do {                                                                                \
    if (!::tarnis::test::program_available("ffmpeg")) {                               \
      if (::tarnis::test::in_ci()) FAIL() << "ffmpeg is missing (package ffmpeg)";     \
      GTEST_SKIP() << "ffmpeg is missing";                                            \
    }                                                                                 \
  } while (0)

namespace tarnis::video::testing {

// testsrc at 320 × 240, 25 fps, 0.4 s (10 frames) as H.264 in MP4, made
// once per run.
struct Clip {
  std::filesystem::path mp4;
  std::filesystem::path faststart_cut;  // moov first, cut right after it: a size but no frame
  std::uint32_t width = 320;
  std::uint32_t height = 240;
  // Every frame as `ffmpeg -i clip.mp4 -f rawvideo -pix_fmt rgba` gives it.
  std::vector<std::vector<std::uint8_t>> frames;
};
const Clip& clip();

// An executable /bin/sh script `name` in `dir` with `body` after the #! line.
std::filesystem::path write_script(const std::filesystem::path& dir, const std::string& name, const std::string& body);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Runs the test in `dir`, back in the former working folder at the end.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// The process ids of our children that the system still lists (running or
// not yet reaped), from /proc.
std::vector<int> child_processes();

}  // namespace tarnis::video::testing
