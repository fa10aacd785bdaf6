#include "platform/mapped_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarnis::platform {
namespace {

// The mapping holds the file's bytes; a missing, empty or too large file,
// or a folder, maps to nothing.
TEST(MappedFile, MapsTheWholeFileOrNothing) {
  test::TempDir dir("tarnis-mapped");
  const std::string text = "fonts are read where they lie";
  {
    std::ofstream(dir / "font.ttc", std::ios::binary) << text;
    std::ofstream(dir / "empty.ttc", std::ios::binary).flush();
  }
  const auto mapped = MappedFile::open(dir / "font.ttc", 1024);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(std::string(mapped->bytes().begin(), mapped->bytes().end()), text);

  EXPECT_FALSE(MappedFile::open(dir / "font.ttc", text.size() - 1));
  EXPECT_TRUE(MappedFile::open(dir / "font.ttc", text.size()));
  EXPECT_FALSE(MappedFile::open(dir / "empty.ttc", 1024));
  EXPECT_FALSE(MappedFile::open(dir / "missing.ttc", 1024));
  EXPECT_FALSE(MappedFile::open(dir.path(), 1024));
}

}  // namespace
}  // namespace tarnis::platform
