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

class Archive;

// An entry inflated front to back in the pieces its reader asks for, so that
// a large entry is never held whole. Any fault (a damaged stream, an entry
// shorter or longer than declared, a wrong CRC) shows as false from the call
// that meets it or from finish(); the caller then reads the entry whole,
// which reports it.
class EntryStream {
 public:
  EntryStream(EntryStream&&) noexcept;
  EntryStream& operator=(EntryStream&&) noexcept;
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;
  ~EntryStream();

  std::uint64_t size() const { return declared_; }  // declared uncompressed size
  std::uint64_t position() const { return produced_; }
  // The next `n` bytes into `out`.
  bool read(std::uint8_t* out, std::size_t n);
  // Passes over the next `n` bytes.
  bool skip(std::uint64_t n);
  // Passes over the rest; true when the entry inflated to exactly its
  // declared size with its CRC.
  bool finish();

 private:
  friend class Archive;
  struct State;
  explicit EntryStream(std::unique_ptr<State> state, std::uint64_t declared);
  bool fail() {
    failed_ = true;
    return false;
  }
  std::unique_ptr<State> state_;
  std::uint64_t declared_ = 0;
  std::uint64_t produced_ = 0;
  bool failed_ = false;
};

class Archive {
 public:
  // Opens the archive over `bytes`, which must outlive it. When the archive's
  // own offsets do not start at bytes[0], the window is moved to where the
  // end-of-central-directory record says the archive starts. An entry that
  // names the AES method (99) without the record that method needs is made
  // unreadable alone (in a copy of the directory): it does not refuse the
  // archive.
  static util::Result<Archive> open(std::span<const std::uint8_t> bytes);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  std::uint64_t size() const;
  util::Result<EntryInfo> info(std::uint64_t index) const;
  // Index of the entry with exactly this stored name; the reader's
  // not-found error otherwise.
  util::Result<std::uint64_t> locate(const std::string& name) const;
  // The name the entry's local header gives, which the directory's name
  // (info) should repeat; nothing when the header cannot be found.
  std::optional<std::string> local_name(std::uint64_t index) const;
  // Checks that the entry can be opened for reading.
  util::Result<void> check_open(std::uint64_t index) const;
  // The whole entry. A refused entry is a success with `refusal` set and no
  // bytes; failures of the archive itself are errors.
  util::Result<EntryRead> read(std::uint64_t index) const;
  // The entry as a stream; nothing for an entry that is not deflated,
  // is encrypted or whose sizes read() would refuse.
  std::optional<EntryStream> stream(std::uint64_t index) const;

 private:
  // The compressed bytes of a deflated, unencrypted entry with the sizes
  // read() accepts, its CRC in `crc`; false for anything else.
  bool read_packed(std::uint64_t index, std::uint64_t declared, Buffer& packed, std::uint32_t& crc) const;
  // A deflated, unencrypted entry inflated in one call (libdeflate), its
  // CRC checked; false for anything else or any fault, which the streaming
  // read then handles and reports as before.
  bool read_whole(std::uint64_t index, std::uint64_t declared, Buffer& out) const;

  struct Impl;
  explicit Archive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnis::skp::zip
