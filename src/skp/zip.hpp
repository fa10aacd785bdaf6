#pragma once
// A read-only ZIP archive over bytes in memory, with the limits that an
// archive from outside needs: an entry's declared size is not trusted.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tarnis::skp::zip {

// At most this much is reserved for an entry before its bytes arrive.
inline constexpr std::uint64_t kMaxUpfrontReserve = 64ULL << 20;
// Deflate cannot expand data by more than this factor.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;
// Models, pictures and descriptions rarely inflate past this factor; an
// entry's memory is touched ahead of its inflate up to that many times its
// compressed size.
inline constexpr std::uint64_t kTouchRatio = 32;

struct EntryInfo {
  std::string name;  // as stored in the archive
  std::uint64_t size = 0;  // declared uncompressed size
  std::uint64_t compressed_size = 0;
};

// Why an entry's bytes were refused before or while inflating them.
enum class Refusal {
  None,
  RatioTooLarge,    // declared size beyond what its compressed bytes can hold
  LargerThanDeclared,  // inflated past its declared size
};

// The bytes of one entry. Grows in place where the allocator can (large
// blocks are remapped, not copied) and is never zero-filled first.
class Buffer {
 public:
  Buffer() = default;
  Buffer(Buffer&& o) noexcept;
  Buffer& operator=(Buffer&& o) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  std::vector<std::uint8_t> to_vector() const { return {data_, data_ + size_}; }

 private:
  friend class Archive;
  // Makes room for `capacity` bytes, keeping the first `size_`; false when
  // the memory is not there.
  bool reserve(std::size_t capacity);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct EntryRead {
  Buffer bytes;
  Refusal refusal = Refusal::None;
  std::string refusal_text;
};

class Archive {
 public:
  // Opens the archive over `bytes`, which must outlive it. When the archive's
  // own offsets do not start at bytes[0], the window is moved to where the
  // end-of-central-directory record says the archive starts.
  static util::Result<Archive> open(std::span<const std::uint8_t> bytes);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  std::uint64_t size() const;
  util::Result<EntryInfo> info(std::uint64_t index) const;
  // Index of the entry with exactly this stored name; the reader's
  // not-found error otherwise.
  util::Result<std::uint64_t> locate(const std::string& name) const;
  // Checks that the entry can be opened for reading.
  util::Result<void> check_open(std::uint64_t index) const;
  // The whole entry. A refused entry is a success with `refusal` set and no
  // bytes; failures of the archive itself are errors.
  util::Result<EntryRead> read(std::uint64_t index) const;

 private:
  // A deflated, unencrypted entry inflated in one call (libdeflate), its
  // CRC checked; false for anything else or any fault, which the streaming
  // read then handles and reports as before.
  bool read_whole(std::uint64_t index, std::uint64_t declared, Buffer& out) const;

  struct Impl;
  explicit Archive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnis::skp::zip
