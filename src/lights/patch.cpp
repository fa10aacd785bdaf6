/*
 * Gives the types of a config their DMX start addresses and carries those addresses out to a CSV
 * sheet and back. Types are matched to detected groups by key, and fixture_addresses turns a
 * matched type into one start per fixture. sync_types and auto_patch lay types out one after
 * another by carrying a next free universe from type to type, while patch_overlaps and
 * patch_sheet_csv only read the config. patch_sheet_import parses the whole text before it changes
 * a type, then stores explicit patch lists that the other functions read back.
 */
#include "lights/patch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lights/channels.hpp"
#include "lights/fixture_types.hpp"

namespace tarnis::lights {

namespace {

constexpr std::uint32_t kUniverseCeiling = 65535;

project::TypeConfig* find_type(project::LightsConfig& config, std::string_view key) {
  for (project::TypeConfig& t : config.types) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

const project::TypeConfig* find_type(const project::LightsConfig& config, std::string_view key) {
  for (const project::TypeConfig& t : config.types) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

const detect::FixtureGroup* find_group(Groups groups, std::string_view key) {
  for (const detect::FixtureGroup& g : groups) {
    if (g.key == key) return &g;
  }
  return nullptr;
}

// The sum is taken in 32 bits, so 65535 + 1 gives 65536 and is cut back to 65535 instead of
// wrapping to 0.
std::uint32_t saturating_next(std::uint32_t universe) { return std::min(universe + 1, kUniverseCeiling); }

// Clamps before narrowing, so a next past kLastUniverse becomes kLastUniverse and not a small
// wrapped number.
std::uint16_t first_universe(std::uint32_t next) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(next, kLastUniverse));
}

// The universe of the type's last fixture, or its first universe without fixtures.
std::uint16_t last_fixture_universe(const project::TypeConfig& type, std::uint64_t count) {
  if (count == 0) return type.universe;
  return fixture_addresses(type, count).back().first;
}

// CSV quoting: the text is wrapped in quotes and each inner quote is doubled, so 5" spot becomes
// "5"" spot". for_each_record undoes both.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// An unsigned decimal with an optional leading "+"; none on anything else or
// on overflow of 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Reading must reach the end of the text: 12 passes, while 12a or 1.5 stops early and is
  // refused.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct SheetLine {
  std::uint64_t number = 0;
  std::uint16_t universe = 1;
  std::uint16_t address = 1;
};

// One record of the sheet: only the columns the import reads are kept, so a
// line of ten million separators costs no memory.
struct Record {
  std::array<std::string, 4> head;  // fields 0 to 3
  std::string key;                  // field 9
  // Counts each field begun, stored or not, so it is also the index of the next field.
  std::uint64_t fields = 0;

  // Null marks a column that is not kept; for_each_record then drops its characters.
  std::string* field(std::uint64_t index) {
    if (index < head.size()) return &head[index];
    if (index == 9) return &key;
    return nullptr;
  }
};

// Splits the text into records and calls `take` with each: records end at
// line feeds outside quotes, fields at commas, semicolons and tabs outside
// quotes. A carriage return just before a line feed is dropped. One pass, no
// recursion; an unterminated quote runs to the end of the text.
template <typename Take>
void for_each_record(std::string_view text, Take&& take) {
  Record rec;
  bool quoted_now = false;
  std::string* current = rec.field(0);
  rec.fields = 1;
  bool pending = false;  // the record holds something (the text after the last line feed counts too)
  const auto end_record = [&] {
    // The record is reused for the next line, so take must copy what it wants to keep.
    take(rec);
    for (std::string& f : rec.head) f.clear();
    rec.key.clear();
    rec.fields = 1;
    current = rec.field(0);
    pending = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // This holds inside quotes too, so a CRLF within a field is stored as a bare line feed.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    pending = true;
    if (c == '"') {
      // Two quotes in a row inside a quoted field stand for one; the second is skipped so that it
      // does not close the field.
      if (quoted_now && i + 1 < text.size() && text[i + 1] == '"') {
        if (current) current->push_back('"');
        ++i;
      } else {
        quoted_now = !quoted_now;
      }
      continue;
    }
    if (!quoted_now) {
      if (c == '\n') {
        end_record();
        continue;
      }
      if (c == ',' || c == ';' || c == '\t') {
        // The count before this separator is the index of the field that starts after it: at the
        // first comma it is 1.
        current = rec.field(rec.fields);
        ++rec.fields;
        continue;
      }
    }
    if (current) current->push_back(c);
  }
  // The text after the last line feed is a line too (an empty one when the
  // text ends with a line feed; it has fewer than 4 fields either way).
  if (pending) end_record();
}

}  // namespace

std::uint16_t last_universe(const project::TypeConfig& type, Groups groups) {
  if (const detect::FixtureGroup* g = find_group(groups, type.key)) return last_fixture_universe(type, g->count);
  std::uint16_t last = type.universe;
  // Without a group the fixture count is unknown, so the whole stored list is searched; its
  // entries need not be in rising order.
  for (const auto& [universe, address] : type.patch) last = std::max(last, universe);
  return last;
}

bool sync_types(project::LightsConfig& config, Groups groups) {
  std::unordered_set<std::string> added;
  // Points into groups and not into config.types, whose elements can move as types are added.
  std::vector<const detect::FixtureGroup*> new_groups;
  for (const detect::FixtureGroup& g : groups) {
    // A second group with the same key finds the type just added and is skipped.
    if (find_type(std::as_const(config), g.key) != nullptr) continue;
    config.types.push_back(default_for_group(g));
    added.insert(g.key);
    new_groups.push_back(&g);
  }
  if (new_groups.empty()) return false;

  std::uint32_t next = 1;
  for (const project::TypeConfig& t : config.types) {
    // Added types still carry their default universe, which must not count as occupied.
    if (added.contains(t.key)) continue;
    next = std::max(next, saturating_next(last_universe(t, groups)));
  }
  for (const detect::FixtureGroup* g : new_groups) {
    project::TypeConfig* t = find_type(config, g->key);
    // An explicit list would win over the universe and address set below.
    t->patch.clear();
    t->universe = first_universe(next);
    t->address = 1;
    // A type that starts in universe 3 and ends in 4 sends the next one to 5.
    next = saturating_next(last_fixture_universe(*t, g->count));
  }
  return true;
}

void auto_patch(project::LightsConfig& config, Groups groups) {
  struct Range {
    std::uint32_t lo;
    std::uint32_t hi;
  };
  std::vector<Range> reserved;
  for (const project::TypeConfig& t : config.types) {
    // Types without a group are not moved, so the span from their first to their last universe is
    // what the loop below steps around.
    if (find_group(groups, t.key) == nullptr) reserved.push_back({t.universe, last_universe(t, groups)});
  }

  std::uint32_t next = 1;
  for (const detect::FixtureGroup& g : groups) {
    project::TypeConfig* t = find_type(config, g.key);
    if (t == nullptr) continue;
    t->patch.clear();
    t->address = 1;
    std::uint32_t last = 0;
    // Each move starts past a reserved range that ends above the previous
    // start, so the loop ends within 63999 moves.
    for (;;) {
      t->universe = first_universe(next);
      last = last_fixture_universe(*t, g.count);
      // Two ranges meet when each starts no later than the other ends. With next 1, last 3 and a
      // reserved 3 to 5, both tests hold and the type is tried again from 6.
      const auto hit = std::find_if(reserved.begin(), reserved.end(),
                                    [&](const Range& r) { return last >= r.lo && r.hi >= next; });
      if (hit == reserved.end()) break;
      next = hit->hi + 1;
      if (hit->hi >= kLastUniverse) break;  // nowhere left to go: keep the overlap
    }
    next = saturating_next(last);
  }
}

std::vector<std::string> patch_overlaps(const project::LightsConfig& config, Groups groups) {
  struct Entry {
    std::uint32_t universe;
    std::uint32_t start;
    std::uint32_t end;
    std::size_t group;
  };
  std::vector<Entry> entries;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const project::TypeConfig* t = find_type(config, groups[g].key);
    if (t == nullptr) continue;
    // The channel text is read once: it may be long, and the addresses
    // step by the same count.
    const std::uint32_t f = footprint(*t);
    for (const auto& [universe, address] : fixture_addresses(*t, groups[g].count, f)) {
      // The end is inclusive: 12 channels from address 1 end at 12, so a neighbour that starts at
      // 13 does not overlap.
      entries.push_back({universe, address, address + f - 1, g});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.universe, a.start, a.end, a.group) < std::tie(b.universe, b.start, b.end, b.group);
  });
  std::vector<bool> marked(groups.size(), false);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const Entry& a = entries[i - 1];
    const Entry& b = entries[i];
    if (a.universe == b.universe && a.end >= b.start) {
      marked[a.group] = true;
      marked[b.group] = true;
    }
  }
  std::vector<std::string> keys;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (marked[g]) keys.push_back(groups[g].key);
  }
  return keys;
}

std::string patch_sheet_csv(const project::LightsConfig& config, const detect::DetectionResult& detection) {
  std::string out = "Loai,STT,Universe,Dia chi,So kenh,Kenh,X (m),Y (m),Z (m),Ma loai\n";
  // Fixtures by group, in fixture order, in one pass over the list.
  std::vector<std::vector<const detect::DetectedFixture*>> by_group(detection.groups.size());
  for (const detect::DetectedFixture& f : detection.fixtures) {
    if (f.group < by_group.size()) by_group[f.group].push_back(&f);
  }
  for (std::size_t g = 0; g < detection.groups.size(); ++g) {
    const detect::FixtureGroup& group = detection.groups[g];
    const project::TypeConfig* t = find_type(config, group.key);
    if (t == nullptr) continue;
    const std::vector<DmxStart> starts = fixture_addresses(*t, group.count);
    const std::uint32_t channels = footprint(*t);
    const std::string name = quoted(group.name);
    const std::string channel_text = quoted(t->channels);
    const std::string key = quoted(group.key);
    for (std::size_t k = 0; k < by_group[g].size(); ++k) {
      const glm::vec3 c = by_group[g][k]->centre;
      const DmxStart start = k < starts.size() ? starts[k] : DmxStart{0, 0};
      // The column order must match the import, which reads fields 0 to 3 and takes the key from
      // field 9.
      fmt::format_to(std::back_inserter(out), "{},{},{},{},{},{},{:.2f},{:.2f},{:.2f},{}\n", name, k + 1, start.first,
                     start.second, channels, channel_text, c.x, c.y, c.z, key);
    }
  }
  return out;
}

std::uint64_t patch_sheet_import(project::LightsConfig& config, Groups groups, std::string_view text,
                                 std::uint64_t* sheet_lines) {
  std::unordered_map<std::string, std::vector<SheetLine>> filed;
  std::uint64_t parsed = 0;
  for_each_record(text, [&](const Record& rec) {
    if (rec.fields < 4) return;
    const std::optional<std::uint64_t> number = parse_unsigned(rec.head[1]);
    const std::optional<std::uint64_t> universe = parse_unsigned(rec.head[2]);
    const std::optional<std::uint64_t> address = parse_unsigned(rec.head[3]);
    // The header line is dropped here, since its STT is not a number.
    if (!number || !universe || !address) return;
    ++parsed;
    // Clamped in 64 bits before narrowing; otherwise universe 70000 would wrap to 4464.
    const SheetLine line{*number, static_cast<std::uint16_t>(std::clamp<std::uint64_t>(*universe, 1, kLastUniverse)),
                         static_cast<std::uint16_t>(std::clamp<std::uint64_t>(*address, 1, 512))};
    // A line with fewer than 10 fields, or with an empty key cell, is filed under its name column.
    const std::string_view key = rec.fields >= 10 ? trim(rec.key) : std::string_view{};
    filed[std::string(key.empty() ? trim(rec.head[0]) : key)].push_back(line);
  });
  if (sheet_lines != nullptr) *sheet_lines = parsed;

  std::unordered_map<std::string_view, std::uint32_t> name_uses;
  for (const detect::FixtureGroup& g : groups) ++name_uses[g.name];

  std::uint64_t taken = 0;
  for (const detect::FixtureGroup& g : groups) {
    auto lines = filed.find(g.key);
    // Lines filed under a name are used only when a single group bears it; with two groups of that
    // name they could belong to either.
    if (lines == filed.end() && name_uses[g.name] == 1) lines = filed.find(g.name);
    if (lines == filed.end()) continue;
    project::TypeConfig* t = find_type(config, g.key);
    if (t == nullptr) continue;
    // Starting from the current addresses lets fixtures that the sheet does not mention keep
    // theirs.
    std::vector<DmxStart> starts = fixture_addresses(*t, g.count);
    for (const SheetLine& line : lines->second) {
      // Numbers count from 1, so 0 must be refused before the subtraction below would wrap.
      if (line.number < 1 || line.number > g.count || line.number > starts.size()) continue;
      // When two lines give the same number, the later one stands.
      starts[line.number - 1] = {line.universe, line.address};
      ++taken;
    }
    t->patch = std::move(starts);
    if (!t->patch.empty()) {
      // The type's own universe and address follow its first fixture, so they agree with the new
      // list.
      t->universe = t->patch.front().first;
      t->address = t->patch.front().second;
    }
  }
  return taken;
}

}  // namespace tarnis::lights
