// A material whose picture or description is damaged inside the file costs
// that material its look, never the model: the model opens, the material is
// drawn in its plain colour and one note names it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "skp/reader.hpp"
#include "support/skp_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::skp {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// ------------------------------------------------ damage in place

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where one entry of a ZIP archive (anywhere in `file`) keeps its numbers:
// its local header and its central-directory record.
struct EntryPlaces {
  std::size_t local = 0;    // local header
  std::size_t central = 0;  // central-directory record
  std::size_t data = 0;     // first compressed byte
  std::uint16_t method = 0;
  std::uint32_t size = 0;  // uncompressed, as the central directory says
  std::uint32_t packed = 0;
};

std::optional<EntryPlaces> find_entry(const Bytes& file, const std::string& name) {
  std::optional<std::size_t> local;
  std::optional<std::size_t> central;
  for (std::size_t at = 0; at + 46 <= file.size(); ++at) {
    if (file[at] != 'P' || file[at + 1] != 'K') continue;
    const std::uint32_t sig = le32(file, at);
    const auto named = [&](std::size_t name_at, std::size_t length) {
      return name_at + length <= file.size() && length == name.size() &&
             std::memcmp(file.data() + name_at, name.data(), length) == 0;
    };
    if (sig == 0x04034b50U && !local && named(at + 30, le16(file, at + 26))) local = at;
    if (sig == 0x02014b50U && !central && named(at + 46, le16(file, at + 28))) central = at;
  }
  if (!local || !central) return std::nullopt;
  EntryPlaces e;
  e.local = *local;
  e.central = *central;
  e.data = *local + 30 + le16(file, *local + 26) + le16(file, *local + 28);
  e.method = le16(file, *central + 10);
  e.packed = le32(file, *central + 20);
  e.size = le32(file, *central + 24);
  return e;
}

enum class Damage { Crc, InflateError, SizeSmaller, SizeLarger, SizeBeyondDeflate, AesMethod, CentralName };

const char* damage_name(Damage d) {
  switch (d) {
    case Damage::Crc: return "a wrong CRC";
    case Damage::InflateError: return "a zlib data error";
    case Damage::SizeSmaller: return "a declared size below the real one";
    case Damage::SizeLarger: return "a declared size above the real one";
    case Damage::SizeBeyondDeflate: return "a declared size deflate cannot give";
    case Damage::AesMethod: return "compression method 99 (AES) without its record";
    case Damage::CentralName: return "its name damaged in the central directory";
  }
  return "?";
}

// The ways an entry is damaged. A declared size above the real one is not
// among them: the bytes inflate whole and match their CRC, so the entry is
// read as it is (see EntryClaimingMoreThanItHoldsIsReadAsItIs).
constexpr Damage kDamages[] = {Damage::Crc,         Damage::InflateError, Damage::SizeSmaller,
                               Damage::SizeBeyondDeflate, Damage::AesMethod, Damage::CentralName};

// `file` with entry `name` damaged the given way; nothing where that damage
// does not apply (a stored entry has no deflate stream to break).
std::optional<Bytes> damaged(const Bytes& file, const std::string& name, Damage how) {
  auto e = find_entry(file, name);
  if (!e) return std::nullopt;
  Bytes out = file;
  // The local header may leave its numbers to a data descriptor (zero here).
  const auto put_both = [&](std::size_t local_field, std::size_t central_field, std::uint32_t v) {
    put32(out, e->central + central_field, v);
    if (le32(out, e->local + local_field) != 0) put32(out, e->local + local_field, v);
  };
  switch (how) {
    case Damage::Crc: put_both(14, 16, ~le32(file, e->central + 16)); break;
    case Damage::InflateError:
      if (e->method != 8 || e->packed == 0) return std::nullopt;
      out[e->data] = 0xFF;  // a final block of the reserved type 3
      break;
    case Damage::SizeSmaller: put_both(22, 24, e->size / 2); break;
    case Damage::SizeLarger: put_both(22, 24, e->size * 2 + 1); break;
    case Damage::SizeBeyondDeflate:
      if (e->packed > 0xFFFFFFFFU / 2000) return std::nullopt;
      put_both(22, 24, e->packed * 2000 + 1);
      break;
    case Damage::AesMethod:
      for (const std::size_t at : {e->local + 8, e->central + 10}) {
        out[at] = 99;
        out[at + 1] = 0;
      }
      break;
    case Damage::CentralName: {
      // The name's last character, in the directory only: the local header
      // keeps the name the description gives.
      std::uint8_t& last = out[e->central + 46 + name.size() - 1];
      last = last == '~' ? '^' : '~';
      break;
    }
  }
  return out;
}

// ------------------------------------------------ a written model

test::SkpSpec textured_model(const test::MaterialSpec& wood) {
  test::SkpSpec spec;
  const auto m = spec.add_material(wood);
  spec.add_material({.name = "Plain", .color = {10, 20, 30}});
  auto& box = spec.add_definition("Box");
  box.add_box({0, 0, 0}, {10, 10, 10}, {.front_material = m});
  spec.root.place(0);
  return spec;
}

test::MaterialSpec wood_material() {
  test::MaterialSpec wood{.name = "PRO_878C_mat_160", .display_name = "Gỗ sồi", .color = {90, 60, 30}};
  wood.texture = test::TextureSpec{.file_name = "e41f.png", .picture = test::solid_png(8, 8, {120, 80, 40, 255})};
  return wood;
}

// The one note of a model with one damaged material.
void expect_one_note(const SkpModel& model, const std::string& shown_name, const std::string& what) {
  const auto notes = damaged_material_notes(model);
  ASSERT_EQ(notes.size(), 1U) << what;
  EXPECT_NE(notes[0].find('"' + shown_name + '"'), std::string::npos) << what << ": " << notes[0];
  EXPECT_EQ(notes[0].find("materials/"), std::string::npos) << what << ": " << notes[0];
}

TEST(SkpDamagedMaterial, DamagedPictureOpensTheModelInThePlainColour) {
  const test::MaterialSpec wood = wood_material();
  const Bytes file = test::write_skp(textured_model(wood));
  const auto good = parse_skp(file, true);
  ASSERT_TRUE(good.ok()) << good.error().text();
  ASSERT_TRUE(good->materials[0].texture->image);
  EXPECT_TRUE(damaged_material_notes(*good).empty());

  const std::string picture = "materials/PRO_878C_mat_160/e41f.png";
  for (const Damage how : kDamages) {
    const auto bytes = damaged(file, picture, how);
    ASSERT_TRUE(bytes) << damage_name(how);
    for (const bool textures : {true, false}) {
      const auto model = parse_skp(*bytes, textures);
      ASSERT_TRUE(model.ok()) << damage_name(how) << ": " << model.error().text();
      const SkpMaterial& m = model->materials[0];
      // Its texture record stays (faces keep their mapping), without a picture.
      ASSERT_TRUE(m.texture) << damage_name(how);
      EXPECT_FALSE(m.texture->image) << damage_name(how);
      EXPECT_EQ(m.color, Rgb(90, 60, 30)) << damage_name(how);
      EXPECT_EQ(m.display_name, "Gỗ sồi");
      // The rest of the model is as the undamaged file gives it.
      EXPECT_EQ(model->materials[1], good->materials[1]) << damage_name(how);
      EXPECT_EQ(model->face_count, good->face_count) << damage_name(how);
      if (textures) {
        EXPECT_EQ(m.damage, MaterialDamage::Picture) << damage_name(how);
        expect_one_note(*model, "Gỗ sồi", damage_name(how));
      } else {
        // The picture is not read at all, so nothing is known of it.
        EXPECT_EQ(m.damage, MaterialDamage::None) << damage_name(how);
      }
    }
  }
}

TEST(SkpDamagedMaterial, DamagedDescriptionGivesTheDefaults) {
  const Bytes file = test::write_skp(textured_model(wood_material()));
  for (const Damage how : kDamages) {
    const auto bytes = damaged(file, "materials/PRO_878C_mat_160/material.xml", how);
    ASSERT_TRUE(bytes) << damage_name(how);
    const auto model = parse_skp(*bytes, true);
    ASSERT_TRUE(model.ok()) << damage_name(how) << ": " << model.error().text();
    const SkpMaterial& m = model->materials[0];
    EXPECT_EQ(m.damage, MaterialDamage::Description) << damage_name(how);
    EXPECT_EQ(m.color, Rgb(200, 200, 200)) << damage_name(how);
    EXPECT_FALSE(m.texture) << damage_name(how);
    // Without its description the model's own name is the name it shows.
    expect_one_note(*model, "PRO_878C_mat_160", damage_name(how));
  }
}

TEST(SkpDamagedMaterial, EntryClaimingMoreThanItHoldsIsReadAsItIs) {
  const Bytes file = test::write_skp(textured_model(wood_material()));
  const auto good = parse_skp(file, true);
  ASSERT_TRUE(good.ok());
  for (const char* entry : {"materials/PRO_878C_mat_160/e41f.png", "materials/PRO_878C_mat_160/material.xml"}) {
    const auto model = parse_skp(*damaged(file, entry, Damage::SizeLarger), true);
    ASSERT_TRUE(model.ok()) << entry << ": " << model.error().text();
    EXPECT_EQ(model->materials, good->materials) << entry;
  }
}

TEST(SkpDamagedMaterial, PictureThatDoesNotDecodeSaysTheSame) {
  struct Case {
    const char* what;
    std::optional<Bytes> picture;  // nothing: no such entry in the file
    MaterialDamage want;
  };
  const Bytes png = test::solid_png(4, 4, {1, 2, 3, 255});
  const Case cases[] = {
      {"not a picture", Bytes{'n', 'o', 'p', 'e'}, MaterialDamage::Picture},
      {"a PNG cut short", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)),
       MaterialDamage::Picture},
      {"an empty entry", Bytes{}, MaterialDamage::Picture},
      // Named by the description but not in the file: nothing was damaged.
      {"no such entry", std::nullopt, MaterialDamage::None},
  };
  for (const Case& c : cases) {
    test::ContainerSpec container = test::container_for(textured_model(wood_material()));
    const std::string picture = "materials/PRO_878C_mat_160/e41f.png";
    if (c.picture) {
      container.put(picture, *c.picture);
    } else {
      container.remove(picture);
    }
    const auto model = parse_skp(test::write_container(container), true);
    ASSERT_TRUE(model.ok()) << c.what << ": " << model.error().text();
    EXPECT_EQ(model->materials[0].damage, c.want) << c.what;
    EXPECT_EQ(model->materials[0].color, Rgb(90, 60, 30)) << c.what;
    if (c.want != MaterialDamage::None) {
      expect_one_note(*model, "Gỗ sồi", c.what);
    } else {
      EXPECT_TRUE(damaged_material_notes(*model).empty()) << c.what;
    }
  }
}

TEST(SkpDamagedMaterial, EveryDamagedMaterialHasItsNote) {
  test::SkpSpec spec;
  for (const char* name : {"A", "B", "C"}) {
    test::MaterialSpec m{.name = name, .display_name = std::string("shown ") + name};
    m.texture = test::TextureSpec{.picture = test::solid_png(2, 2, {9, 9, 9, 255})};
    spec.add_material(m);
  }
  Bytes file = test::write_skp(spec);
  file = *damaged(file, "materials/A/texture.png", Damage::Crc);
  file = *damaged(file, "materials/C/material.xml", Damage::InflateError);
  const auto model = parse_skp(file, true);
  ASSERT_TRUE(model.ok()) << model.error().text();
  const auto notes = damaged_material_notes(*model);
  ASSERT_EQ(notes.size(), 2U);
  EXPECT_NE(notes[0].find("\"shown A\""), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("\"C\""), std::string::npos) << notes[1];
  EXPECT_TRUE(model->materials[1].texture->image);
}

// ------------------------------------------------ the real files

fs::path fixtures() { return fs::path(TARNIS_FIXTURES_DIR) / "skp"; }

// Every material entry of every real model that opens, damaged each way in
// turn in a copy on disk: every copy opens, with the damaged material in its
// plain colour, one note naming it and every other material untouched.
TEST(SkpDamagedMaterial, RealFilesWithEachMaterialEntryDamaged) {
  if (!fs::is_directory(fixtures())) {
    GTEST_SKIP() << "the real SketchUp files are not here (" << fixtures().string() << " missing)";
  }
  test::TempDir dir("tarnis-skp-damaged");
  int copies = 0;
  int opened = 0;
  int pictures = 0;
  for (const auto& item : fs::directory_iterator(fixtures())) {
    if (item.path().extension() != ".skp") continue;
    auto file = platform::read_file_bytes(item.path());
    ASSERT_TRUE(file.ok());
    const auto good = parse_skp(*file, true);
    if (!good.ok()) continue;  // the old format, refused whole as ever
    // The colours the descriptions give, which a material without its
    // picture is drawn in.
    const auto plain = parse_skp(*file, false);
    ASSERT_TRUE(plain.ok());
    for (std::size_t i = 0; i < good->materials.size(); ++i) {
      const SkpMaterial& material = good->materials[i];
      std::vector<std::pair<std::string, MaterialDamage>> parts = {
          {"materials/" + material.name + "/material.xml", MaterialDamage::Description}};
      if (material.texture && material.texture->image) {
        parts.emplace_back(material.texture->path, MaterialDamage::Picture);
        ++pictures;
      }
      for (const auto& [entry, want] : parts) {
        for (const Damage how : kDamages) {
          const auto bytes = damaged(*file, entry, how);
          if (!bytes) continue;
          const std::string what = item.path().filename().string() + " " + entry + ": " + damage_name(how);
          const fs::path copy = dir / "copy.skp";
          test::write_file(copy, *bytes);
          ++copies;
          const auto model = load_skp_file(copy, true);
          ASSERT_TRUE(model.ok()) << what << ": " << model.error().text();
          ++opened;
          const SkpMaterial& m = model->materials[i];
          EXPECT_EQ(m.damage, want) << what;
          EXPECT_FALSE(m.texture && m.texture->image) << what;
          EXPECT_EQ(m.color, want == MaterialDamage::Picture ? plain->materials[i].color : Rgb(200, 200, 200))
              << what;
          expect_one_note(*model, want == MaterialDamage::Picture ? material.display_name : material.name, what);
          for (std::size_t k = 0; k < good->materials.size(); ++k) {
            if (k == i) continue;
            EXPECT_EQ(model->materials[k], good->materials[k]) << what << ", material " << k;
          }
          EXPECT_EQ(model->face_count, good->face_count) << what;
        }
      }
    }
  }
  std::cout << "damaged copies of the real files: " << opened << " of " << copies << " open (" << pictures
            << " textures among the materials)\n";
  EXPECT_GT(copies, 0);
  EXPECT_GT(pictures, 0);
}

}  // namespace
}  // namespace tarnis::skp
