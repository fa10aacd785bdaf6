/*
 * Checks the path from SketchUp file bytes to a SkpModel: finding the archive behind the preamble,
 * taking the version from that preamble, reading model.dat and the material entries, and wording
 * the failures. Many tests write a container with the test writer, bend one part of it and hand
 * the bytes to parse(); others go through load_skp_file, and the last group reads real files and
 * skips when they are absent. The interface language is shared by the whole process: exact
 * messages are expected in Vietnamese, so a test that switches to English has to switch back.
 */
#include "skp/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include <tbb/task_arena.h>
#include <zlib.h>

#include "i18n/i18n.hpp"
#include "platform/file.hpp"
#include "skp/record_tree.hpp"
#include "skp/tlv.hpp"
#include "skp/zip.hpp"
#include "support/skp_writer.hpp"
#include "support/temp_dir.hpp"
#include "util/read_error.hpp"

namespace tarnis::skp {
namespace {

using test::Bytes;

// This text and the next are compared whole, so a change of wording in the Vietnamese messages has
// to be made here too.
const char* const kOld =
    "File SKP này dùng định dạng cũ (SketchUp 2020 trở về trước). Hãy mở trong SketchUp và Save As bản 2021+ rồi "
    "thử lại.";
const char* const kNotSketchUp = "Không phải file SketchUp, hoặc file đã bị hỏng.";

// A small model: one textured material, one definition placed once.
test::SkpSpec small_model() {
  test::SkpSpec spec;
  test::MaterialSpec wood{.name = "Wood", .color = {90, 60, 30}};
  // The picture's colour differs from the material's own (90, 60, 30), so a test can tell from the
  // final colour whether the picture was decoded.
  wood.texture = test::TextureSpec{.file_name = "wood.png", .picture = test::solid_png(8, 8, {120, 80, 40, 255})};
  const auto m = spec.add_material(wood);
  auto& box = spec.add_definition("Box");
  box.add_box({0, 0, 0}, {10, 10, 10}, {.front_material = m});
  // Places the box, which is definition 0 because it was added first.
  spec.root.place(0);
  return spec;
}

// Works on a copy, so one container can be written with many different preambles.
Bytes with_preamble(const Bytes& preamble, const test::ContainerSpec& container) {
  test::ContainerSpec c = container;
  c.preamble = preamble;
  return test::write_container(c);
}

// Reads from memory with pictures decoded unless a test says otherwise.
util::Result<SkpModel> parse(const Bytes& bytes, bool textures = true) { return parse_skp(bytes, textures); }

TEST(SkpContainer, ReadsAWrittenModel) {
  auto model = parse(test::write_skp(small_model()));
  ASSERT_TRUE(model.ok()) << model.error().text();
  EXPECT_EQ(model->version, "21.0.339");
  // Parsing from memory leaves the load time at 0, which also lets two parsed models be compared
  // as a whole.
  EXPECT_EQ(model->load_ms, 0U);
  ASSERT_EQ(model->materials.size(), 1U);
  const SkpMaterial& wood = model->materials[0];
  ASSERT_TRUE(wood.texture && wood.texture->image);
  EXPECT_EQ(wood.texture->path, "materials/Wood/wood.png");
  // The picture's mean colour has replaced the described (90, 60, 30).
  EXPECT_EQ(wood.color, Rgb(120, 80, 40));
  EXPECT_EQ(model->face_count, 6U);
  EXPECT_EQ(model->definition(0).faces[0].front_material, 0U);
  EXPECT_EQ(model->instance_count, 1U);
}

TEST(SkpContainer, SignatureSearch) {
  const test::ContainerSpec zip = test::container_for(small_model());
  struct Case {
    std::size_t offset;
    bool opens;
  };
  // The archive may start at any of the first 4096 offsets, so 4095 is the last that opens and
  // 4096 the first that does not. The filler is spaces, which shows that neither a version nor a
  // SketchUp header is needed once an archive is found.
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{4095, true}, Case{4096, false}}) {
    const auto result = parse(with_preamble(Bytes(c.offset, 0x20), zip));
    EXPECT_EQ(result.ok(), c.opens) << c.offset << (result.ok() ? "" : result.error().text());
    if (!c.opens) {
      EXPECT_EQ(result.error().message(), kNotSketchUp);
      // There is no deeper reason to report here, so the cause list stays empty.
      EXPECT_TRUE(result.error().causes().empty());
    }
  }
  // Input shorter than the signature, even one that matches its first three bytes, must be refused
  // without reading past its end.
  for (const Bytes& tiny : {Bytes{}, Bytes{'P', 'K', 3}, Bytes(5000, 0)}) {
    const auto result = parse(tiny);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), kNotSketchUp);
  }
}

// Without an archive, only a file that opens as SketchUp's files do is
// called an old SketchUp file; anything else is not SketchUp at all. Both
// read in the interface language.
TEST(SkpContainer, OldFormatOrNotSketchUp) {
  Bytes random(3000);
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  for (auto& b : random) b = static_cast<std::uint8_t>(gen() & 0xff);
  const std::string text = "This is a text file, named .skp by mistake.\n";
  Bytes old_header = test::skp_preamble("20.2.160");
  old_header.resize(old_header.size() + 2000, 0x5a);  // the old layout's records, no archive
  struct Case {
    const char* name;
    Bytes bytes;
    bool old;
  };
  const Case cases[] = {
      {"random bytes", random, false},
      {"empty", Bytes{}, false},
      {"text", Bytes(text.begin(), text.end()), false},
      {"old header", old_header, true},
  };
  struct Language {
    const char* code;
    const char* old;
    const char* not_sketchup;
  };
  const Language languages[] = {
      {"vi", kOld, kNotSketchUp},
      {"en", "This SKP file uses the old format (SketchUp 2020 or older). Open it in SketchUp, Save As 2021+ and try again.",
       "Not a SketchUp file, or the file is damaged."},
  };
  for (const Language& l : languages) {
    // The language has to be set before parse() runs, because the expected text follows the
    // language in force then.
    i18n::set_language(l.code);
    for (const Case& c : cases) {
      const auto result = parse(c.bytes);
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().text(), c.old ? l.old : l.not_sketchup) << l.code << " " << c.name;
    }
  }
  // Later tests compare against Vietnamese messages and would fail if English stayed on.
  i18n::set_language("vi");
}

// Writes each code unit low byte first, as the preamble stores it: 'A' becomes 41 00. Units are
// not checked or paired, so a test can write half a surrogate pair.
Bytes utf16(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xff));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

TEST(SkpContainer, VersionFromThePreamble) {
  struct Case {
    Bytes preamble;
    std::string version;
  };
  // 130 spaces take 260 bytes, which puts the opening brace just past the 256 bytes that are
  // searched.
  Bytes far = utf16(std::u16string(130, u' '));
  const Bytes tail = utf16(u"{21.0.1}");
  far.insert(far.end(), tail.begin(), tail.end());
  // The version is the text between the first pair of braces. A closing brace ahead of the opening
  // one gives an empty version, even though "{21}" follows. A lone surrogate becomes the
  // replacement character (EF BF BD), while a proper pair becomes one four-byte UTF-8 character.
  const std::vector<Case> cases = {
      {utf16(u"SketchUp Model {21.0.339} more"), "21.0.339"},
      {utf16(u"} then {21}"), ""},
      {utf16(u"no braces"), ""},
      {far, ""},  // beyond the first 256 bytes
      {utf16(u"{a\xD800" u"b}"), "a\xEF\xBF\xBD" "b"},  // unpaired surrogate
      {utf16(u"{\xD83C\xDFAD}"), "\xF0\x9F\x8E\xAD"},
      {test::skp_preamble("21.1.0"), "21.1.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(preamble_version(c.preamble), c.version);
  auto model = parse(with_preamble(utf16(u"{22.0.1}X"), test::container_for(small_model())));
  ASSERT_TRUE(model.ok());
  EXPECT_EQ(model->version, "22.0.1");
  // At this level the units are handed on as they are: the bytes 3D D8 give the lone surrogate
  // D83D. It is replaced later, when the version is turned into UTF-8.
  EXPECT_EQ(decode_utf16_header(Bytes{0x41, 0x00, 0x3D, 0xD8}), (std::vector<char16_t>{0x41, 0xD83D}));
}

TEST(SkpContainer, FailureMessages) {
  // An archive that opens but has no model.dat gets the reader's own reason after the message.
  test::ContainerSpec no_model = test::container_for(small_model());
  no_model.remove("model.dat");
  auto missing = parse(test::write_container(no_model));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "không đọc được dữ liệu mô hình (model.dat) trong file SketchUp: No such file");

  test::ContainerSpec no_root = test::container_for(small_model());
  // The record itself is well formed, but it is not the root record that the model hangs from, so
  // this reaches the record tree and fails there.
  no_root.put("model.dat", test::int_rec(501, 1).bytes());
  auto rootless = parse(test::write_container(no_root));
  ASSERT_FALSE(rootless.ok());
  EXPECT_EQ(rootless.error().text(), "dữ liệu mô hình trong file SketchUp bị hỏng (không có bản ghi gốc)");

  Bytes broken = test::skp_preamble("21.0.0");
  // The four signature bytes are enough to pass the search for an archive, and the rest is too
  // short to be one. The failure is therefore a damaged SketchUp file with a cause, not "not a
  // SketchUp file".
  const Bytes junk = {'P', 'K', 3, 4, 1, 2, 3, 4, 5, 6, 7, 8};
  broken.insert(broken.end(), junk.begin(), junk.end());
  auto not_zip = parse(broken);
  ASSERT_FALSE(not_zip.ok());
  EXPECT_EQ(not_zip.error().message(), "file SketchUp bị hỏng: không mở được gói dữ liệu bên trong");
  ASSERT_EQ(not_zip.error().causes().size(), 1U);
  EXPECT_FALSE(not_zip.error().causes()[0].empty());
}

// Damage inside the archive says so in plain words, the archive reader's
// reason after them.
TEST(SkpContainer, DamagedModelDataSaysSo) {
  Bytes file = test::write_container(test::container_for(small_model()));
  // model.dat's deflate stream, from its local header, zeroed in its middle.
  const std::string_view name = "model.dat";
  // The first match is the name in the entry's local header, since the archive's central
  // directory, which repeats the names, comes after the entries.
  const auto at = std::search(file.begin(), file.end(), name.begin(), name.end());
  ASSERT_NE(at, file.end());
  // A local file header has 30 fixed bytes before the name. The compressed size starts at byte 18
  // and the length of the extra field at byte 28, both low byte first. Three size bytes are read,
  // enough below 16 MiB.
  const auto header = at - 30;
  const std::size_t packed = std::size_t{header[18]} | std::size_t{header[19]} << 8 | std::size_t{header[20]} << 16;
  const std::size_t extra = std::size_t{header[28]} | std::size_t{header[29]} << 8;
  // Two bytes are kept at each end of the stream, so this bound guarantees a valid range to zero:
  // 9 packed bytes would leave 5.
  ASSERT_GT(packed, 8U);
  // The packed data follows the name and the extra field: with a 9-byte name and no extra field it
  // starts 9 bytes after the match.
  const auto data = at + static_cast<std::ptrdiff_t>(name.size() + extra);
  std::fill(data + 2, data + static_cast<std::ptrdiff_t>(packed) - 2, 0);
  auto r = parse(file);
  ASSERT_FALSE(r.ok());
  // Data that fails to inflate is reported as damaged, in other words than a model.dat that cannot
  // be found.
  EXPECT_EQ(r.error().message(), "dữ liệu mô hình trong file SketchUp bị hỏng");
  ASSERT_FALSE(r.error().causes().empty());
}

TEST(SkpContainer, UnreadablePath) {
  // The message names the path as given, space included, and the system's reason is kept apart as
  // the single cause.
  const std::filesystem::path path = "/nonexistent folder/stage.skp";
  auto result = load_skp_file(path, true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "đọc /nonexistent folder/stage.skp");
  ASSERT_EQ(result.error().causes().size(), 1U);
  EXPECT_EQ(result.error().causes()[0], "No such file or directory (os error 2)");

  test::TempDir dir;
  // A folder exists but cannot be read as a file. It must fail with the same kind of message, not
  // come back as empty data.
  auto folder = load_skp_file(dir.path(), true);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), "đọc " + dir.path().string());
}

TEST(SkpContainer, LoadsAFileFromDisk) {
  test::TempDir dir;
  // Accents and a space in the file name check that the path reaches the system unchanged.
  const auto path = dir / "sân khấu.skp";
  test::write_file(path, test::write_skp(small_model()));
  auto model = load_skp_file(path, false);
  ASSERT_TRUE(model.ok()) << model.error().text();
  EXPECT_EQ(model->face_count, 6U);
  ASSERT_TRUE(model->materials[0].texture);
  // Pictures were not asked for, so the texture is described without an image and the material
  // keeps its own colour.
  EXPECT_FALSE(model->materials[0].texture->image);
  EXPECT_EQ(model->materials[0].color, Rgb(90, 60, 30));
}

TEST(SkpContainer, MaterialEntries) {
  test::SkpSpec spec;
  for (const char* file : {"thumbnail.jpg", "wood.png"}) {
    test::MaterialSpec m{.name = std::string("M_") + file};
    m.texture = test::TextureSpec{.file_name = file, .picture = test::solid_png(2, 2, {9, 9, 9, 255})};
    spec.add_material(m);
  }
  test::ContainerSpec c = test::container_for(spec);
  // Neither a folder entry nor a name that mentions both model.dat and materials/ may add a
  // material or hide a real one: the count below stays at two.
  c.entries.insert(c.entries.begin(), test::ZipEntrySpec{"materials/M_wood.png/", {}});
  c.entries.push_back(test::ZipEntrySpec{"model.dat/../materials/x", {1, 2}});
  auto model = parse(test::write_container(c));
  ASSERT_TRUE(model.ok()) << model.error().text();
  ASSERT_EQ(model->materials.size(), 2U);
  // An entry ending in thumbnail.jpg is never a material picture.
  ASSERT_TRUE(model->materials[0].texture);
  EXPECT_FALSE(model->materials[0].texture->image);
  EXPECT_TRUE(model->materials[1].texture->image);

  // model.dat is the one entry a file needs. The single definition of an empty model is its root,
  // which is counted along with the others.
  test::ContainerSpec only_model;
  only_model.put("model.dat", test::write_model_dat(test::SkpSpec{}));
  auto bare = parse(test::write_container(only_model));
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->materials.empty());
  EXPECT_EQ(bare->definition_count, 1U);
}

TEST(SkpContainer, StraySignatureInThePreamble) {
  // Bytes that look like an archive start in front of the real archive: the
  // archive is found through its end record.
  Bytes preamble = test::skp_preamble("21.0.0");
  const Bytes stray = {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0};
  // The stray signature sits at byte 8, ahead of the real one, so taking the first match as the
  // archive would fail.
  preamble.insert(preamble.begin() + 8, stray.begin(), stray.end());
  auto model = parse(with_preamble(preamble, test::container_for(small_model())));
  ASSERT_TRUE(model.ok()) << model.error().text();
  EXPECT_EQ(model->face_count, 6U);
}

// An entry that does not compress, so its compressed size is about its size.
Bytes noise(std::size_t n) {
  // A fixed seed makes the noise, and so the written file, the same on each run.
  std::mt19937 rng(7);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

TEST(SkpHostile, EntrySizesAreNotTrusted) {
  const test::ContainerSpec good = test::container_for(small_model());
  const std::uint64_t packed_model = [&] {
    // Compressed size of model.dat as written.
    test::ContainerSpec c;
    // The entry is copied into an archive of its own, whose local header then starts at byte 0.
    // That is why the compressed size can be read straight from bytes 18 to 21, low byte first.
    // The shared container is not changed.
    c.entries.push_back(*const_cast<test::ContainerSpec&>(good).find("model.dat"));
    const Bytes zip = test::write_zip(c.entries);
    return std::uint64_t{zip[18]} | std::uint64_t{zip[19]} << 8 | std::uint64_t{zip[20]} << 16 |
           std::uint64_t{zip[21]} << 24;
  }();

  {  // model.dat claiming more than deflate can give
    test::ContainerSpec c = good;
    // Deflate can expand data by at most about 1032 to 1, so one byte more than that is a size the
    // stream cannot reach: 1,000 packed bytes could not give 1,032,001.
    c.find("model.dat")->declared_size = packed_model * 1032 + 1;
    auto r = parse(test::write_container(c));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().message().starts_with("không đọc được dữ liệu mô hình (model.dat) trong file SketchUp: ")) << r.error().text();
  }
  {  // model.dat inflating past its declared size
    test::ContainerSpec c = good;
    // The real data is longer than 20 bytes, so inflating has to stop with an error instead of
    // growing past what was declared.
    c.find("model.dat")->declared_size = 20;
    auto r = parse(test::write_container(c));
    ASSERT_FALSE(r.ok());
  }
  {  // model.dat whose bytes do not match its CRC: refused, however it is inflated
    test::ContainerSpec c = good;
    test::ZipEntrySpec& entry = *c.find("model.dat");
    // Inverting the true checksum changes all of its bits, so it cannot match by chance.
    entry.declared_crc = ~static_cast<std::uint32_t>(crc32(0, entry.data.data(), static_cast<uInt>(entry.data.size())));
    auto r = parse(test::write_container(c));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text().find("CRC"), std::string::npos) << r.error().text();
  }
  {  // a material description lying the same ways: the material keeps its defaults
    // One size is too small for the description and the other far too large. A description that
    // fails to read costs the material its colour and texture, but not the load of the model.
    for (std::uint64_t declared : {std::uint64_t{3}, std::uint64_t{4000000}}) {
      test::ContainerSpec c = good;
      c.find("materials/Wood/material.xml")->declared_size = declared;
      auto r = parse(test::write_container(c));
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(r->materials[0].color, Rgb(200, 200, 200));
      EXPECT_FALSE(r->materials[0].texture);
    }
  }
  {  // a picture claiming 4 GiB from 1 MiB of data: read as far as it goes
    test::ContainerSpec c = good;
    // The noise is stored without compression, so 1 MiB really is in the file while the header
    // claims almost 4 GiB.
    c.put("materials/Wood/wood.png", noise(1 << 20));
    c.find("materials/Wood/wood.png")->deflate = false;
    c.find("materials/Wood/wood.png")->declared_size = 0xFFFFFFFFULL;
    auto r = parse(test::write_container(c));
    // Refusing the whole file is accepted as well. If it loads, the noise must not have turned
    // into an image.
    if (r.ok()) {
      EXPECT_FALSE(r->materials[0].texture->image);
    }
  }
}

// Masses of minimal records would each become hundreds of bytes in
// memory: the load refuses them by a budget on the tree's own size.
TEST(SkpHostile, MinimalRecordsCannotAskForUnboundedMemory) {
  using test::Rec;
  // At 6 bytes each, 100,000 of these need just 600 kB in the file, so a limit on the file's size
  // would not hold them back.
  const auto definitions = [](std::size_t n) {
    return std::vector<Rec>(n, Rec(5500, Bytes{}));  // a bare 6-byte definition record
  };
  // 13 bytes are a 6-byte record header around a nested record of 6 header bytes and 1 byte of
  // value.
  const auto instances = [](std::size_t n) {  // 13-byte instances of a definition that exists
    return std::vector<Rec>(n, Rec(6500, {test::int_rec(6503, 1, 1)}));
  };
  // Builds a complete tree around the masses: the placed instances go under 502 and the
  // definitions under 505. The definition with id 1 is added last, and it is the one the instances
  // refer to.
  const auto tree = [](std::vector<Rec> defs, std::vector<Rec> placed) {
    defs.push_back(Rec(5500, {Rec(5000, {Rec(2000, {test::id_rec(1)})})}));
    return Rec(500, {Rec(502, {Rec(5000, {Rec(5004, std::move(placed))})}),
                     Rec(505, {Rec(6000, {Rec(6001, std::move(defs))})})})
        .bytes();
  };
  struct Case {
    const char* what;
    Bytes model_dat;
    bool loads;
  };
  const Case cases[] = {
      {"100,000 bare definitions", tree(definitions(100'000), {}), false},
      {"100,000 bare instances", tree({}, instances(100'000)), false},
      {"a thousand of each", tree(definitions(1000), instances(1000)), true},
  };
  // The container is reused for each case with model.dat replaced; the material entries stay as
  // they were.
  test::ContainerSpec c = test::container_for(small_model());
  for (const Case& k : cases) {
    c.put("model.dat", k.model_dat);
    auto r = parse(test::write_container(c));
    ASSERT_EQ(r.ok(), k.loads) << k.what << ": " << (r.ok() ? "" : r.error().text());
    if (k.loads) {
      // The thousand of each shows that the budget does not refuse a modest model made of the same
      // records.
      EXPECT_EQ(r->instance_count, 1000U) << k.what;
      continue;
    }
    EXPECT_TRUE(r.error().message().starts_with("không đọc được dữ liệu mô hình (model.dat) trong file SketchUp: ")) << r.error().text();
    // The reason has to name the memory budget, which tells this refusal from other failures of
    // model.dat.
    EXPECT_NE(r.error().text().find("MiB"), std::string::npos) << r.error().text();
  }
}

TEST(SkpHostile, DamagedArchivesAndRecordsNeverCrash) {
  const Bytes file = test::write_skp(small_model());
  std::mt19937 rng(1234);
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = file;
    const int flips = 1 + static_cast<int>(rng() % 8);
    // The value mixed in lies between 1 and 255, so a flip always changes the byte it hits.
    for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    // Each third round also cuts the file at a random length, which may be 0.
    if (round % 3 == 0) damaged.resize(rng() % damaged.size());
    // Either outcome is fine; the test is that parse() returns at all.
    opened += parse(damaged).ok() ? 1 : 0;
  }
  // Random damage to the record tree itself (stored, so the bytes survive).
  test::ContainerSpec c = test::container_for(small_model());
  const Bytes model_dat = c.find("model.dat")->data;
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = model_dat;
    for (int i = 0; i < 4; ++i) damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    c.put("model.dat", damaged);
    // Stored data carries the damage unchanged to the record reader. Nothing overrides the
    // checksum here, so the file is not refused for that before its records are read.
    c.find("model.dat")->deflate = false;
    opened += parse(test::write_container(c)).ok() ? 1 : 0;
  }
  // If nothing opened, the rounds would have tested the early refusals alone.
  EXPECT_GT(opened, 0);
}

TEST(SkpContainer, SameModelWithOneAndEightThreads) {
  test::SkpSpec spec = small_model();
  for (int i = 0; i < 30; ++i) {
    auto& d = spec.add_definition("Part");
    d.add_box({0, 0, 0}, {1.0 + i, 2, 3});
    // Each part holds the box as well as its own faces, so definitions depend on each other and
    // are not just a flat list.
    d.place(0).kind = test::ListKind::Wrapped;
    // The part just added is the last definition, so its index is the size less one.
    spec.root.place(static_cast<test::Index>(spec.definitions.size() - 1));
  }
  const Bytes file = test::write_skp(spec);
  // A result needs some value to start from; an error makes the check below fail if a parse did
  // not run.
  util::Result<SkpModel> one = util::Error("unset");
  util::Result<SkpModel> eight = util::Error("unset");
  // The arena limits how many threads TBB may use inside it, so the same bytes are read once
  // without parallel work and once with it.
  tbb::task_arena(1).execute([&] { one = parse(file); });
  tbb::task_arena(8).execute([&] { eight = parse(file); });
  ASSERT_TRUE(one.ok() && eight.ok());
  // Compares the whole models, so a result that depends on the order in which threads finish shows
  // up.
  EXPECT_TRUE(*one == *eight);
  // The box, 30 parts and the root.
  EXPECT_EQ(one->definition_count, 32U);
}

// The record tree is read as it inflates. It gives the model that reading
// model.dat whole gives; where the stream cannot settle the tree (tags after
// the definitions, a wrong CRC), it yields and the whole read decides.
TEST(SkpContainer, StreamedAndWholeReadsAgree) {
  test::SkpSpec spec = small_model();
  const auto led = spec.add_tag("LED");
  for (int i = 0; i < 6; ++i) {
    auto& d = spec.add_definition(fmt::format("Part {}", i));
    // Even parts carry the tag and odd ones none, so both a present and an absent tag must come
    // out alike in both reads.
    d.add_box({0, 0, 0}, {1.0 + i, 2, 3}, {.front_material = 0, .tag = i % 2 == 0 ? std::optional(led) : std::nullopt});
    spec.root.place(static_cast<test::Index>(spec.definitions.size() - 1)).tag = led;
  }
  const Bytes model_dat = test::write_model_dat(spec);
  // The same tree with the tags (504) moved behind the definitions (505).
  std::vector<test::Rec> children;
  std::optional<test::Rec> tags;
  // Opens the outer record and copies each child into a record of its own, holding the tags back
  // so that they can be added last.
  for (const auto& top : tlv::records(model_dat)) {
    for (const auto& r : tlv::records(top.payload)) {
      test::Rec rec(r.tag, Bytes(r.payload.begin(), r.payload.end()));
      if (r.tag == 504) tags = rec;
      else children.push_back(rec);
    }
  }
  ASSERT_TRUE(tags);
  children.push_back(*tags);
  const Bytes late_tags = test::Rec(500, children).bytes();

  const test::ContainerSpec container = test::container_for(spec);
  MaterialEntries entries;
  for (const auto& e : container.entries) {
    // The two readers called below take the material entries separately from the model data, so
    // they are collected here by their folder.
    if (e.name.starts_with("materials/")) entries[e.name] = e.data;
  }
  struct Case {
    const char* what;
    Bytes model_dat;
    std::optional<std::uint32_t> crc;
    bool streams;
  };
  // The last column says whether the streamed read is expected to give a model. It yields on a
  // wrong checksum even though the records are sound.
  const Case cases[] = {{"as written", model_dat, std::nullopt, true},
                        {"tags after the definitions", late_tags, std::nullopt, false},
                        {"a wrong CRC", model_dat, 12345U, false}};
  for (const Case& c : cases) {
    test::ContainerSpec written = container;
    written.put("model.dat", c.model_dat);
    written.find("model.dat")->declared_crc = c.crc;
    const Bytes file = test::write_container(written);
    const auto start = std::search(file.begin(), file.end(), std::begin("PK\3\4"), std::end("PK\3\4") - 1);
    // The archive is opened from its signature on, leaving out the preamble. The version has to be
    // passed to the readers by hand for the same reason.
    auto archive = zip::Archive::open(std::span(file).subspan(static_cast<std::size_t>(start - file.begin())));
    ASSERT_TRUE(archive.ok()) << c.what;
    auto stream = archive->stream(*archive->locate("model.dat"));
    ASSERT_TRUE(stream) << c.what;
    const auto streamed = read_model_stream(*stream, entries, "21.0.339", true);
    EXPECT_EQ(streamed.has_value(), c.streams) << c.what;
    // This read gets the plain bytes and knows nothing of the archive's checksum, so it succeeds
    // in all three cases.
    const auto whole = read_model_dat(c.model_dat, entries, "21.0.339", true);
    ASSERT_TRUE(whole.ok()) << c.what;
    if (streamed) {
      EXPECT_TRUE(*streamed == *whole) << c.what;
    }
    const auto parsed = parse(file);
    // The full path fails for the wrong checksum alone. Late tags still load, because the whole
    // read takes over when the stream yields.
    EXPECT_EQ(parsed.ok(), !c.crc) << c.what;
    if (parsed.ok()) {
      EXPECT_TRUE(*parsed == *whole) << c.what;
    }
  }
}

// ------------------------------------------------------------ real files

std::filesystem::path fixture(const char* name) { return std::filesystem::path(TARNIS_FIXTURES_DIR) / "skp" / name; }

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper
// function it would leave the test running.
#define REQUIRE_FIXTURE(name)                                                                         \
  if (!std::filesystem::exists(fixture(name))) {                                                      \
    GTEST_SKIP() << "the real SketchUp files are not here (" << fixture(name).string() << " missing)"; \
  }

// Searches by the internal name, such as "_auto_6", not by the display name "<auto>6". The pointer
// leads into the model and is valid while the model lives; it is null when nothing matches.
const SkpMaterial* material_named(const SkpModel& m, const std::string& name) {
  for (const auto& mat : m.materials) {
    if (mat.name == name) return &mat;
  }
  return nullptr;
}

TEST(SkpRealFiles, SketchUp2021Components) {
  REQUIRE_FIXTURE("2021_lc.skp");
  auto model = load_skp_file(fixture("2021_lc.skp"), true);
  ASSERT_TRUE(model.ok()) << model.error().text();
  EXPECT_EQ(model->version, "21.0.0");
  EXPECT_GT(model->definitions.size(), 1U);
  EXPECT_GT(model->instance_count, 0U);
  EXPECT_GT(model->face_count, 0U);
  EXPECT_EQ(model->root_definition().name, "Model");
  const SkpMaterial* automatic = material_named(*model, "_auto_6");
  ASSERT_NE(automatic, nullptr);
  EXPECT_EQ(automatic->display_name, "<auto>6");
  EXPECT_NEAR(automatic->opacity, 0.952941F, 1e-5);
  const SkpMaterial* skin = material_named(*model, "Laura_Skin");
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->color, Rgb(210, 184, 168));
  // Every stored index is valid and no instance places the root.
  for (const auto& def : model->definitions) {
    for (const auto& in : def->instances) {
      // One comparison covers both rules: an index below the root's is in range and is not the
      // root.
      EXPECT_LT(in.definition, model->root);
      EXPECT_TRUE(!in.material || *in.material < model->materials.size());
      EXPECT_TRUE(!in.tag || *in.tag < model->tags.size());
    }
    for (const auto& e : def->edges) EXPECT_TRUE(e.start < def->vertices.size() && e.end < def->vertices.size());
    for (const auto& f : def->faces) {
      for (const auto& loop : f.loops) {
        // Fewer than three corners enclose no area.
        EXPECT_GE(loop.size(), 3U);
        for (const auto& use : loop) EXPECT_TRUE(use.vertex < def->vertices.size() && use.edge < def->edges.size());
      }
    }
  }
  std::uint64_t faces = 0;
  // Faces are counted once per definition, however often it is placed.
  for (const auto& def : model->definitions) faces += def->faces.size();
  EXPECT_EQ(faces, model->face_count);
}

TEST(SkpRealFiles, TexturedFace) {
  REQUIRE_FIXTURE("uv_tile_at.skp");
  auto model = load_skp_file(fixture("uv_tile_at.skp"), true);
  ASSERT_TRUE(model.ok()) << model.error().text();
  EXPECT_EQ(model->version, "21.1.0");
  const SkpMaterial* tile = material_named(*model, "UVTile");
  ASSERT_NE(tile, nullptr);
  ASSERT_TRUE(tile->texture);
  EXPECT_EQ(tile->texture->path, "materials/UVTile/UV-Tile.png");
  EXPECT_EQ(tile->texture->scale, glm::dvec2(20, 20));
  ASSERT_TRUE(tile->texture->image);
  EXPECT_GT(tile->texture->image->width, 0U);
  // The colour comes from the decoded picture, as with the written models.
  EXPECT_EQ(tile->color, tile->texture->image->average);
  bool mapped = false;
  for (const auto& def : model->definitions) {
    // One face must have both mappings; a front on one face and a back on another would not do.
    for (const auto& f : def->faces) mapped = mapped || (f.front_mapping() && f.back_mapping());
  }
  EXPECT_TRUE(mapped);
}

TEST(SkpRealFiles, SketchUp2020IsRefused) {
  REQUIRE_FIXTURE("2020.skp");
  auto model = load_skp_file(fixture("2020.skp"), true);
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.error().text(), kOld);
  // The file is loaded again because the message follows the language in force during the load.
  // Vietnamese is set back before the next checks, so a failed check cannot leave English on for
  // later tests.
  i18n::set_language("en");
  model = load_skp_file(fixture("2020.skp"), true);
  i18n::set_language("vi");
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.error().text(),
            "This SKP file uses the old format (SketchUp 2020 or older). Open it in SketchUp, Save As 2021+ and try again.");
}

TEST(SkpRealFiles, WriterMatchesTheRealLayout) {
  REQUIRE_FIXTURE("2021_lc.skp");
  auto bytes = platform::read_file_bytes(fixture("2021_lc.skp"));
  ASSERT_TRUE(bytes.ok());
  // Same preamble up to the four bytes that vary from file to file.
  const Bytes ours = test::skp_preamble("21.0.0");
  // The comparisons below read up to two bytes past the length of our preamble, so the real file
  // has to be longer than that.
  ASSERT_GT(bytes->size(), ours.size() + 4);
  EXPECT_TRUE(std::equal(ours.begin(), ours.end() - 4, bytes->begin()));
  // The archive starting right here shows that our preamble is also as long as the real one.
  EXPECT_EQ((*bytes)[ours.size()], 'P');
  EXPECT_EQ((*bytes)[ours.size() + 1], 'K');
}

}  // namespace
}  // namespace tarnis::skp
