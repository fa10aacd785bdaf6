/*
 * Decodes tagged records from raw bytes, with RecordIterator::advance as the one place that checks
 * a record's header and length against the bytes at hand. The other readers loop over records()
 * and switch on the tag, so unknown tags are passed over and a damaged record ends the walk at its
 * own level. Payloads are views into the caller's bytes, which must outlive them.
 */
#include "skp/tlv.hpp"

#include <bit>
#include <cstring>

#include "util/text.hpp"

namespace tarnis::skp::tlv {

namespace {

// Built byte by byte, so host byte order and alignment do not matter: 34 12 gives 0x1234. `n` must
// be at most 8, or the shift would pass 63 bits; 0 gives 0.
std::uint64_t le_uint(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace

void RecordIterator::advance() {
  // Set first, so that each early return below leaves the iterator equal to end().
  done_ = true;
  const std::uint64_t size = data_.size();
  const std::uint64_t at = next_;
  if (at > size || size - at < kHeaderSize) return;
  const std::uint8_t* p = data_.data() + at;
  const auto tag = static_cast<std::uint16_t>(le_uint(p, 2));
  const std::uint64_t length = le_uint(p + 2, 4);
  // 64-bit arithmetic: a 32-bit length can never wrap the offset.
  const std::uint64_t end = at + kHeaderSize + length;
  // A 4-byte payload at offset 0 ends at 10: ten bytes yield the record, nine end the walk.
  if (end > size) return;
  current_ = Record{tag, data_.subspan(static_cast<std::size_t>(at + kHeaderSize),
                                       static_cast<std::size_t>(length))};
  next_ = static_cast<std::size_t>(end);
  done_ = false;
}

std::optional<Record> first_child(Bytes payload, std::uint16_t tag) {
  for (const Record& r : records(payload)) {
    if (r.tag == tag) return r;
  }
  return std::nullopt;
}

std::uint64_t read_int(Bytes payload) {
  return le_uint(payload.data(), std::min<std::size_t>(payload.size(), 8));
}

bool read_flag(Bytes payload) { return !payload.empty() && payload[0] != 0; }

std::string read_text(Bytes payload) {
  std::string_view raw(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (util::is_valid_utf8(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size() + 8);
  for (char32_t cp : util::decode_utf8(raw)) util::append_utf8(out, cp);
  return out;
}

double read_f64(Bytes bytes) {
  std::uint64_t bits = le_uint(bytes.data(), 8);
  return std::bit_cast<double>(bits);
}

glm::dvec3 read_triple(Bytes bytes) {
  return {read_f64(bytes.subspan(0, 8)), read_f64(bytes.subspan(8, 8)), read_f64(bytes.subspan(16, 8))};
}

std::vector<std::uint64_t> read_int_list(Bytes payload) {
  std::vector<std::uint64_t> out;
  std::size_t at = 0;
  while (at < payload.size()) {
    const std::size_t k = payload[at];
    // A zero length byte is a valid element of value 0, and still moves on by one byte: 01 05 00
    // 02 00 01 reads as 5, 0, 256.
    if (k > 8) break;
    if (payload.size() - at - 1 < k) break;
    out.push_back(le_uint(payload.data() + at + 1, k));
    at += 1 + k;
  }
  return out;
}

SkpEntityHeader read_entity_header(Bytes payload) {
  SkpEntityHeader h;
  for (const Record& r : records(payload)) {
    switch (r.tag) {
      case 2001: h.material = read_int(r.payload); break;
      case 2002: h.tag = read_int(r.payload); break;
      // An empty flags record gives 0, while an absent one leaves the default of 6.
      case 2003: h.flags = r.payload.empty() ? 0 : r.payload[0]; break;
      case 1500:
        for (const Record& c : records(r.payload)) {
          if (c.tag == 1501) h.extended = c.payload;
          if (c.tag == 1502) h.id = read_int(c.payload);
        }
        break;
      default: break;
    }
  }
  return h;
}

namespace {

// The identifier held by a 1500 record: its first 1502 child.
void read_identifier(Bytes payload, std::uint64_t& id) {
  if (auto r = first_child(payload, 1502)) id = read_int(r->payload);
}

}  // namespace

std::uint64_t read_tag_folder(Bytes payload, std::vector<SkpTagFolder>& folders, int depth) {
  SkpTagFolder folder;
  for (const Record& r : records(payload)) {
    switch (r.tag) {
      case 1500: read_identifier(r.payload, folder.id); break;
      case 16001: folder.name = read_text(r.payload); break;
      case 16002: folder.hidden = read_flag(r.payload); break;
      case 16003:
        // A crafted file could nest folders without end; deeper ones are
        // left out rather than exhausting the stack.
        if (depth >= kMaxFolderDepth) break;
        for (const Record& c : records(r.payload)) {
          if (c.tag == 16000) folder.children.push_back(read_tag_folder(c.payload, folders, depth + 1));
        }
        break;
      default: break;
    }
  }
  // Added after the recursion, so a folder A holding B is stored as B, A.
  folders.push_back(std::move(folder));
  return folders.back().id;
}

}  // namespace tarnis::skp::tlv
