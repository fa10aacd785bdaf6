/*
 * Checks file saving by what the folder holds after each call: the target, a `.bak` with the
 * contents before the save, and a dotted `.tmp` that the new contents pass through. A successful
 * save leaves no temporary file, while a failed one reports an error and leaves the target as it
 * was. The case of a refused rename is forced by handing in a rename function that fails.
 */
#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "util/read_error.hpp"

#include <fstream>
#include <string>

#include "project/atomic_write.hpp"
#include "support/temp_dir.hpp"

namespace tarnis {
namespace {

namespace fs = std::filesystem;

// A failed read becomes text starting with `error: `, so a comparison with the expected contents
// fails and prints the reason.
std::string contents(const fs::path& path) {
  util::Result<std::string> r = platform::read_file_text(path);
  if (r.ok()) return r.value();
  std::string error = "error: ";
  error += r.error().text();
  return error;
}

// Writes straight to the path, so setting up a test makes neither a backup nor a temporary file.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(AtomicWrite, SavesKeepTheLastVersionAsBackup) {
  test::TempDir dir;
  const fs::path target = dir / "a.tarnis.json";
  ASSERT_TRUE(project::atomic_write(target, "first").ok());
  EXPECT_EQ(contents(target), "first");
  // The first save had nothing to replace, hence no backup.
  EXPECT_FALSE(fs::exists(dir / "a.tarnis.json.bak"));
  EXPECT_FALSE(fs::exists(dir / ".a.tarnis.json.tmp"));

  // A leftover temporary file of a failed save is reused and goes away.
  put(dir / ".a.tarnis.json.tmp", "a much longer leftover from a failed save");
  // The new text is shorter than the leftover, so bytes of the old one would trail behind it if
  // the temporary file were not cut to length.
  ASSERT_TRUE(project::atomic_write(target, "second").ok());
  EXPECT_EQ(contents(target), "second");
  EXPECT_EQ(contents(dir / "a.tarnis.json.bak"), "first");
  EXPECT_FALSE(fs::exists(dir / ".a.tarnis.json.tmp"));

  // Empty contents are a valid save. The backup moves on by one version: it now holds "second",
  // and "first" is gone.
  ASSERT_TRUE(project::atomic_write(target, "").ok());
  EXPECT_EQ(contents(target), "");
  EXPECT_EQ(contents(dir / "a.tarnis.json.bak"), "second");
}

TEST(AtomicWrite, BareFileNameUsesTheCurrentFolder) {
  test::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // The results are kept and asserted only after the old folder is restored. The current folder
  // belongs to the whole process, and a failing ASSERT returns at once, which would leave later
  // tests in a folder that is about to go.
  const util::Result<void> first = project::atomic_write("prefs.json", "{}");
  const util::Result<void> second = project::atomic_write("prefs.json", "{\n}");
  fs::current_path(before);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(contents(dir / "prefs.json"), "{\n}");
  EXPECT_EQ(contents(dir / "prefs.json.bak"), "{}");
}

TEST(AtomicWrite, RefusedRenameFallsBackToWritingTheTarget) {
  test::TempDir dir;
  const fs::path target = dir / "bound.json";
  put(target, "old");
  // Reports a busy target without touching either path, so the new contents can reach the target
  // only by the direct write.
  auto refuse = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::device_or_resource_busy); };
  ASSERT_TRUE(project::detail::atomic_write_with(target, "new contents", refuse).ok());
  EXPECT_EQ(contents(target), "new contents");
  EXPECT_EQ(contents(dir / "bound.json.bak"), "old");
  EXPECT_FALSE(fs::exists(dir / ".bound.json.tmp"));
}

TEST(AtomicWrite, FailuresLeaveTheDocumentAlone) {
  test::TempDir dir;
  // The temporary file cannot be made: nothing is touched.
  util::Result<void> r = project::atomic_write(dir / "missing" / "a.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("(os error "), std::string::npos) << r.error().text();
  // The missing parent folder is not created on the way either.
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Neither the rename nor the direct write can replace a folder: the
  // error comes back and the new contents stay in the temporary file.
  fs::create_directory(dir / "doc.json");
  r = project::atomic_write(dir / "doc.json", "kept");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_directory(dir / "doc.json"));
  EXPECT_EQ(contents(dir / ".doc.json.tmp"), "kept");
}

TEST(AtomicWrite, ReadFileReportsMissingFiles) {
  test::TempDir dir;
  util::Result<std::string> r = platform::read_file_text(dir / "none.json");
  ASSERT_FALSE(r.ok());
  // Code 2 means a missing file both as ENOENT on POSIX and as the Windows error number, so the
  // check needs no platform switch.
  EXPECT_NE(r.error().text().find("(os error 2)"), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace tarnis
