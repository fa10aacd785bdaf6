#pragma once
// A file mapped read-only into memory: its bytes are read from the page
// cache as they are touched, and processes mapping the same file share one
// copy, instead of each reading it into memory of its own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace tarnis::platform {

class MappedFile {
 public:
  // The whole file, or none when it cannot be opened, is empty or larger
  // than `max_bytes`.
  static std::unique_ptr<MappedFile> open(const std::filesystem::path& path, std::uint64_t max_bytes);

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile() = default;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
#ifdef _WIN32
  void* mapping_ = nullptr;  // the file mapping's handle
#endif
};

}  // namespace tarnis::platform
