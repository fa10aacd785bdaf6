// The writer: the whole document in one buffer, in one pass over the value.

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/path_text.hpp"
#include "project/json.hpp"
#include "project/json_text.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::json {

namespace {

// Thrown by write_path to leave any depth of nested write calls at once. write_value catches it
// and turns it into an Error, so it does not reach callers.
struct PathNotUtf8 {};

// Walks a value alongside its type descriptor and appends the text to out_. write picks the form
// by kind and calls itself for contained values, with write_record and write_enum calling back
// into it. Whoever raises level_ must lower it again before writing the closing bracket. One
// Writer serves one document, since take moves the buffer out.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) { out_.reserve(128); }

  void write(const TypeDesc& type, const void* value);
  std::string take() { return std::move(out_); }

 private:
  // Does nothing in compact mode, so callers need not test pretty_ themselves. The indentation is
  // two spaces per level, taken from level_ at the time of the call.
  void newline() {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(level_) * 2, ' ');
  }
  // Before an element or entry: the comma after the previous one, the line break and indentation.
  void open_item(bool first) {
    if (!first) out_ += ',';
    newline();
  }
  void key(std::string_view k) {
    detail::append_quoted(out_, k);
    out_ += pretty_ ? ": " : ":";
  }
  void write_float(double v, bool single);
  void write_path(const std::filesystem::path& path);
  void write_record(const RecordDesc& record, const void* value);
  void write_enum(const EnumDesc& e, const void* value);

  bool pretty_;
  int level_ = 0;
  std::string out_;
  // Scratch text for write_path, kept as a member so that its storage can be reused from one path
  // to the next.
  std::string path_text_;
  // The innermost record field being written, for the warning on a
  // non-finite float.
  const RecordDesc* record_ = nullptr;
  const FieldDesc* field_ = nullptr;
};

void Writer::write_float(double v, bool single) {
  if (!std::isfinite(v)) {
    // JSON has no form for these: write a value that reads back, so that a
    // save never makes a file the program cannot open.
    const double max = single ? static_cast<double>(FLT_MAX) : DBL_MAX;
    // NaN becomes 0 and an infinity becomes the largest finite value of its sign. Negative
    // infinity in an f32 is written as -3.4028235e+38. The f32 limit is used for singles because
    // DBL_MAX would not fit when narrowed to float.
    const double replaced = std::isnan(v) ? 0.0 : std::copysign(max, v);
    std::string text;
    detail::append_float(text, replaced, single);
    util::logger("tarnis::project")
        ->warn("non-finite value {} in {}.{} written as {}", v, record_ ? record_->name : std::string("(document)"),
               field_ ? field_->key : std::string("(value)"), text);
    out_ += text;
    return;
  }
  detail::append_float(out_, v, single);
}

void Writer::write_path(const std::filesystem::path& path) {
  // One path that cannot be converted gives up the whole document, not just its field.
  if (!platform::path_utf8(path, path_text_)) throw PathNotUtf8{};
  detail::append_quoted(out_, path_text_);
}

void Writer::write(const TypeDesc& type, const void* value) {
  // The longest integer here, the u64 maximum, has 20 digits, so to_chars always has room and its
  // error code needs no check.
  char buf[24];
  switch (type.kind) {
    case Kind::Bool: out_ += *static_cast<const bool*>(value) ? "true" : "false"; return;
    // to_chars treats the byte as a number, so 65 gives 65 and not the letter A.
    case Kind::U8: out_.append(buf, std::to_chars(buf, buf + sizeof buf, *static_cast<const std::uint8_t*>(value)).ptr); return;
    case Kind::U16: out_.append(buf, std::to_chars(buf, buf + sizeof buf, *static_cast<const std::uint16_t*>(value)).ptr); return;
    case Kind::U32: out_.append(buf, std::to_chars(buf, buf + sizeof buf, *static_cast<const std::uint32_t*>(value)).ptr); return;
    case Kind::U64:
    case Kind::Usize: out_.append(buf, std::to_chars(buf, buf + sizeof buf, *static_cast<const std::uint64_t*>(value)).ptr); return;
    case Kind::F32: write_float(*static_cast<const float*>(value), true); return;
    case Kind::F64: write_float(*static_cast<const double*>(value), false); return;
    case Kind::String: detail::append_quoted(out_, *static_cast<const std::string*>(value)); return;
    case Kind::Path: write_path(*static_cast<const std::filesystem::path*>(value)); return;
    case Kind::Optional:
      // A present value is written bare, with no wrapper around it, so it looks the same as a
      // value that is not optional.
      if (type.optional->has(value)) {
        write(type.inner(), type.optional->get(value));
      } else {
        out_ += "null";
      }
      return;
    case Kind::List: {
      const ListOps& ops = *type.list;
      const std::size_t n = ops.size(value);
      // Returning early keeps the brackets together; the general path would put a line break
      // between them in pretty mode.
      if (n == 0) {
        out_ += "[]";
        return;
      }
      const TypeDesc& inner = type.inner();
      out_ += '[';
      ++level_;
      for (std::size_t i = 0; i < n; ++i) {
        open_item(i == 0);
        write(inner, ops.at(value, i));
      }
      // Lowered before the line break so that the closing bracket lines up with the line that
      // opened the list.
      --level_;
      newline();
      out_ += ']';
      return;
    }
    case Kind::Fixed: {
      const TypeDesc& inner = type.inner();
      out_ += '[';
      ++level_;
      for (std::size_t i = 0; i < type.count; ++i) {
        open_item(i == 0);
        // Elements are found by byte offset from the start of the array, so stride must be the
        // exact distance between neighbours. With a stride of 4, element 2 is read 8 bytes in.
        write(inner, static_cast<const char*>(value) + i * type.stride);
      }
      --level_;
      newline();
      out_ += ']';
      return;
    }
    // A pair becomes an array of two elements, and each side has its own descriptor, so their
    // types may differ.
    case Kind::Pair: {
      // The accessors only compute addresses; nothing is changed.
      void* pair = const_cast<void*>(value);
      out_ += '[';
      ++level_;
      open_item(true);
      write(type.inner(), type.pair->first(pair));
      open_item(false);
      write(type.inner2(), type.pair->second(pair));
      --level_;
      newline();
      out_ += ']';
      return;
    }
    case Kind::Map: {
      const MapOps& ops = *type.map;
      std::vector<MapEntry> entries;
      entries.reserve(ops.size(value));
      ops.entries(value, entries);
      if (entries.empty()) {
        out_ += "{}";
        return;
      }
      // Sorting by key makes the text depend on the contents alone and not on the container's
      // iteration order. Equal maps then give equal text. Containers that already iterate in key
      // order skip the work.
      if (!ops.sorted) {
        std::sort(entries.begin(), entries.end(), [](const MapEntry& a, const MapEntry& b) { return a.key < b.key; });
      }
      const TypeDesc& inner = type.inner();
      out_ += '{';
      ++level_;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        open_item(i == 0);
        key(entries[i].key);
        write(inner, entries[i].value);
      }
      --level_;
      newline();
      out_ += '}';
      return;
    }
    case Kind::Record: write_record(*type.record, value); return;
    case Kind::Enum: write_enum(*type.enumeration, value); return;
  }
}

// Writes the fields in descriptor order. The outer record and field are saved here and put back at
// the end, so a float that follows a nested record is still reported under the right name. An
// exception skips the restore, which does no harm because write_value then drops the Writer.
void Writer::write_record(const RecordDesc& record, const void* value) {
  const RecordDesc* outer_record = record_;
  const FieldDesc* outer_field = field_;
  record_ = &record;
  // The accessors only compute addresses; nothing is changed.
  void* object = const_cast<void*>(value);
  bool first = true;
  for (const FieldDesc& field : record.fields) {
    const TypeDesc& type = field.type();
    const void* member = field.member(object);
    // A field is left out only if its entry asks for it and its type can tell what empty means;
    // otherwise an empty value is still written.
    if (field.omit_when_empty && type.is_empty && type.is_empty(member)) continue;
    // The brace waits for the first field that is kept. If every field is omitted, level_ is never
    // raised and the record ends up as a plain {}.
    if (first) {
      out_ += '{';
      ++level_;
    }
    open_item(first);
    first = false;
    key(field.key);
    // Set before the value is written, because write_float reads it if the value turns out not to
    // be finite.
    field_ = &field;
    write(type, member);
  }
  if (first) {
    out_ += "{}";
  } else {
    --level_;
    newline();
    out_ += '}';
  }
  record_ = outer_record;
  field_ = outer_field;
}

// An alternative without a payload is just its name in quotes, such as "Off". One with a payload
// is an object with a single entry whose key is the name, such as {"Look": 3}.
void Writer::write_enum(const EnumDesc& e, const void* value) {
  std::size_t index = e.index(value);
  if (index >= e.alts.size()) index = 0;  // only a corrupted value gets here
  const Alt& alt = e.alts[index];
  if (!alt.payload) {
    detail::append_quoted(out_, alt.name);
    return;
  }
  out_ += '{';
  ++level_;
  open_item(true);
  key(alt.name);
  write(alt.payload(), e.payload(value));
  --level_;
  newline();
  out_ += '}';
}

}  // namespace

// On failure the partial text is discarded with the Writer, so the caller gets either a complete
// document or an Error. Other exceptions, such as a failed allocation, pass through.
Result<std::string> write_value(const TypeDesc& type, const void* value, bool pretty) {
  Writer writer(pretty);
  try {
    writer.write(type, value);
  } catch (const PathNotUtf8&) {
    return Error{"path contains invalid UTF-8 characters"};
  }
  return writer.take();
}

}  // namespace tarnis::json
