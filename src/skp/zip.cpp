#include "skp/zip.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <limits>

#include <fmt/format.h>
#include <libdeflate.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <zip.h>
#include <zlib.h>

#include "platform/memory.hpp"

namespace tarnis::skp::zip {

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

std::string code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Opens an archive over `source` (null when its creation failed with
// `error`); ends `error` on every path.
util::Result<std::unique_ptr<zip_t, ZipCloser>> open_source(zip_source_t* source, zip_error_t& error) {
  if (source == nullptr) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return util::Error(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return util::Error(text);
  }
  zip_error_fini(&error);
  return std::unique_ptr<zip_t, ZipCloser>(archive);
}

util::Result<std::unique_ptr<zip_t, ZipCloser>> open_window(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  return open_source(source, error);
}

// Where the archive starts according to its end-of-central-directory record:
// the record's position less the directory's size and offset.
std::optional<std::size_t> archive_start(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kRecord = 22;
  constexpr std::size_t kMaxComment = 0xFFFF;
  if (bytes.size() < kRecord) return std::nullopt;
  const std::size_t last = bytes.size() - kRecord;
  const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
  for (std::size_t at = last + 1; at-- > first;) {
    const std::uint8_t* p = bytes.data() + at;
    if (le32(p) != 0x06054b50U) continue;
    const std::uint64_t cd_size = le32(p + 12);
    const std::uint64_t cd_offset = le32(p + 16);
    if (cd_size == 0xFFFFFFFFU || cd_offset == 0xFFFFFFFFU) return std::nullopt;  // ZIP64
    if (cd_size + cd_offset > at) return std::nullopt;
    return static_cast<std::size_t>(at - cd_size - cd_offset);
  }
  return std::nullopt;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The central directory as the end record of `window` places it: its first
// byte and its size, within the window and before the record.
struct DirectoryPlace {
  std::size_t start = 0;
  std::size_t size = 0;
};
std::optional<DirectoryPlace> directory_place(std::span<const std::uint8_t> window) {
  constexpr std::size_t kRecord = 22;
  constexpr std::size_t kMaxComment = 0xFFFF;
  if (window.size() < kRecord) return std::nullopt;
  const std::size_t last = window.size() - kRecord;
  const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
  for (std::size_t at = last + 1; at-- > first;) {
    const std::uint8_t* p = window.data() + at;
    if (le32(p) != 0x06054b50U) continue;
    const std::uint64_t size = le32(p + 12);
    const std::uint64_t offset = le32(p + 16);
    if (offset + size > at) return std::nullopt;
    return DirectoryPlace{static_cast<std::size_t>(offset), static_cast<std::size_t>(size)};
  }
  return std::nullopt;
}

constexpr std::uint32_t kCentralSignature = 0x02014b50U;
constexpr std::uint32_t kLocalSignature = 0x04034b50U;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kLocalFixed = 30;

// Calls `each(record)` for every whole record of the central directory
// `directory`, in order, until one does not begin as a record should.
template <typename Each>
void for_each_record(std::span<const std::uint8_t> directory, Each each) {
  std::size_t at = 0;
  while (at + kCentralFixed <= directory.size() && le32(directory.data() + at) == kCentralSignature) {
    const std::uint8_t* p = directory.data() + at;
    const std::size_t length = kCentralFixed + le16(p + 28) + le16(p + 30) + le16(p + 32);
    if (at + length > directory.size()) return;
    each(at);
    at += length;
  }
}

// WinZip's AES method, which libzip opens only with its extra record: an
// entry that names it without one makes the whole archive "inconsistent".
constexpr std::uint16_t kAesMethod = 99;
// A method number no reader implements: such an entry opens the archive
// and fails alone, as an unsupported compression.
constexpr std::uint16_t kNoMethod = 0xFFFF;

// A copy of the window's central directory and end record in which every
// entry naming the AES method names no method instead; nothing when no
// entry does or the directory cannot be found.
std::optional<std::pair<DirectoryPlace, std::vector<std::uint8_t>>> without_aes_entries(
    std::span<const std::uint8_t> window) {
  const auto place = directory_place(window);
  if (!place) return std::nullopt;
  std::vector<std::uint8_t> tail(window.begin() + static_cast<std::ptrdiff_t>(place->start), window.end());
  bool changed = false;
  for_each_record(std::span<const std::uint8_t>(tail).first(place->size), [&](std::size_t at) {
    std::uint8_t* method = tail.data() + at + 10;
    if (le16(method) != kAesMethod) return;
    method[0] = static_cast<std::uint8_t>(kNoMethod & 0xFF);
    method[1] = static_cast<std::uint8_t>(kNoMethod >> 8);
    changed = true;
  });
  if (!changed) return std::nullopt;
  return std::pair{*place, std::move(tail)};
}

util::Result<std::unique_ptr<zip_t, ZipCloser>> open_fragments(std::span<const std::uint8_t> head,
                                                                std::span<const std::uint8_t> tail) {
  zip_error_t error;
  zip_error_init(&error);
  const zip_buffer_fragment_t fragments[2] = {
      {const_cast<zip_uint8_t*>(head.data()), head.size()},
      {const_cast<zip_uint8_t*>(tail.data()), tail.size()},
  };
  zip_source_t* source = zip_source_buffer_fragment_create(fragments, 2, 0, &error);
  return open_source(source, error);
}

// Touches the first `bytes` of `data` from the pool's threads before the
// inflate writes them. A fresh model-sized block costs the kernel seconds of
// page faults when one thread takes them all in turn; spread over the
// threads, they are taken side by side.
void touch_pages(std::uint8_t* data, std::size_t bytes) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kBlock = std::size_t{2} << 20;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (bytes + kBlock - 1) / kBlock, 1), [&](const auto& range) {
    for (std::size_t b = range.begin(); b != range.end(); ++b) {
      const std::size_t end = std::min(bytes, (b + 1) * kBlock);
      for (std::size_t at = b * kBlock; at < end; at += kPage) data[at] = 0;
    }
  });
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

Buffer::Buffer(Buffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      capacity_(std::exchange(o.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& o) noexcept {
  if (this != &o) {
    std::free(data_);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
  }
  return *this;
}

Buffer::~Buffer() { std::free(data_); }

bool Buffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

struct Archive::Impl {
  std::span<const std::uint8_t> window;  // the bytes the archive's offsets count in
  std::vector<std::uint8_t> repaired;    // a repaired copy of the directory the archive reads, or nothing
  std::unique_ptr<zip_t, ZipCloser> zip;
  std::size_t window_size = 0;  // the bytes the archive was opened over
  // Where each entry's local header starts, in directory order (the
  // archive's indices); shorter when the directory ends early.
  std::vector<std::uint64_t> local_headers;
};

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

util::Result<Archive> Archive::open(std::span<const std::uint8_t> bytes) {
  auto impl = std::make_unique<Impl>();
  impl->window = bytes;
  auto opened = open_window(bytes);
  if (!opened.ok()) {
    // Some readers refuse bytes in front of the archive; open the window
    // where the archive's own offsets say it starts.
    if (auto start = archive_start(bytes); start && *start > 0) {
      auto retried = open_window(bytes.subspan(*start));
      if (retried.ok()) {
        opened = std::move(retried);
        impl->window = bytes.subspan(*start);
      }
    }
  }
  if (!opened.ok()) {
    // One entry naming the AES method without its record refuses the whole
    // archive in the reader: that entry alone is made unreadable, in a
    // copy of the directory, and the rest opens.
    for (const std::optional<std::size_t> start : {std::optional<std::size_t>(0), archive_start(bytes)}) {
      if (!start || *start >= bytes.size()) continue;
      const std::span<const std::uint8_t> window = bytes.subspan(*start);
      auto repaired = without_aes_entries(window);
      if (!repaired) continue;
      auto retried = open_fragments(window.first(repaired->first.start), repaired->second);
      if (!retried.ok()) continue;
      opened = std::move(retried);
      impl->window = window;
      impl->repaired = std::move(repaired->second);
      break;
    }
  }
  if (!opened.ok()) return std::move(opened).error();
  impl->zip = std::move(opened.value());
  impl->window_size = impl->window.size();
  if (const auto place = directory_place(impl->window)) {
    for_each_record(impl->window.subspan(place->start, place->size), [&](std::size_t at) {
      impl->local_headers.push_back(le32(impl->window.data() + place->start + at + 42));
    });
  }
  return Archive(std::move(impl));
}

std::optional<std::string> Archive::local_name(std::uint64_t index) const {
  if (index >= impl_->local_headers.size()) return std::nullopt;
  const std::uint64_t at = impl_->local_headers[index];
  const std::span<const std::uint8_t> window = impl_->window;
  if (at > window.size() || window.size() - at < kLocalFixed) return std::nullopt;
  const std::uint8_t* p = window.data() + at;
  if (le32(p) != kLocalSignature) return std::nullopt;
  const std::size_t length = le16(p + 26);
  if (window.size() - at - kLocalFixed < length) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(p + kLocalFixed), length);
}

std::uint64_t Archive::size() const {
  const zip_int64_t n = zip_get_num_entries(impl_->zip.get(), 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

util::Result<EntryInfo> Archive::info(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->zip.get(), index, ZIP_FL_ENC_RAW, &st) != 0) {
    return util::Error(error_text(zip_get_error(impl_->zip.get())));
  }
  EntryInfo info;
  if ((st.valid & ZIP_STAT_NAME) != 0 && st.name != nullptr) info.name = st.name;
  if ((st.valid & ZIP_STAT_SIZE) != 0) info.size = st.size;
  if ((st.valid & ZIP_STAT_COMP_SIZE) != 0) info.compressed_size = st.comp_size;
  return info;
}

util::Result<std::uint64_t> Archive::locate(const std::string& name) const {
  const zip_int64_t index = zip_name_locate(impl_->zip.get(), name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return util::Error(code_text(ZIP_ER_NOENT));
  return static_cast<std::uint64_t>(index);
}

util::Result<void> Archive::check_open(std::uint64_t index) const {
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(impl_->zip.get(), index, 0));
  if (!file) return util::Error(error_text(zip_get_error(impl_->zip.get())));
  return {};
}

bool Archive::read_packed(std::uint64_t index, std::uint64_t declared, Buffer& input, std::uint32_t& crc) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->zip.get(), index, 0, &st) != 0) return false;
  constexpr zip_uint64_t kNeeded = ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC |
                                   ZIP_STAT_COMP_SIZE;
  if ((st.valid & kNeeded) != kNeeded || st.comp_method != ZIP_CM_DEFLATE ||
      st.encryption_method != ZIP_EM_NONE || declared == 0) {
    return false;
  }
  // Compressed bytes beyond the archive itself are a lie the stream reports.
  const std::uint64_t packed = st.comp_size;
  if (packed > impl_->window_size || declared > std::numeric_limits<std::size_t>::max()) return false;

  std::unique_ptr<zip_file_t, FileCloser> raw(zip_fopen_index(impl_->zip.get(), index, ZIP_FL_COMPRESSED));
  if (!raw) return false;
  if (!input.reserve(std::max<std::size_t>(1, static_cast<std::size_t>(packed)))) return false;
  // Fresh memory: a model's compressed bytes alone are tens of thousands of
  // small pages.
  platform::advise_large_pages(input.data_, input.capacity_);
  while (input.size_ < packed) {
    const zip_int64_t got = zip_fread(raw.get(), input.data_ + input.size_, packed - input.size_);
    if (got <= 0) return false;
    input.size_ += static_cast<std::size_t>(got);
  }
  crc = static_cast<std::uint32_t>(st.crc);
  return true;
}

bool Archive::read_whole(std::uint64_t index, std::uint64_t declared, Buffer& out) const {
  Buffer input;
  std::uint32_t crc = 0;
  if (!read_packed(index, declared, input, crc)) return false;

  // The declared size is reserved whole: the ratio check bounds it by the
  // compressed bytes, and pages beyond the touched ones that the inflate
  // never writes are never touched.
  Buffer bytes;
  if (!bytes.reserve(static_cast<std::size_t>(declared))) return false;
  // A model of hundreds of megabytes otherwise spends much of its inflate
  // faulting in small pages.
  platform::advise_large_pages(bytes.data_, bytes.capacity_);
  // Only as much as ordinary data inflates to is touched ahead: the declared
  // size of a crafted entry can be far more than it holds.
  const std::uint64_t packed = input.size_;
  touch_pages(bytes.data_, static_cast<std::size_t>(std::min<std::uint64_t>(declared, packed * kTouchRatio)));
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return false;
  std::size_t produced = 0;
  if (libdeflate_deflate_decompress(inflater.get(), input.data_, input.size_, bytes.data_, bytes.capacity_,
                                    &produced) != LIBDEFLATE_SUCCESS) {
    return false;
  }
  // A short entry or a wrong CRC: the stream reports it as it always has.
  if (produced != declared || libdeflate_crc32(0, bytes.data_, produced) != crc) return false;
  bytes.size_ = produced;
  out = std::move(bytes);
  return true;
}

struct EntryStream::State {
  Buffer packed;
  z_stream z{};
  bool open = false;
  std::uint32_t expected_crc = 0;
  std::uint32_t crc = 0;
  std::vector<std::uint8_t> scratch;  // where skipped bytes go

  ~State() {
    if (open) inflateEnd(&z);
  }
};

EntryStream::EntryStream(std::unique_ptr<State> state, std::uint64_t declared)
    : state_(std::move(state)), declared_(declared) {}
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

bool EntryStream::read(std::uint8_t* out, std::size_t n) {
  if (failed_ || n > declared_ - produced_) return fail();
  if (n == 0) return true;
  z_stream& z = state_->z;
  std::size_t done = 0;
  while (done < n) {
    // zlib counts in 32-bit units.
    const auto step = static_cast<uInt>(std::min<std::size_t>(n - done, std::size_t{1} << 30));
    z.next_out = out + done;
    z.avail_out = step;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = step - z.avail_out;
    done += got;
    if (rc == Z_STREAM_END && done < n) return fail();
    if (rc != Z_OK && rc != Z_STREAM_END) return fail();
    if (got == 0 && z.avail_in == 0) return fail();
  }
  state_->crc = static_cast<std::uint32_t>(libdeflate_crc32(state_->crc, out, n));
  produced_ += n;
  return true;
}

bool EntryStream::skip(std::uint64_t n) {
  std::vector<std::uint8_t>& scratch = state_->scratch;
  if (scratch.empty()) scratch.resize(std::size_t{256} << 10);
  while (n > 0 && !failed_) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, scratch.size()));
    if (!read(scratch.data(), step)) break;
    n -= step;
  }
  return !failed_;
}

bool EntryStream::finish() {
  if (!skip(declared_ - produced_)) return false;
  // The stream must end exactly here.
  z_stream& z = state_->z;
  std::uint8_t extra = 0;
  z.next_out = &extra;
  z.avail_out = 1;
  const int rc = inflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END || z.avail_out != 1) return fail();
  return state_->crc == state_->expected_crc;
}

std::optional<EntryStream> Archive::stream(std::uint64_t index) const {
  auto entry = info(index);
  if (!entry.ok()) return std::nullopt;
  const std::uint64_t declared = entry->size;
  const std::uint64_t packed = entry->compressed_size;
  if (packed > std::numeric_limits<std::uint64_t>::max() / kMaxDeflateRatio || declared > packed * kMaxDeflateRatio) {
    return std::nullopt;
  }
  auto state = std::make_unique<EntryStream::State>();
  if (!read_packed(index, declared, state->packed, state->expected_crc)) return std::nullopt;
  if (state->packed.size_ > std::numeric_limits<uInt>::max()) return std::nullopt;
  // Raw deflate: the archive holds no zlib header.
  if (inflateInit2(&state->z, -MAX_WBITS) != Z_OK) return std::nullopt;
  state->open = true;
  state->z.next_in = state->packed.data_;
  state->z.avail_in = static_cast<uInt>(state->packed.size_);
  return EntryStream(std::move(state), declared);
}

util::Result<EntryRead> Archive::read(std::uint64_t index) const {
  auto entry = info(index);
  if (!entry.ok()) return std::move(entry).error();
  EntryRead out;
  const std::uint64_t declared = entry->size;
  const std::uint64_t packed = entry->compressed_size;
  if (packed <= std::numeric_limits<std::uint64_t>::max() / kMaxDeflateRatio &&
      declared > packed * kMaxDeflateRatio) {
    out.refusal = Refusal::RatioTooLarge;
    out.refusal_text = fmt::format("entry '{}' declares {} bytes from {} compressed bytes, more than deflate can produce",
                                   entry->name, declared, packed);
    return out;
  }

  if (read_whole(index, declared, out.bytes)) return out;

  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(impl_->zip.get(), index, 0));
  if (!file) return util::Error(error_text(zip_get_error(impl_->zip.get())));

  // Never trust the declared size for the allocation: reserve a bounded
  // amount and grow while bytes actually arrive. One byte beyond the
  // declared size is asked for, to notice an entry that inflates past it.
  const std::uint64_t limit = declared + 1;
  Buffer& bytes = out.bytes;
  auto grow_to = [&](std::uint64_t capacity) {
    if (capacity > std::numeric_limits<std::size_t>::max() || !bytes.reserve(static_cast<std::size_t>(capacity))) {
      return false;
    }
    return true;
  };
  if (!grow_to(std::max<std::uint64_t>(1, std::min(limit, kMaxUpfrontReserve)))) {
    return util::Error(code_text(ZIP_ER_MEMORY));
  }
  for (;;) {
    if (bytes.size_ == bytes.capacity_) {
      if (bytes.size_ >= limit) break;
      const std::uint64_t grown = std::min<std::uint64_t>(limit, std::uint64_t{bytes.capacity_} * 2);
      if (!grow_to(grown)) return util::Error(code_text(ZIP_ER_MEMORY));
    }
    const zip_int64_t got = zip_fread(file.get(), bytes.data_ + bytes.size_, bytes.capacity_ - bytes.size_);
    if (got < 0) return util::Error(error_text(zip_file_get_error(file.get())));
    if (got == 0) break;
    bytes.size_ += static_cast<std::size_t>(got);
  }
  if (bytes.size_ > declared) {
    out.bytes = Buffer();
    out.refusal = Refusal::LargerThanDeclared;
    out.refusal_text = fmt::format("entry '{}' inflates past its declared size of {} bytes", entry->name, declared);
  }
  return out;
}

}  // namespace tarnis::skp::zip
