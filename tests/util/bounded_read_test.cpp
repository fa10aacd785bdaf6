#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"
#include "platform/file.hpp"
#include "util/read_error.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnis::util {
namespace {

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(BoundedRead, SizeAtTheBoundReadsAndOneByteMoreIsRefused) {
  const test::TempDir dir;
  struct Case {
    std::size_t size;
    std::uint64_t bound;
    bool ok;
  };
  // 70000 crosses the reader's chunk size, so a refusal must not depend on
  // the whole file fitting one read.
  for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{5, 5, true}, Case{6, 5, false},
                       Case{70000, 70000, true}, Case{70001, 70000, false}, Case{70000, 1 << 20, true}}) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, bound " << c.bound);
    const auto path = dir / "f.csv";
    std::string content(c.size, 'x');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    write_file(path, content);

    const auto text = platform::read_file_text(path, c.bound);
    const auto bytes = platform::read_file_bytes(path, c.bound);
    ASSERT_EQ(text.ok(), c.ok);
    ASSERT_EQ(bytes.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*text, content);
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
    } else {
      EXPECT_EQ(text.error().text(), "larger than " + std::to_string(c.bound) + " bytes");
    }
  }
}

TEST(BoundedRead, WithoutABoundReadsAsBefore) {
  const test::TempDir dir;
  const std::string content(200000, 'q');
  write_file(dir / "big.txt", content);
  EXPECT_EQ(platform::read_file_text(dir / "big.txt").value(), content);
  EXPECT_EQ(platform::read_file_bytes(dir / "big.txt").value().size(), content.size());

  // A missing file fails with the same operating-system text either way.
  const auto unbounded = platform::read_file_text(dir / "none.csv");
  const auto bounded = platform::read_file_text(dir / "none.csv", 100);
  ASSERT_FALSE(unbounded.ok());
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error().text(), unbounded.error().text());
  EXPECT_NE(bounded.error().text().find("os error"), std::string::npos);
}

#if !defined(_WIN32)

// Runs the bounded read of `path` on a thread and waits at most 2 s. A read
// still waiting is released by opening the FIFO for writing, so a faulty
// reader fails the test instead of hanging it.
Result<std::string> read_within_two_seconds(const std::filesystem::path& path, bool* timed_out) {
  std::packaged_task<Result<std::string>()> task([path] { return platform::read_file_text(path, 1 << 20); });
  auto future = task.get_future();
  std::thread reader(std::move(task));
  *timed_out = future.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
  if (*timed_out) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  return future.get();
}

TEST(BoundedRead, RefusesAtOnceWhatIsNotARegularFile) {
  const test::TempDir dir;
  const auto fifo = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.csv");
  // The type is taken after the link: a link to a FIFO is a FIFO.
  std::filesystem::create_symlink(fifo, dir / "link.xml");

  for (const std::filesystem::path& path :
       {fifo, std::filesystem::path("/dev/zero"), dir / "folder.csv", dir / "link.xml"}) {
    SCOPED_TRACE(path.string());
    bool timed_out = false;
    const auto result = read_within_two_seconds(path, &timed_out);
    EXPECT_FALSE(timed_out) << "the read waited";
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "not a regular file");
  }
}

#endif

}  // namespace
}  // namespace tarnis::util
