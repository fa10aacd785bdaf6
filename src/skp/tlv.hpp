#pragma once
// The tagged-record encoding of a model's record tree. A record is a 16-bit
// tag, a 32-bit payload length and the payload (little-endian, no padding);
// a payload is either a value or child records laid end to end. Every reader
// here works in place on the caller's bytes and never fails: short or
// damaged records read as defaults.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "skp/model.hpp"

namespace tarnis::skp::tlv {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kHeaderSize = 6;

struct Record {
  std::uint16_t tag = 0;
  Bytes payload;
};

// Walks a sequence of records: stops when fewer than 6 bytes remain or when a
// record's end lies past the end of the sequence.
class RecordIterator {
 public:
  using value_type = Record;
  using difference_type = std::ptrdiff_t;

  RecordIterator() = default;
  explicit RecordIterator(Bytes data) : data_(data) { advance(); }

  const Record& operator*() const { return current_; }
  const Record* operator->() const { return &current_; }
  RecordIterator& operator++() { advance(); return *this; }
  bool operator==(const RecordIterator& o) const { return done_ == o.done_; }

 private:
  void advance();

  Bytes data_;
  std::size_t next_ = 0;  // offset of the next header
  Record current_;
  bool done_ = true;
};

class Records {
 public:
  explicit Records(Bytes data) : data_(data) {}
  RecordIterator begin() const { return RecordIterator(data_); }
  RecordIterator end() const { return {}; }

 private:
  Bytes data_;
};

inline Records records(Bytes payload) { return Records(payload); }

// The first child record with the given tag.
std::optional<Record> first_child(Bytes payload, std::uint16_t tag);

// Value encodings.
std::uint64_t read_int(Bytes payload);  // first min(n, 8) bytes, little-endian
bool read_flag(Bytes payload);
std::string read_text(Bytes payload);  // invalid UTF-8 becomes U+FFFD
double read_f64(Bytes bytes);  // the first 8 bytes; the caller checks the length
glm::dvec3 read_triple(Bytes bytes);  // the first 24 bytes; the caller checks the length

// A list of elements, each a length byte k (at most 8) and k bytes of a
// little-endian integer; ends at the payload's end, a length byte above 8 or
// an element that runs past the end.
std::vector<std::uint64_t> read_int_list(Bytes payload);

// The entity header that edges, faces, instances and entity lists carry.
struct SkpEntityHeader {
  std::optional<std::uint64_t> material;
  std::optional<std::uint64_t> tag;
  std::uint8_t flags = 6;
  std::uint64_t id = 0;
  std::optional<Bytes> extended;  // raw extended data (a face's texture mappings)
};
SkpEntityHeader read_entity_header(Bytes payload);

// Reads one tag folder record into `folders` (after every folder inside it)
// and returns its identifier. `depth` is the folder's nesting level, 1 for a
// top-level folder; folders nested deeper than kMaxFolderDepth are skipped.
inline constexpr int kMaxFolderDepth = 64;
std::uint64_t read_tag_folder(Bytes payload, std::vector<SkpTagFolder>& folders, int depth = 1);

}  // namespace tarnis::skp::tlv
