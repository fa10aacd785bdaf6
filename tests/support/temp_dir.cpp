/*
 * Each folder's name joins the prefix, a steady-clock reading and a process-wide counter, so two
 * objects made at the same tick still differ. The destructor discards removal errors instead of
 * throwing.
 */
#include "support/temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <system_error>

namespace tarnis::test {

TempDir::TempDir(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = std::filesystem::temp_directory_path() /
          (prefix + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarnis::test
