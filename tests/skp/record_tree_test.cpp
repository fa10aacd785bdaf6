/*
 * Feeds hand-built record bytes to the readers and checks the values or the model that come out.
 * The tests start with single values and the record scan, then go through read and read_ok to
 * whole trees. Small trees are nested by hand from Rec; larger ones are described in a SkpSpec and
 * turned into bytes by write_model_dat. Spec entries refer to one another by index, while the
 * bytes hold identifiers, which the reader resolves back to indices for materials, tags and placed
 * definitions.
 */
#include "skp/record_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <tbb/task_arena.h>

#include "skp/tlv.hpp"
#include "skp_test_util.hpp"

namespace tarnis::skp {
namespace {

using namespace testing;

util::Result<SkpModel> read(const Bytes& model_dat, std::string version = {}) {
  return read_model_dat(model_dat, {}, std::move(version), false);
}

// A failed read is recorded without ending the test, because the ASSERT macros need a void
// function. The caller then gets an empty model, so sizes need an ASSERT before anything is
// indexed.
SkpModel read_ok(const Bytes& model_dat) {
  auto model = read(model_dat);
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().text());
  return model.ok() ? std::move(model).value() : SkpModel{};
}

TEST(TlvValues, IntegersListsFlagsText) {
  EXPECT_EQ(tlv::read_int({}), 0U);
  // Integers are little-endian and at most eight bytes count: 1 + 2 * 256 gives 0x0201, and the
  // two 9s after the eighth byte are ignored.
  const Bytes ten = {1, 2, 0, 0, 0, 0, 0, 0, 9, 9};
  EXPECT_EQ(tlv::read_int(ten), 0x0201U);
  EXPECT_EQ(tlv::read_int(Bytes{0x34, 0x12}), 0x1234U);
  // Third length byte 9: the list ends there.
  EXPECT_EQ(tlv::read_int_list(Bytes{1, 7, 0, 9, 1, 2}), (std::vector<std::uint64_t>{7, 0}));
  // Each item is a length byte followed by that many value bytes. Length 2 takes 1, 1 as 0x101;
  // length 4 then finds a single byte left, and the partial item is dropped.
  EXPECT_EQ(tlv::read_int_list(Bytes{2, 1, 1, 4, 1}), (std::vector<std::uint64_t>{0x101}));  // runs past the end
  EXPECT_FALSE(tlv::read_flag({}));
  EXPECT_TRUE(tlv::read_flag(Bytes{2}));
  // The invalid byte 0xff becomes U+FFFD, three bytes in UTF-8. The literal is split because
  // "\xBDb" would be read as one longer hex escape.
  EXPECT_EQ(tlv::read_text(Bytes{'a', 0xff, 'b'}), "a\xEF\xBF\xBD" "b");
}

TEST(TlvValues, ScanStopsAtARecordRunningPastItsParent) {
  Rec overlong = test::int_rec(7, 1);
  // claimed_length replaces the length in the header while the payload stays one integer. The scan
  // ends at this record, so record 6 is not reached although its own bytes are intact.
  overlong.claimed_length = 100;
  const Bytes data = test::records_bytes({test::int_rec(5, 1), overlong, test::int_rec(6, 1)});
  std::vector<std::uint16_t> tags;
  for (const auto& r : tlv::records(data)) tags.push_back(r.tag);
  EXPECT_EQ(tags, (std::vector<std::uint16_t>{5}));
  Rec huge = test::int_rec(8, 1);
  huge.claimed_length = 0xFFFFFFFFU;  // must not wrap any offset
  EXPECT_EQ(tlv::records(huge.bytes()).begin(), tlv::records(Bytes{}).end());
}

TEST(RecordTree, RootRecordLookup) {
  Rec overlong = test::int_rec(1, 0);
  overlong.claimed_length = 1000;
  // The root record, tag 500, need not come first: the scan steps over 501 to find it.
  const Bytes preceded = test::records_bytes({test::int_rec(501, 3), Rec(500, Bytes{})});
  EXPECT_TRUE(read(preceded).ok());
  // Here the root exists, but the record before it claims 1000 bytes and ends the scan, so the
  // read fails as if there were no root.
  const Bytes blocked = test::records_bytes({overlong, Rec(500, Bytes{})});
  auto missing = read(blocked);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "dữ liệu mô hình trong file SketchUp bị hỏng (không có bản ghi gốc)");
  EXPECT_FALSE(read(Bytes{}).ok());
}

TEST(RecordTree, EmptyRootGivesOnlyTheRootDefinition) {
  // The three payload bytes hold no complete child record, yet the read succeeds and every list
  // keeps its default.
  const SkpModel m = read_ok(Rec(500, Bytes{1, 2, 3}).bytes());
  ASSERT_EQ(m.definitions.size(), 1U);
  EXPECT_EQ(m.root, 0U);
  EXPECT_EQ(m.root_definition().name, "Model");
  EXPECT_EQ(m.root_definition().id, 0U);
  EXPECT_EQ(m.definition_count, 1U);
  EXPECT_EQ(m.face_count + m.edge_count + m.vertex_count + m.instance_count, 0U);
  EXPECT_TRUE(m.materials.empty() && m.tags.empty() && m.scenes.empty());
  EXPECT_FALSE(m.camera);
  EXPECT_EQ(m.front_color, Rgb(255, 255, 255));
  EXPECT_EQ(m.back_color, Rgb(164, 178, 187));
}

TEST(RecordTree, ColoursCamerasAndScenes) {
  auto camera = [](std::vector<Rec> extra) {
    std::vector<Rec> c = {f64_rec(13501, {1, 2, 3}), f64_rec(13502, {4, 5, 6}), f64_rec(13503, {0, 0, 1})};
    c.insert(c.end(), extra.begin(), extra.end());
    return Rec(13500, c);
  };
  // The first 29533 has two bytes, too few for a colour, so the back colour comes from the second
  // 507 while the front colour of the first 507 is kept.
  const Bytes tree = Rec(500, {
      Rec(507, {Rec(29500, {Rec(29532, Bytes{1, 2, 3}), Rec(29533, Bytes{4, 5})})}),
      Rec(507, {Rec(29500, {Rec(29533, Bytes{7, 8, 9})})}),
      Rec(506, {camera({f64_rec(13508, {60})})}),
      Rec(519, {Rec(1, {Rec(2, {
          Rec(29000, {text_rec(29011, "Wide"), Rec(29002, {camera({Rec(13506, Bytes{})})}),
                      Rec(29008, test::int_list_bytes({5, 6}))}),
          Rec(29000, {text_rec(29011, "Lost"), Rec(29002, {text_rec(1, "no camera")}), Rec(29002, {camera({})})}),
          Rec(29000, {Rec(29002, {camera({f64_rec(13508, {170})})})}),
      })})}),
  }).bytes();
  const SkpModel m = read_ok(tree);
  EXPECT_EQ(m.front_color, Rgb(1, 2, 3));
  EXPECT_EQ(m.back_color, Rgb(7, 8, 9));
  ASSERT_TRUE(m.camera);
  EXPECT_EQ(m.camera->name, "Camera hiện tại");
  EXPECT_EQ(m.camera->eye, glm::dvec3(1, 2, 3));
  EXPECT_EQ(m.camera->fov_deg, 60);
  EXPECT_TRUE(m.camera->perspective);
  // Three 29000 records give two scenes. "Lost" is dropped because its first 29002 holds no
  // camera, and the valid one after it does not rescue it. The last scene has no name and an angle
  // of 170, so it gets an empty name and 35 degrees.
  ASSERT_EQ(m.scenes.size(), 2U);
  EXPECT_EQ(m.scenes[0].name, "Wide");
  EXPECT_FALSE(m.scenes[0].perspective);  // an empty 13506
  EXPECT_EQ(m.scenes[0].hidden_tags, (std::vector<std::uint64_t>{5, 6}));
  EXPECT_EQ(m.scenes[1].name, "");
  EXPECT_EQ(m.scenes[1].fov_deg, 35);
}

TEST(RecordTree, CameraFieldOfViewAndVectors) {
  auto fov = [](std::vector<Rec> extra) {
    std::vector<Rec> c = {f64_rec(13501, {1, 2, 3}), f64_rec(13502, {4, 5, 6}), f64_rec(13503, {0, 0, 1})};
    c.insert(c.end(), extra.begin(), extra.end());
    auto camera = read_camera(test::records_bytes(c), "x");
    // -1 marks a refused camera, so a refusal cannot pass for the default of 35.
    return camera ? camera->fov_deg : -1.0;
  };
  EXPECT_EQ(fov({}), 35);
  // An angle out of range is replaced by 35 rather than clamped: 170 and 1 both fall back, while
  // 169.5 is kept. NaN needs covering too, since it compares false with any bound.
  EXPECT_EQ(fov({f64_rec(13508, {170})}), 35);
  EXPECT_EQ(fov({f64_rec(13508, {1})}), 35);
  EXPECT_EQ(fov({f64_rec(13508, {std::numeric_limits<double>::quiet_NaN()})}), 35);
  EXPECT_EQ(fov({f64_rec(13508, {169.5})}), 169.5);
  EXPECT_EQ(fov({Rec(13508, Bytes{1, 2})}), 35);
  // A vector takes 24 bytes, so 23 are one short. A bad vector refuses the whole camera, whereas a
  // bad angle costs no more than the default.
  EXPECT_FALSE(read_camera(test::records_bytes({f64_rec(13501, {1, 2, 3}), f64_rec(13502, {4, 5, 6}),
                                                Rec(13503, Bytes(23, 0))}),
                           "x"));
}

TEST(RecordTree, ResolvesIdentifiersAndDropsUnknownDefinitions) {
  test::SkpSpec spec;
  const auto paint = spec.add_material({.name = "Paint"});
  const auto tag = spec.add_tag("Truss");
  auto& leg = spec.add_definition("Leg");
  leg.add_quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {.front_material = paint, .back_material = 7, .tag = tag});
  auto& table = spec.add_definition("Table");
  // Each place() call adds another instance, so Table gets three: one painted, one Wrapped8000 and
  // one with identifier 77. The last is dropped on reading, which leaves two.
  table.place(0).material = paint;
  table.place(0).kind = test::ListKind::Wrapped8000;
  table.place(0).definition_id = 77;  // an identifier no definition has
  auto& top = spec.root.place(1);
  top.tag = tag;
  top.kind = test::ListKind::Wrapped;
  const SkpModel m = read_ok(test::write_model_dat(spec));

  ASSERT_EQ(m.definitions.size(), 3U);
  // The root comes after the definitions of the file, here Leg at 0 and Table at 1.
  EXPECT_EQ(m.root, 2U);
  const SkpDefinition& l = m.definition(0);
  EXPECT_EQ(l.name, "Leg");
  EXPECT_EQ(l.id, spec.definition_id(0));
  // The flag sits on the definition being placed, not on the one that holds the instance: Table
  // places Leg as Wrapped8000, while Table itself is placed as Wrapped.
  EXPECT_TRUE(l.placed_wrapped_8000);
  EXPECT_EQ(l.faces[0].front_material, 0U);
  EXPECT_FALSE(l.faces[0].back_material);  // the writer gave an unknown identifier
  EXPECT_EQ(l.faces[0].tag, 0U);
  const SkpDefinition& t = m.definition(1);
  EXPECT_FALSE(t.placed_wrapped_8000);
  ASSERT_EQ(t.instances.size(), 2U);
  EXPECT_EQ(t.instances[0].material, 0U);
  EXPECT_EQ(t.instances[0].definition, 0U);
  EXPECT_FALSE(t.instances[0].paint);
  EXPECT_EQ(m.root_definition().instances.at(0).definition, 1U);
  EXPECT_EQ(m.root_definition().instances.at(0).tag, 0U);
  EXPECT_EQ(m.root_definition().instances.at(0).kind, InstanceKind::Wrapped);
  // Two instances kept in Table plus one in the root. The counts below are per definition, not per
  // placement: Leg is placed twice but adds its face and four edges once.
  EXPECT_EQ(m.instance_count, 3U);
  EXPECT_EQ(m.face_count, 1U);
  EXPECT_EQ(m.edge_count, 4U);
  EXPECT_EQ(m.vertex_count, 4U);
  EXPECT_EQ(m.definition_count, 3U);
}

TEST(RecordTree, LaterDuplicateIdentifierWins) {
  test::SkpSpec spec;
  spec.add_material({.name = "A", .id = 5});
  spec.add_material({.name = "B", .id = 5});
  spec.add_definition("X").id = 9;
  spec.add_definition("Y").id = 9;
  // Index 0 is written as identifier 5, which both materials carry, so it reads back as index 1.
  // The placed definition goes from X to Y in the same way through identifier 9.
  spec.root.place(0).material = 0;
  const SkpModel m = read_ok(test::write_model_dat(spec));
  const auto& placed = m.root_definition().instances.at(0);
  EXPECT_EQ(placed.material, 1U);
  EXPECT_EQ(placed.definition, 1U);
}

TEST(RecordTree, TagsAndNestedFolders) {
  test::SkpSpec spec;
  const auto outer = spec.add_folder("Outer", true);
  const auto inner = spec.add_folder("Inner", false, outer);
  spec.add_tag("Plain");
  spec.add_tag("Deep", false, inner);
  spec.add_tag("Off", true);
  const SkpModel m = read_ok(test::write_model_dat(spec));
  ASSERT_EQ(m.tags.size(), 3U);
  // A tag keeps the identifier of its folder, not a position in tag_folders; the children of a
  // folder are identifiers as well.
  EXPECT_EQ(m.tags[1].folder, spec.folder_id(inner));
  EXPECT_FALSE(m.tags[0].folder);
  ASSERT_EQ(m.tag_folders.size(), 2U);
  EXPECT_EQ(m.tag_folders[0].name, "Inner");  // inner folders come first
  EXPECT_EQ(m.tag_folders[1].children, (std::vector<std::uint64_t>{spec.folder_id(inner)}));
  EXPECT_FALSE(m.tag_hidden(0));
  // "Deep" is not hidden itself and neither is "Inner"; it is hidden through "Outer", two folders
  // up.
  EXPECT_TRUE(m.tag_hidden(1));
  EXPECT_TRUE(m.tag_hidden(2));
}

// A chain of folders: level 1 holds the tag, `hidden_level` is hidden.
SkpModel folder_chain(int levels, int hidden_level) {
  test::SkpSpec spec;
  std::optional<test::Index> parent;
  std::vector<test::Index> chain;
  // Built from the outermost folder inwards, because add_folder needs the parent to exist. The
  // last one added is therefore level 1, which takes the tag.
  for (int level = levels; level >= 1; --level) {
    parent = spec.add_folder(fmt::format("level {}", level), level == hidden_level, parent);
    chain.push_back(*parent);
  }
  spec.add_tag("Tag", false, chain.back());
  return read_ok(test::write_model_dat(spec));
}

TEST(RecordTree, TagHiddenLooksUpAtMost32Folders) {
  // The walk starts at level 1, so level 32 is the last folder it looks at and a hidden level 33
  // goes unnoticed. Level 0 matches no folder and leaves the whole chain visible.
  EXPECT_TRUE(folder_chain(40, 32).tag_hidden(0));
  EXPECT_FALSE(folder_chain(40, 33).tag_hidden(0));
  EXPECT_TRUE(folder_chain(40, 1).tag_hidden(0));
  EXPECT_FALSE(folder_chain(40, 0).tag_hidden(0));
}

TEST(RecordTree, FolderNestingIsBounded) {
  // 70 nested folders: those more than 64 deep in the file (levels 6 to 1,
  // counted from the tag) are left out; the reader goes on.
  const SkpModel m = folder_chain(70, 3);
  EXPECT_EQ(m.tag_folders.size(), 64U);
  // Inner folders come first, so the deepest one kept leads the list. Its child, level 6, was left
  // out, hence the empty children.
  EXPECT_EQ(m.tag_folders.front().name, "level 7");
  EXPECT_TRUE(m.tag_folders.front().children.empty());
  EXPECT_EQ(m.tag_folders.back().name, "level 70");
  ASSERT_EQ(m.tags.size(), 1U);
  EXPECT_FALSE(m.tag_hidden(0));  // its folder was left out
}

TEST(TagVisibility, UnknownAndCyclicFolders) {
  SkpModel m;
  // Folder 42 does not exist, so "a" and "c" are decided by their own flags alone.
  m.tags = {{.folder = 42, .name = "a"}, {.folder = 1, .name = "b"}, {.folder = 42, .name = "c", .hidden = true}};
  // Folders 1 and 2 hold each other: the walk gives up after 32 folders.
  m.tag_folders = {{.name = "one", .children = {2}, .id = 1}, {.name = "two", .children = {1}, .id = 2}};
  EXPECT_FALSE(m.tag_hidden(0));
  EXPECT_FALSE(m.tag_hidden(1));
  EXPECT_TRUE(m.tag_hidden(2));
}

TEST(RecordTree, DefinitionsKeepFileOrderWhateverTheThreadCount) {
  test::SkpSpec spec;
  for (int i = 0; i < 40; ++i) {
    auto& d = spec.add_definition(fmt::format("D{}", i));
    // Definition i gets i + 1 boxes, so the work per definition differs and parallel reads may
    // well finish out of order.
    for (int j = 0; j <= i; ++j) d.add_box({j, 0, 0}, {j + 1.0, 1, 1 + i});
    if (i > 0) d.place(static_cast<test::Index>(i - 1), glm::translate(glm::dmat4(1), {0, 0, 3.0 * i}));
  }
  spec.root.place(39);
  const Bytes tree = test::write_model_dat(spec);
  SkpModel one;
  SkpModel eight;
  // The arena caps how many threads a read may use: one here, up to eight below. Both models must
  // be equal in full, not just in their names.
  tbb::task_arena(1).execute([&] { one = read_ok(tree); });
  tbb::task_arena(8).execute([&] { eight = read_ok(tree); });
  EXPECT_TRUE(one == eight);
  ASSERT_EQ(one.definitions.size(), 41U);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(one.definition(static_cast<std::uint32_t>(i)).name, fmt::format("D{}", i));
  // D39 places D38 at 3.0 * 39 = 117 along z; glm stores columns, so the translation is column 3.
  EXPECT_EQ(one.definition(39).instances.at(0).transform[3], glm::dvec4(0, 0, 117, 1));
}

}  // namespace
}  // namespace tarnis::skp
