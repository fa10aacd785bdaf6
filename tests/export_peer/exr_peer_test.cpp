// exrheader, OpenEXR's own inspector, reads the float stills: three
// channels R, G, B of 32-bit floats at the picture's size.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "export/stills.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::export_ {
namespace {

namespace fs = std::filesystem;

// Searches the folders of PATH in order and returns the first match, or nothing when PATH is
// unset. An empty entry stands for the current folder, as in a POSIX shell.
std::optional<fs::path> find_exrheader() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "exrheader";
    std::error_code ec;
    // The overload with an error code doesn't throw, so a folder that can't be read is passed over
    // and the search goes on.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

TEST(export_exr_peer, ExrheaderListsThreeFloatChannels) {
  const auto exrheader = find_exrheader();
  ASSERT_TRUE(exrheader) << "exrheader is not on PATH (scripts/setup installs the package openexr)";

  test::TempDir dir("still-exrheader");
  // Odd and unequal sides, so swapped dimensions would show in the data window.
  const std::uint32_t w = 33, h = 17;
  std::vector<float> rgb(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<float>(i) / 100.0f;
  const fs::path still = dir / "still.EXR";
  const auto saved = save_float_image(still, w, h, rgb);
  ASSERT_TRUE(saved) << saved.error().text();

  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  auto child = platform::spawn({exrheader->string(), still.string()}, options);
  ASSERT_TRUE(child) << child.error().text();
  std::string out;
  std::uint8_t chunk[4096];
  // exrheader answers at once: a minute is the bound of a stuck child.
  for (int reads = 0; reads < 10000; ++reads) {
    const auto ready = child->wait_readable(platform::PipeEnd::Out, std::chrono::seconds(60));
    ASSERT_TRUE(ready && *ready) << "exrheader did not answer";
    auto got = child->read(platform::PipeEnd::Out, chunk);
    ASSERT_TRUE(got) << got.error().text();
    // Zero bytes mean the child has closed its output.
    if (*got == 0) break;
    out.append(reinterpret_cast<const char*>(chunk), *got);
  }
  // Waiting comes after the output is read to its end. A child blocked on a full pipe would never
  // exit if the order were reversed.
  const auto status = child->wait();
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->exited_with(0)) << out;

  for (const char* channel : {"R", "G", "B"}) {
    // The line break and indent in front tie the match to a whole channel name at the start of a
    // line.
    EXPECT_NE(out.find(std::string("\n    ") + channel + ", 32-bit floating-point"), std::string::npos)
        << channel << " in:\n" << out;
  }
  EXPECT_EQ(out.find("16-bit floating-point"), std::string::npos) << out;
  EXPECT_EQ(out.find("32-bit unsigned integer"), std::string::npos) << out;
  // The window's corners are inclusive, so a 33 × 17 picture ends at (32, 16).
  EXPECT_NE(out.find("(0 0) - (32 16)"), std::string::npos) << out;  // the data window
}

}  // namespace
}  // namespace tarnis::export_
