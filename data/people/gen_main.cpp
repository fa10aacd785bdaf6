// people_gen: writes the people pack the program embeds.
//   people_gen OUT.pack OUT_DIGEST.inc [--pictures DIR]
// The digest file (a C++ string literal naming the pack's hash) is included
// by the embedding source, so that a compiler cache sees a new pack as a new
// source. --pictures also writes every picture as a file, for looking at.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "gen.hpp"
#include "pack_writer.hpp"

namespace tarnis::people_gen {
namespace {

// Level-of-detail targets, in triangles.
constexpr std::size_t kTriangles[3] = {5200, 1500, 500};

// Returns its argument unchanged; it only marks the packed colours in the table below. Red sits in
// bits 16 to 23, green in 8 to 15 and blue in 0 to 7, the order main relies on when it shifts
// colours into the spare bytes.
std::uint32_t hex(std::uint32_t c) { return c; }

// A path that cannot be opened leaves the stream in a failed state, so the write does nothing and
// the result is false. Binary mode keeps bytes that happen to equal a newline from being
// translated on some platforms.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference and pointers to its rows.
const std::vector<Look>& cast() {
  using B = Bottom;
  using T = Top;
  using Hr = Hair;
  // Rows fill Look by position, so a new or moved field in Look means editing each row. The
  // colours run skin, hair, top, bottom, shoes. A dress is entered twice, as Top::Dress and
  // Bottom::Dress with one colour repeated, because skirt_hem looks only at the bottom. Names must
  // stay distinct, since --pictures uses them as file stems.
  static const std::vector<Look> looks = {
      {"Man_Casual_Tee", 0, 1.78f, 1.00f, hex(0xE0B89A), hex(0x3B2A1E), hex(0x2F5D9E), hex(0x34496B), hex(0xF0F0F0), T::Tee, B::Jeans, Hr::Short, 0},
      {"Man_Hoodie", 0, 1.74f, 1.15f, hex(0xC68E6A), hex(0x161210), hex(0x505357), hex(0x2A2A2E), hex(0x202020), T::LongSleeve, B::Trousers, Hr::Short, 0},
      {"Man_Bald_Polo", 0, 1.82f, 1.22f, hex(0xF1C7A8), hex(0x5A4030), hex(0x9E2B2B), hex(0xB8A47E), hex(0x5A3A22), T::Tee, B::Trousers, Hr::Bald, 2},
      {"Man_Tank_Shorts", 0, 1.69f, 0.90f, hex(0x8D5A3B), hex(0x0E0B09), hex(0xE8E4D8), hex(0x3E5F3A), hex(0x2E2E2E), T::Tank, B::Shorts, Hr::Short, 0},
      {"Man_Striped", 0, 1.87f, 0.95f, hex(0xE8C0A0), hex(0x8A6A3A), hex(0x1F3350), hex(0x415A80), hex(0x8C2020), T::Tee, B::Jeans, Hr::Medium, 1},
      {"Man_Band_Shirt", 0, 1.76f, 1.05f, hex(0x6B4228), hex(0x100C0A), hex(0x1A1A1A), hex(0x22304A), hex(0xE0E0E0), T::Tee, B::Jeans, Hr::Short, 2},
      {"Man_Bald_Long", 0, 1.64f, 1.10f, hex(0xD49F7C), hex(0x3A2A20), hex(0x6C7A3A), hex(0x3A3A40), hex(0x151515), T::LongSleeve, B::Trousers, Hr::Bald, 0},
      {"Man_Red_Tee", 0, 1.90f, 0.88f, hex(0xF3D2B8), hex(0x9A4A20), hex(0xC0392B), hex(0x9C8A64), hex(0x3050A0), T::Tee, B::Shorts, Hr::Short, 0},
      {"Man_Long_Hair", 0, 1.72f, 1.00f, hex(0xB07A55), hex(0x241A12), hex(0x7A2E5A), hex(0x2C3E5C), hex(0x2A2A2A), T::LongSleeve, B::Jeans, Hr::Long, 0},
      {"Man_Festival", 0, 1.80f, 1.25f, hex(0xE2AE8C), hex(0x4A3322), hex(0xF2C230), hex(0x2B4F7E), hex(0xF5F5F5), T::Tank, B::Shorts, Hr::Medium, 0},
      {"Woman_Casual_Tee", 1, 1.66f, 0.95f, hex(0xF0C8AA), hex(0x4B3020), hex(0xE86A92), hex(0x3A5278), hex(0xFFFFFF), T::Tee, B::Jeans, Hr::Long, 0},
      {"Woman_Skirt", 1, 1.62f, 0.90f, hex(0xC89070), hex(0x151010), hex(0xF4F1EA), hex(0x1E2A50), hex(0x202020), T::Tee, B::Skirt, Hr::Medium, 1},
      {"Woman_Tank", 1, 1.70f, 1.00f, hex(0x7A4B30), hex(0x0C0908), hex(0x3FA7A0), hex(0x2A2A2A), hex(0xD0D0D0), T::Tank, B::Shorts, Hr::Bun, 0},
      {"Woman_Long_Sleeve", 1, 1.75f, 1.10f, hex(0xE6B894), hex(0xC8A060), hex(0x5B4B8A), hex(0x2A2A2A), hex(0x4A2A1A), T::LongSleeve, B::Trousers, Hr::Long, 0},
      {"Woman_Dress_Blue", 1, 1.68f, 0.88f, hex(0xF5D5C0), hex(0x8A3A1E), hex(0x2E6FB8), hex(0x2E6FB8), hex(0xE8E0D0), T::Dress, B::Dress, Hr::Medium, 0},
      {"Woman_Jeans_Black", 1, 1.72f, 1.20f, hex(0xA8704C), hex(0x1A1410), hex(0x111111), hex(0x4A6A96), hex(0xEEEEEE), T::Tee, B::Jeans, Hr::Short, 2},
      {"Woman_Festival", 1, 1.64f, 0.92f, hex(0xD8A585), hex(0x0E0A08), hex(0xFF8A3D), hex(0x5878A8), hex(0x303030), T::Tank, B::Shorts, Hr::Long, 0},
      {"Woman_Striped_Skirt", 1, 1.78f, 1.00f, hex(0xEBC3A3), hex(0x6A4A2A), hex(0xD8D0B8), hex(0x7A1E2E), hex(0x1A1A1A), T::LongSleeve, B::Skirt, Hr::Bun, 1},
      {"Woman_Hoodie", 1, 1.60f, 1.25f, hex(0xBF8660), hex(0x2E2018), hex(0x8A8E94), hex(0x202028), hex(0xF0F0F0), T::LongSleeve, B::Trousers, Hr::Medium, 0},
      {"Woman_Green_Tee", 1, 1.83f, 0.90f, hex(0x8C5A3C), hex(0x1A1008), hex(0x3E8E4E), hex(0xD0C8B0), hex(0x6A4A2A), T::Tee, B::Skirt, Hr::Long, 0},
      {"Woman_Party_Dress", 1, 1.71f, 0.95f, hex(0xF0CCB0), hex(0x2A1A10), hex(0xB01838), hex(0xB01838), hex(0x111111), T::Dress, B::Dress, Hr::Long, 3},
  };
  return looks;
}

}  // namespace tarnis::people_gen

int main(int argc, char** argv) {
  using namespace tarnis::people_gen;
  if (argc < 3) {
    std::cerr << "usage: people_gen OUT.pack OUT_DIGEST.inc [--pictures DIR]\n";
    return 2;
  }
  std::string pictures_dir;
  // The flag counts only as the third argument with a directory after it; otherwise the string
  // stays empty, which switches the pictures off below.
  if (argc >= 5 && std::strcmp(argv[3], "--pictures") == 0) pictures_dir = argv[4];

  // Figures are collected in full before the pack is written, so a look that misses its triangle
  // target ends the run with the pack and digest files untouched.
  std::vector<Figure> figures;
  for (const Look& look : cast()) {
    Figure f;
    f.name = look.name;
    f.kind = look.kind;
    f.height = look.height;
    // build_mesh calls skeleton with the same look, so the joints stored here are the ones the
    // vertex weights were computed against.
    f.joints = skeleton(look);
    // The spare bytes carry the top and bottom colours.
    f.spare = {static_cast<std::uint8_t>(look.top_colour >> 16), static_cast<std::uint8_t>(look.top_colour >> 8),
               static_cast<std::uint8_t>(look.top_colour), static_cast<std::uint8_t>(look.bottom_colour >> 16),
               static_cast<std::uint8_t>(look.bottom_colour >> 8), static_cast<std::uint8_t>(look.bottom_colour)};
    // Levels are appended in table order, which makes meshes[0] the most detailed one.
    for (std::size_t target : kTriangles) {
      Mesh m = mesh_near(look, target);
      const double count = static_cast<double>(m.indices.size() / 3);
      // mesh_near returns the closest count it found, however far off that is, so the tolerance is
      // enforced here. For the target of 1500, counts from 1350 to 1650 pass.
      if (count < 0.9 * static_cast<double>(target) || count > 1.1 * static_cast<double>(target)) {
        std::cerr << "people_gen: " << look.name << " has " << count << " triangles for a target of " << target << "\n";
        return 1;
      }
      f.meshes.push_back(std::move(m));
    }
    f.body = paint_body(look);
    f.head = paint_head(look);
    f.hair = paint_hair(look);
    // The preview draws from the finished figure, so this block has to come after the meshes and
    // pictures are set and before f is moved into the list.
    if (!pictures_dir.empty()) {
      const std::string stem = pictures_dir + "/" + look.name;
      write_picture_png(stem + "_body.png", f.body);
      write_picture_png(stem + "_head.png", f.head);
      write_picture_png(stem + "_hair.png", f.hair);
      write_preview(stem + "_figure.png", f);
    }
    figures.push_back(std::move(f));
  }
  const std::vector<std::uint8_t> pack = write_pack(figures);
  // FNV-1a over the bytes: the digest only has to change with them.
  std::uint64_t h = 1469598103934665603ull;
  // The multiplication wraps modulo 2^64, which is well defined for unsigned integers. Each byte
  // is mixed in before the multiply, so the order of the bytes matters as well as their values.
  for (std::uint8_t b : pack) h = (h ^ b) * 1099511628211ull;
  char digest[64];
  // The quotes belong to the output, since the file is included as a string literal. The longest
  // text is 16 hash digits, a dash, up to 20 size digits, two quotes and a newline, 40 characters,
  // which fits the buffer with its terminator.
  std::snprintf(digest, sizeof digest, "\"%016llx-%zu\"\n", static_cast<unsigned long long>(h), pack.size());
  // The pack goes first and || stops at a failure, so no new digest is written for a pack that
  // could not be. Using strlen leaves the terminating zero out of the file.
  if (!write_file(argv[1], pack) || !write_file(argv[2], std::vector<std::uint8_t>(digest, digest + std::strlen(digest)))) {
    std::cerr << "people_gen: cannot write the outputs\n";
    return 1;
  }
  return 0;
}
