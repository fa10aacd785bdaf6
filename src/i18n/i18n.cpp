#include "i18n/i18n.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "i18n/shown.hpp"
#include "i18n/tables.hpp"
#include "project/json.hpp"
#include "util/text.hpp"

namespace tarnis::i18n {

namespace {

// The index into LANGS. Nothing else is published with it, so relaxed
// accesses suffice; a look-up racing a change may see either language.
std::atomic<std::uint8_t> g_language{0};

// Only set_language stores it, always a valid index.
std::uint8_t current_index() { return g_language.load(std::memory_order_relaxed); }

std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Byte equality of two texts of the same length, eight bytes at a time.
// Keys are short, and inline this costs a fraction of a call to memcmp,
// which would otherwise weigh as much as the hash in a look-up.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (word_at(a + i) != word_at(b + i)) return false;
  }
  return word_at(a + n - 8) == word_at(b + n - 8);  // the last word, overlapping the one before
}

// The hash the look-up index uses: the length and at most four words, the
// first two and the last two, so that its cost does not grow with the text
// (the guide's paragraphs run to hundreds of bytes). Keys alike at both ends
// only share a run of slots; the bytes are compared on every hit anyway.
std::size_t sampled_hash(std::string_view text) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const auto mix = [](std::uint64_t a, std::uint64_t b) {
    const std::uint64_t x = (a ^ b) * kMul;
    return x ^ (x >> 29);
  };
  const std::size_t n = text.size();
  const char* p = text.data();
  std::uint64_t a = 0, b = 0, c = 0, d = 0;
  if (n >= 16) {
    a = word_at(p);
    b = word_at(p + 8);
    c = word_at(p + n - 16);
    d = word_at(p + n - 8);
  } else if (n >= 8) {
    a = word_at(p);
    d = word_at(p + n - 8);
  } else if (n > 0) {
    std::memcpy(&a, p, n);
  }
  return mix(mix(a, b + n), mix(c, d ^ kMul));
}

// What tr searches for one table: open addressing over a power-of-two array
// of 16-byte slots, each with half its key's hash, the key's length and the
// table's member (the strings stay in the table). A hit costs the sampled
// hash, one slot and one comparison; std::unordered_map's prime modulo and
// node walk, and a hash over the whole text, cost about as much again.
class Index {
 public:
  using Member = std::pair<const std::string, std::string>;

  Index() : slots_(1) {}  // empty: one empty slot
  // `table`: the members of a map that outlives the index (std::map or
  // Table, whose members are of this type and never move).
  template <typename Members>
  explicit Index(const Members& table) {
    // At most three quarters full, so that every run ends at an empty slot.
    // Slots are kept small: the index is built, and its memory first
    // touched, on the interface thread at the first look-up.
    std::size_t capacity = 1;
    while (capacity * 3 < 4 * table.size() + 1) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
    for (const Member& member : table) {
      if (member.first.size() > UINT32_MAX) continue;  // no text of the program is that long
      const std::size_t hash = sampled_hash(member.first);
      std::size_t i = hash & mask_;
      while (slots_[i].member) i = (i + 1) & mask_;
      slots_[i] = {static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(member.first.size()), &member};
    }
  }

  // The translation of `text`, whose sampled_hash is `hash`; null when absent.
  const std::string* find(std::string_view text, std::size_t hash) const {
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.member) return nullptr;  // an empty slot ends the run
      if (slot.hash == static_cast<std::uint32_t>(hash) && slot.size == text.size() &&
          same_bytes(slot.member->first.data(), text.data(), text.size())) {
        return &slot.member->second;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;  // the low half of the key's hash
    std::uint32_t size = 0;  // the key's length
    const Member* member = nullptr;  // null: an empty slot
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// The text of LANGS[i]'s table as embedded; "{}" for Vietnamese.
std::string_view embedded_text(std::size_t i) {
  const std::span<const EmbeddedText> texts = embedded_tables();
  return i >= 1 && i - 1 < texts.size() ? texts[i - 1].text : std::string_view("{}");
}

using Members = std::map<std::string, std::string>;

// A table file's members as the JSON reader gives them; empty when the text
// does not read as an object of strings.
Members read_members(std::string_view json) {
  json::Result<Members> read = json::read_value<Members>(json);
  return read ? std::move(*read) : Members{};
}

// A language's table with its index, built on the first look-up in that
// language (with English, where its misses go) and kept until the process
// ends. Only the languages in use are read: building all seven costs about
// three times the parse of their texts, most of it in memory touched for the
// first time.
class Loaded {
 public:
  const Index& index(std::size_t i) {
    if (const Entry* entry = ready_[i].load(std::memory_order_acquire)) return entry->index;
    std::lock_guard lock(mutex_);
    if (i != 1) build(1);
    return build(i).index;
  }

 private:
  // The reader's map is indexed where it lies: copying it into a Table
  // would double the memory touched on the interface thread.
  struct Entry {
    Members members;
    Index index;
  };

  const Entry& build(std::size_t i) {
    if (!owned_[i]) {
      owned_[i] = std::make_unique<Entry>();
      owned_[i]->members = read_members(embedded_text(i));
      owned_[i]->index = Index(owned_[i]->members);
      ready_[i].store(owned_[i].get(), std::memory_order_release);
    }
    return *owned_[i];
  }

  std::array<std::atomic<const Entry*>, LANGS.size()> ready_{};
  std::mutex mutex_;
  std::array<std::unique_ptr<Entry>, LANGS.size()> owned_;
};

Loaded& loaded() {
  static Loaded instance;
  return instance;
}

bool is_ascii_graphic(char c) { return c > ' ' && c < 0x7F; }

std::string placeholder_key(std::string_view written, std::size_t& automatic) {
  std::string_view key = written.substr(0, written.find(':'));
  // Keys are nearly always plain names or numbers; only a key that starts or
  // ends with something else can have white space to trim.
  if (!key.empty() && (!is_ascii_graphic(key.front()) || !is_ascii_graphic(key.back()))) key = util::trim(key);
  // Appended rather than "#" + text: GCC 12 warns falsely (-Wrestrict) on that.
  std::string numbered(1, '#');
  if (key.empty()) return numbered.append(std::to_string(automatic++));
  if (std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) return numbered.append(key);
  return std::string(key);
}

}  // namespace

std::uint8_t set_language(std::string_view code) {
  std::uint8_t index = 0;
  for (std::size_t i = 0; i < LANGS.size(); ++i) {
    if (LANGS[i].code == code) index = static_cast<std::uint8_t>(i);
  }
  g_language.store(index, std::memory_order_relaxed);
  return index;
}

std::string_view current_code() { return LANGS[std::min<std::size_t>(current_index(), LANGS.size() - 1)].code; }

std::string_view tr(std::string_view text) {
  const std::uint8_t index = current_index();
  if (index == 0) return without_context(text);
  Loaded& all = loaded();
  const std::size_t hash = sampled_hash(text);
  if (const std::string* found = all.index(index).find(text, hash)) return *found;
  if (index != 1) {
    if (const std::string* found = all.index(1).find(text, hash)) return *found;
  }
  return without_context(text);
}

std::string tr_fmt(std::string_view tpl, std::string message) {
  if (current_index() == 0) return message;
  const std::string_view translated = tr(tpl);
  if (translated == tpl) return message;
  if (std::optional<std::string> rebuilt = rebuild_message(tpl, translated, message)) return std::move(*rebuilt);
  return message;
}

std::optional<std::vector<Piece>> parse_template(std::string_view tpl) {
  std::vector<Piece> pieces;
  pieces.reserve(2 * static_cast<std::size_t>(std::count(tpl.begin(), tpl.end(), '{')) + 1);
  pieces.emplace_back();  // the literal being read
  std::size_t automatic = 0;
  std::size_t i = 0;
  const std::size_t n = tpl.size();
  while (i < n) {
    std::size_t brace = i;
    while (brace < n && tpl[brace] != '{' && tpl[brace] != '}') ++brace;
    pieces.back().text.append(tpl.data() + i, brace - i);
    if (brace == n) break;
    i = brace;
    const bool doubled = i + 1 < n && tpl[i + 1] == tpl[i];
    if (tpl[i] == '}') {
      // "}}" and a lone "}" both stand for one brace.
      pieces.back().text += '}';
      i += doubled ? 2 : 1;
      continue;
    }
    if (doubled) {
      pieces.back().text += '{';
      i += 2;
      continue;
    }
    // A placeholder runs to the next "}"; a "{" inside it is plain text.
    const std::size_t close = tpl.find('}', i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view written = tpl.substr(i + 1, close - i - 1);
    Piece& placeholder = pieces.emplace_back();
    placeholder.placeholder = true;
    placeholder.text = placeholder_key(written, automatic);
    placeholder.written.assign(written);
    pieces.emplace_back();
    i = close + 1;
  }
  return pieces;
}

namespace {

// How `rebuild` writes each captured value: as it is, translated as a key,
// or translated as a message of `tpl`.
struct Values {
  bool keys = false;
  std::string_view tpl;
};

// `rebuild_message`, each captured value written as `values` says.
std::optional<std::string> rebuild(std::string_view source_tpl, std::string_view translated_tpl,
                                   std::string_view message, Values values) {
  const std::optional<std::vector<Piece>> source = parse_template(source_tpl);
  if (!source) return std::nullopt;
  const std::optional<std::vector<Piece>> translated = parse_template(translated_tpl);
  if (!translated) return std::nullopt;

  // Each placeholder captures up to the first match of the literal after
  // it; the last literal must end the message. A key captured twice keeps
  // the later text.
  std::vector<std::pair<std::string_view, std::string_view>> captures;
  const std::vector<Piece>& pieces = *source;
  captures.reserve(pieces.size() / 2);
  if (!message.starts_with(pieces.front().text)) return std::nullopt;
  std::size_t p = pieces.front().text.size();
  for (std::size_t i = 1; i + 1 < pieces.size(); i += 2) {
    const std::string& next = pieces[i + 1].text;
    std::size_t end = 0;
    if (i + 2 == pieces.size()) {
      if (!message.ends_with(next) || message.size() - next.size() < p) return std::nullopt;
      end = message.size() - next.size();
    } else {
      if (next.empty()) return std::nullopt;  // adjacent placeholders: no way to split
      end = message.find(next, p);
      if (end == std::string_view::npos) return std::nullopt;
    }
    const std::string_view key = pieces[i].text;
    const std::string_view text = message.substr(p, end - p);
    auto slot = std::find_if(captures.begin(), captures.end(), [&](const auto& c) { return c.first == key; });
    if (slot == captures.end()) {
      captures.emplace_back(key, text);
    } else {
      slot->second = text;
    }
    p = end + next.size();
  }

  std::string out;
  out.reserve(message.size() + translated_tpl.size());
  for (const Piece& piece : *translated) {
    if (!piece.placeholder) {
      out += piece.text;
      continue;
    }
    auto slot = std::find_if(captures.begin(), captures.end(), [&](const auto& c) { return c.first == piece.text; });
    if (slot == captures.end()) return std::nullopt;
    if (values.keys) {
      out += tr(slot->second);
    } else if (!values.tpl.empty()) {
      out += tr_fmt(values.tpl, std::string(slot->second));
    } else {
      out += slot->second;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> rebuild_message(std::string_view source_tpl, std::string_view translated_tpl,
                                           std::string_view message) {
  return rebuild(source_tpl, translated_tpl, message, {});
}

std::string tr_fmt_keys(std::string_view tpl, std::string_view message) {
  if (std::optional<std::string> rebuilt = rebuild(tpl, tr(tpl), message, {.keys = true})) return std::move(*rebuilt);
  return std::string(message);
}

std::string tr_fmt_messages(std::string_view tpl, std::string_view message, std::string_view value_tpl) {
  if (std::optional<std::string> rebuilt = rebuild(tpl, tr(tpl), message, {.tpl = value_tpl})) {
    return std::move(*rebuilt);
  }
  return std::string(message);
}

Deferred deferred_failure(std::string_view tpl, const Deferred& reason) {
  if (reason.tpl.empty() || reason.keyed || !reason.value_tpl.empty()) {
    return deferred(tpl, arg("e", reason.shown()));
  }
  Deferred out = deferred(tpl, arg("e", reason.text));
  out.value_tpl = reason.tpl;
  return out;
}

Table parse_table(std::string_view json) {
  Members read = read_members(json);
  Table table;
  table.reserve(read.size());
  // The nodes are taken out of the map so that the keys move too.
  while (!read.empty()) {
    auto node = read.extract(read.begin());
    table.emplace(std::move(node.key()), std::move(node.mapped()));
  }
  return table;
}

std::array<Table, LANGS.size()> load_tables() {
  std::array<Table, LANGS.size()> all;
  for (std::size_t i = 1; i < all.size(); ++i) all[i] = parse_table(embedded_text(i));
  return all;
}

}  // namespace tarnis::i18n
