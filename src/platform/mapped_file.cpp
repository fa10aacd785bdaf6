/*
 * Maps a whole file read-only and hands out its bytes for as long as the object lives. open checks
 * the size, maps, closes the file handle and only then fills the members, so an early return
 * destroys an object with nothing to release. The destructor undoes the mapping, after which spans
 * from bytes() dangle.
 */
#include "platform/mapped_file.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnis::platform {

std::unique_ptr<MappedFile> MappedFile::open(const std::filesystem::path& path, std::uint64_t max_bytes) {
  std::unique_ptr<MappedFile> mapped(new MappedFile());
#ifdef _WIN32
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  // An empty file cannot be mapped, and the sign is checked before the cast, which would turn a
  // negative size into a huge one.
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    CloseHandle(file);
    return nullptr;
  }
  // The mapping keeps the file open; the file's own handle is not needed.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(file);
  if (mapping == nullptr) return nullptr;
  // Zero offsets and a zero length make the view cover the whole mapping.
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    CloseHandle(mapping);
    return nullptr;
  }
  mapped->mapping_ = mapping;
  mapped->data_ = static_cast<const std::uint8_t*>(view);
  mapped->size_ = static_cast<std::size_t>(size.QuadPart);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);  // the mapping keeps the file
  // mmap reports failure with MAP_FAILED, which is not null; storing it would make the destructor
  // unmap it.
  if (view == MAP_FAILED) return nullptr;
  mapped->data_ = static_cast<const std::uint8_t*>(view);
  mapped->size_ = size;
#endif
  return mapped;
}

MappedFile::~MappedFile() {
#ifdef _WIN32
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
#else
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
#endif
}

}  // namespace tarnis::platform
