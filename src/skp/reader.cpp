#include "skp/reader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>

#include "i18n/read_error.hpp"
#include "platform/file.hpp"
#include "skp/materials.hpp"
#include "skp/record_tree.hpp"
#include "skp/zip.hpp"
#include "util/read_error.hpp"
#include "util/text.hpp"

namespace tarnis::skp {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50U;

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

bool is_material_entry(const std::string& name) {
  if (!name.starts_with("materials/")) return false;
  if (name.size() >= 13 && name.ends_with("thumbnail.jpg")) return false;
  return !(name.ends_with('/') || name.ends_with('\\'));
}

// Files of SketchUp 2020 and older open with the same UTF-16 preamble as
// newer ones ("SketchUp Model", then the version) but hold no archive.
bool is_old_format(std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 256) & ~std::size_t{1};
  const std::vector<char16_t> units = decode_utf16_header(bytes.first(n));
  return std::u16string_view(units.data(), units.size()).find(u"SketchUp Model") != std::u16string_view::npos;
}

// The archive's material descriptions and pictures. One that cannot be
// read (its bytes fail their CRC or inflate, its sizes are refused, its
// header does not open, it uses a method nothing here reads) costs only its
// own material, as in SketchUp: it is kept with no bytes, which its
// material reads as damaged. So is a material entry whose name in the
// directory differs from its local header's: one of the two was damaged,
// and the entry the description names is then kept without bytes, unless
// an entry of that name reads whole elsewhere in the archive.
util::Result<MaterialEntries> material_entries(const zip::Archive& archive, const std::atomic<bool>* stop) {
  MaterialEntries entries;
  std::vector<std::string> misnamed;
  const std::uint64_t count = archive.size();
  for (std::uint64_t i = 0; i < count; ++i) {
    if (stopped(stop)) return entries;
    auto info = archive.info(i);
    if (!info.ok()) return std::move(info).error();
    if (auto local = archive.local_name(i); local && *local != info->name && is_material_entry(*local)) {
      misnamed.push_back(std::move(*local));
    }
    if (!is_material_entry(info->name)) {
      if (auto opened = archive.check_open(i); !opened.ok()) return std::move(opened).error();
      continue;
    }
    std::vector<std::uint8_t> bytes;
    if (archive.check_open(i).ok()) {
      if (auto entry = archive.read(i); entry.ok() && entry->refusal == zip::Refusal::None) {
        bytes = entry->bytes.to_vector();
      }
    }
    entries.insert_or_assign(info->name, std::move(bytes));
  }
  for (std::string& name : misnamed) entries.try_emplace(std::move(name));
  return entries;
}

// What a stopped read returns on its way out; load_skp_file turns it into
// "stopped" by looking at the flag, so no one reads it.
util::Error stopped_read() { return util::Error("stopped"); }

util::Result<SkpModel> parse_skp_until(std::span<const std::uint8_t> bytes, bool load_textures,
                                       const std::atomic<bool>* stop);

}  // namespace

std::vector<char16_t> decode_utf16_header(std::span<const std::uint8_t> bytes) {
  std::vector<char16_t> units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return units;
}

std::string preamble_version(std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 256) & ~std::size_t{1};
  const auto units = decode_utf16_header(bytes.first(n));
  std::u32string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      text.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      text.push_back(0xFFFD);  // unpaired surrogate
    } else {
      text.push_back(u);
    }
  }
  const auto open = text.find(U'{');
  const auto close = text.find(U'}');
  std::string version;
  if (open == std::u32string::npos || close == std::u32string::npos || open > close) return version;
  for (std::size_t i = open + 1; i < close; ++i) util::append_utf8(version, text[i]);
  return version;
}

util::Error model_dat_missing_error(const util::Error& reader_error) {
  return util::Error(std::string(i18n::tr(kModelDatMissingPrefix)) + reader_error.text());
}

std::vector<std::string> damaged_material_notes(const SkpModel& model) {
  std::vector<std::string> notes;
  for (const SkpMaterial& m : model.materials) {
    switch (m.damage) {
      case MaterialDamage::None: break;
      case MaterialDamage::Picture: notes.push_back(i18n::tr_format(kPictureUnreadableMessage, m.display_name)); break;
      case MaterialDamage::Description:
        notes.push_back(i18n::tr_format(kDescriptionUnreadableMessage, m.display_name));
        break;
    }
  }
  return notes;
}

util::Result<SkpModel> parse_skp(std::span<const std::uint8_t> bytes, bool load_textures) {
  return parse_skp_until(bytes, load_textures, nullptr);
}

namespace {

// The reader's sections, with a look at `stop` between each two; the
// entities look at it through their budget.
util::Result<SkpModel> parse_skp_until(std::span<const std::uint8_t> bytes, bool load_textures,
                                       const std::atomic<bool>* stop) {
  // 1. The archive starts at the first local-header signature in the first
  //    4096 bytes; older files have none there.
  std::optional<std::size_t> start;
  for (std::size_t k = 0; k < kSignatureSearchLimit; ++k) {
    if (bytes.size() - std::min(bytes.size(), k) < 4) break;
    const std::uint32_t word = std::uint32_t{bytes[k]} | std::uint32_t{bytes[k + 1]} << 8 |
                               std::uint32_t{bytes[k + 2]} << 16 | std::uint32_t{bytes[k + 3]} << 24;
    if (word == kLocalHeaderSignature) {
      start = k;
      break;
    }
  }
  if (!start) return util::Error(std::string(i18n::tr(is_old_format(bytes) ? kOldFormatMessage : kNotSketchUpMessage)));

  // 2. The version named in the preamble.
  std::string version = preamble_version(bytes);

  // 3. The archive.
  auto archive = zip::Archive::open(bytes.subspan(*start));
  if (!archive.ok()) return util::Error(std::string(i18n::tr(kOpenArchiveMessage))).caused_by(archive.error().text());

  // 4. The record tree, read as it inflates: a large model never holds it
  //    whole. Whatever the stream cannot settle, the whole-buffer read below
  //    settles and reports as it always has.
  auto model_index = archive->locate("model.dat");
  if (!model_index.ok()) return model_dat_missing_error(model_index.error());
  if (auto opened = archive->check_open(*model_index); !opened.ok()) return model_dat_missing_error(opened.error());
  if (auto stream = archive->stream(*model_index)) {
    if (auto entries = material_entries(*archive, stop); entries.ok() && !stopped(stop)) {
      if (auto model = read_model_stream(*stream, *entries, version, load_textures, stop)) return std::move(*model);
    }
  }
  if (stopped(stop)) return stopped_read();
  auto model_dat = archive->read(*model_index);
  if (!model_dat.ok()) return std::move(model_dat).error().context(std::string(i18n::tr(kModelDataDamagedMessage)));
  switch (model_dat->refusal) {
    case zip::Refusal::None: break;
    case zip::Refusal::RatioTooLarge:
      return model_dat_missing_error(util::Error(model_dat->refusal_text));
    case zip::Refusal::LargerThanDeclared: return util::Error(model_dat->refusal_text);
  }

  // 5. Material descriptions and pictures.
  if (stopped(stop)) return stopped_read();
  auto entries = material_entries(*archive, stop);
  if (!entries.ok()) return std::move(entries).error();
  if (stopped(stop)) return stopped_read();

  // 6. The model.
  return read_model_dat(model_dat->bytes.span(), *entries, std::move(version), load_textures, stop);
}

}  // namespace

StoppableLoad load_skp_file(const std::filesystem::path& path, bool load_textures, const std::atomic<bool>& stop) {
  const auto started = std::chrono::steady_clock::now();
  if (stop.load()) return std::nullopt;
  auto bytes = i18n::read_error_context(platform::read_file_bytes(path), path);
  if (stop.load()) return std::nullopt;
  if (!bytes.ok()) return util::Result<SkpModel>(std::move(bytes).error());
  auto model = parse_skp_until(*bytes, load_textures, &stop);
  // Whatever a stopped read came to is dropped: the flag is the verdict.
  if (stop.load()) return std::nullopt;
  if (!model.ok()) return model;
  const auto elapsed = std::chrono::steady_clock::now() - started;
  model->load_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return model;
}

util::Result<SkpModel> load_skp_file(const std::filesystem::path& path, bool load_textures) {
  const std::atomic<bool> never{false};
  return std::move(*load_skp_file(path, load_textures, never));
}

}  // namespace tarnis::skp
