/*
 * Checks that a whole project survives being saved to a file and loaded again, and that a damaged
 * or partial document fails with a known message. Projects go through save and load for the file
 * behaviour, and through the JSON readers directly for the rules on missing, repeated and unknown
 * keys. Partial documents are made by taking a valid project apart into key and value entries and
 * joining only some of them. kKeys gives the written order, which also decides the meaning of
 * values in the array form; kRequired and the list of defaulted keys split those 27 keys between
 * them.
 */
#include "project/project.hpp"

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "util/read_error.hpp"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "project/atomic_write.hpp"
#include "project/json.hpp"
#include "record_checks.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::project {
namespace {

namespace fs = std::filesystem;
using checks::message;
using checks::read_ok;

const std::vector<std::string> kKeys = {
    "version",  "skp_path",   "extra_sources", "led_map",     "resolume_xml",     "resolume_auto",
    "performers", "pyro",     "show",          "comp_size",   "screens",          "tag_hidden",
    "source",   "ndi_extra_ips", "syphon_flip", "render",     "camera",           "presets",
    "crowd",    "material_opacity", "hide_screen_tag_faces", "audience_point", "lights", "remote",
    "edits",    "timeline",   "ndi_out"};

const std::vector<std::string> kRequired = {"version", "comp_size", "screens", "tag_hidden", "source",
                                            "render",  "camera",    "presets", "crowd"};

// The temporary stream closes at the end of the statement, so the text is in the file before a
// test loads it. Binary mode keeps line breaks as given.
std::string write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
  return text;
}

// A project with something in every block.
Project busy_project() {
  Project p;
  p.version = 7;
  p.skp_path = "/shows/Sân khấu.skp";
  p.extra_sources = {NdiStream{"RESOLUME (Arena)"}, ImageFile{"/media/a.png"}};
  p.led_map = LedMap{"/maps/map.pdf", "/maps/map.png", {3840, 2160}, {MapRegion{{0, 0, 100, 50}, {255, 0, 0}, 5000}}};
  p.resolume_xml = "/resolume/Advanced Output.xml";
  // False here and true in a new project, as with syphon_flip below, so a lost key cannot go
  // unnoticed.
  p.resolume_auto = false;
  p.performers.custom.push_back(Performer{});
  p.performers.dancers = 9;
  p.pyro.size = 2.5f;
  p.show.items.push_back(SongShow{"/music/a.mp3", "A", 200, 128, 0.5f, {{0, 10, 1}}, {0.5f}, {{1, cue::Fabric{}}}, true});
  p.comp_size = {3840, 1080};
  ScreenConfig screen = ScreenConfig::new_(" LED chính ", TagRule{"LED"}, 3840, 1080);
  screen.masks.push_back(Mask{{{{0.1f, 0.1f}, {0.9f, 0.1f}, {0.5f, 0.9f}}}, true});
  p.screens = {screen};
  p.tag_hidden = {{"Trần", true}, {"Layer0", false}};
  p.source = VideoFile{"/media/intro.mp4"};
  p.ndi_extra_ips = "10.0.0.5, 10.0.0.6";
  p.syphon_flip = false;
  p.render.exposure = 1.5f;
  p.camera.distance = 12.0f;
  p.presets = {{"Góc 1", p.camera}};
  p.crowd.seed = 9;
  p.material_opacity = {{"Glass", 0.3f}, {"Kính", 0.1f}};
  p.hide_screen_tag_faces = false;
  p.audience_point = std::array<float, 3>{0.0f, 25.0f, 1.7f};
  p.lights.haze = 0.9f;
  p.remote.token = "abc";
  // The second number is the largest 64-bit value. Going through a double would round it to 2^64
  // and break the comparison.
  p.edits.objects.push_back({{1, 18446744073709551615ull}, std::nullopt, true, false, std::nullopt});
  p.timeline.loop_on = true;
  p.ndi_out.outputs.push_back({true, "Stage", NdiOutputSource{std::uint64_t{0}}, 1920, 1080, 30.0f});
  return p;
}

TEST(Project, NewProjectSavesAndOpensUnchanged) {
  test::TempDir dir;
  const fs::path file = dir / "show.tarnis.json";
  const Project fresh;
  EXPECT_EQ(fresh.crowd.seed, 731u);
  EXPECT_TRUE(fresh.hide_screen_tag_faces);
  EXPECT_TRUE(std::holds_alternative<TestPattern>(fresh.source));
  ASSERT_TRUE(fresh.save(file).ok());
  const std::string first = platform::read_file_text(file).value();
  EXPECT_EQ(first.front(), '{');
  EXPECT_EQ(first.back(), '}');

  util::Result<Project> loaded = Project::load(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(*loaded, fresh);
  // Saving what was loaded must give the same bytes, so opening and saving a project does not
  // alter its file.
  ASSERT_TRUE(loaded->save(file).ok());
  EXPECT_EQ(platform::read_file_text(file).value(), first);

  // Another JSON reader sees the keys in declaration order.
  const std::string command =
      "python3 -c \"import json,sys; print(','.join(json.load(open(sys.argv[1], encoding='utf-8'))))\" '" +
      file.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  const int status = pclose(pipe);
  if (status != 0 && out.find("not found") != std::string::npos) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(status, 0) << out;
  std::string expected;
  for (const std::string& key : kKeys) expected += (expected.empty() ? "" : ",") + key;
  EXPECT_EQ(out, expected + "\n");
}

TEST(Project, EveryBlockRoundTripsThroughTheFile) {
  test::TempDir dir;
  const fs::path file = dir / "busy.tarnis.json";
  const Project busy = busy_project();
  ASSERT_TRUE(busy.save(file).ok());
  util::Result<Project> loaded = Project::load(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(*loaded, busy);
  // Loading keeps the stored version number and does not raise it.
  EXPECT_EQ(loaded->version, 7u);
  const std::string text = platform::read_file_text(file).value();
  ASSERT_TRUE(loaded->save(file).ok());
  EXPECT_EQ(platform::read_file_text(file).value(), text);

  // Absent optional values are written as null, never left out.
  const std::string fresh = json::write_pretty(Project{}).value();
  for (const char* key : {"skp_path", "led_map", "resolume_xml", "audience_point"}) {
    // The two-space indent and the trailing comma tie the match to a top-level key that is not the
    // last one.
    EXPECT_NE(fresh.find("\n  \"" + std::string(key) + "\": null,\n"), std::string::npos) << key;
  }
}

TEST(Project, RequiredKeysAreNamedWhenMissing) {
  const std::vector<checks::Entry> all = checks::entries_of(Project{});
  ASSERT_EQ(all.size(), 27u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].first, kKeys[i]);
  // Takes one key out of a complete document at a time, so the message can only concern that key.
  for (const std::string& key : kRequired) {
    EXPECT_EQ(message<Project>(checks::object_of(all, {key})), "missing field `" + key + "`") << key;
  }
  EXPECT_EQ(message<Project>("{}"), "missing field `version`");
  // With two gaps the error names presets, as it is declared before crowd; the order in which the
  // dropped keys are listed does not matter.
  EXPECT_EQ(message<Project>(checks::object_of(all, {"crowd", "presets"})), "missing field `presets`");

  // The message reaches the caller with its position.
  test::TempDir dir;
  const fs::path file = dir / "p.tarnis.json";
  write_text(file, "{\n  \"version\": 1\n}");
  util::Result<Project> missing = Project::load(file);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "missing field `comp_size` at line 3 column 1");
}

TEST(Project, DefaultedBlocksMissingReadAsInANewProject) {
  const Project busy = busy_project();
  const std::vector<std::string> defaulted = {
      "skp_path",     "extra_sources", "led_map", "resolume_xml", "resolume_auto",    "performers",
      "pyro",         "show",          "ndi_extra_ips", "syphon_flip", "material_opacity", "hide_screen_tag_faces",
      "audience_point", "lights",      "remote",  "edits",        "timeline",         "ndi_out"};
  const Project read = read_ok<Project>(checks::object_of(checks::entries_of(busy), defaulted));

  // Every defaulted field as in a new project, but hide_screen_tag_faces,
  // which a new project sets and a document without it does not.
  Project expected = busy;
  const Project fresh;
  expected.skp_path = fresh.skp_path;
  expected.extra_sources = fresh.extra_sources;
  expected.led_map = fresh.led_map;
  expected.resolume_xml = fresh.resolume_xml;
  expected.resolume_auto = fresh.resolume_auto;
  expected.performers = fresh.performers;
  expected.pyro = fresh.pyro;
  expected.show = fresh.show;
  expected.ndi_extra_ips = fresh.ndi_extra_ips;
  expected.syphon_flip = fresh.syphon_flip;
  expected.material_opacity = fresh.material_opacity;
  expected.hide_screen_tag_faces = false;
  expected.audience_point = fresh.audience_point;
  expected.lights = fresh.lights;
  expected.remote = fresh.remote;
  expected.edits = fresh.edits;
  expected.timeline = fresh.timeline;
  expected.ndi_out = fresh.ndi_out;
  EXPECT_EQ(read, expected);
  // busy sets both to false, so true can only come from the default for an absent key.
  EXPECT_TRUE(read.resolume_auto && read.syphon_flip);

  // Kept keys of a new project give back the new project, whatever else.
  Project with_flag = read_ok<Project>(checks::object_of(checks::entries_of(fresh), {"hide_screen_tag_faces"}));
  EXPECT_FALSE(with_flag.hide_screen_tag_faces);
  with_flag.hide_screen_tag_faces = true;
  EXPECT_EQ(with_flag, fresh);
}

TEST(Project, ArrayFormNeedsItsFirstNineteenValues) {
  const std::vector<checks::Entry> all = checks::entries_of(busy_project());
  struct Case {
    std::size_t count;
    const char* message;  // null: reads
  };
  // The number in a message is the index of the first required value that is missing, not the
  // count given. With 2 values, indexes 2 to 8 take defaults and comp_size at index 9 fails; with
  // 13, ndi_extra_ips and syphon_flip default and render at index 15 fails. 19 values reach crowd,
  // the last one required.
  const Case cases[] = {
      {0, "invalid length 0, expected struct Project with 27 elements"},
      {1, "invalid length 1, expected struct Project with 27 elements"},
      {2, "invalid length 9, expected struct Project with 27 elements"},
      {9, "invalid length 9, expected struct Project with 27 elements"},
      {10, "invalid length 10, expected struct Project with 27 elements"},
      {13, "invalid length 15, expected struct Project with 27 elements"},
      {15, "invalid length 15, expected struct Project with 27 elements"},
      {18, "invalid length 18, expected struct Project with 27 elements"},
      {19, nullptr},
      {23, nullptr},
      {27, nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = checks::array_of(all, c.count);
    if (c.message) {
      EXPECT_EQ(message<Project>(text), c.message) << c.count;
      continue;
    }
    const Project read = read_ok<Project>(text);
    EXPECT_EQ(read.crowd, busy_project().crowd);
    // audience_point is at index 21 and ndi_out at index 26, so they first appear with 22 and 27
    // values.
    EXPECT_EQ(read.audience_point.has_value(), c.count > 21) << c.count;
    EXPECT_EQ(read.ndi_out.outputs.size(), c.count == 27 ? 1u : 0u) << c.count;
    if (c.count == 19) {
      EXPECT_FALSE(read.hide_screen_tag_faces);
    }
  }
  std::string too_long = checks::array_of(all, 27);
  too_long.insert(too_long.size() - 1, ",1");
  EXPECT_EQ(message<Project>(too_long), "trailing characters");

  // skp_path may be left out of an object but must be given (maybe null) by position.
  std::string skp_null = checks::array_of(all, 19);
  // The match starts at the comma before the path, so the replaced length is the value's text plus
  // one.
  skp_null.replace(skp_null.find(",\"/shows"), all[1].second.size() + 1, ",null");
  EXPECT_FALSE(read_ok<Project>(skp_null).skp_path.has_value());
  EXPECT_FALSE(read_ok<Project>(checks::object_of(all, {"skp_path"})).skp_path.has_value());
}

TEST(Project, DocumentsThatAreNotProjectsFail) {
  const std::vector<checks::Entry> all = checks::entries_of(Project{});
  const std::string fresh = checks::object_of(all);
  struct Case {
    std::string text;
    std::string message;
  };
  // Cutting the final brace off a complete document lets a row append a second copy of a key. Rows
  // with few keys show that a bad value is reported as soon as it is read, before missing keys are
  // looked for. A byte order mark in front is refused and not skipped.
  const Case cases[] = {
      {R"("project")", "invalid type: string \"project\", expected struct Project"},
      {"42", "invalid type: integer `42`, expected struct Project"},
      {"null", "invalid type: null, expected struct Project"},
      {fresh.substr(0, fresh.size() - 1) + R"(,"version":1})", "duplicate field `version`"},
      {fresh.substr(0, fresh.size() - 1) + R"(,"crowd":null})", "duplicate field `crowd`"},
      {fresh + " {}", "trailing characters"},
      {R"({"version": 1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"version": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"version": 1, "comp_size": [1920]})", "invalid length 1, expected an array of length 2"},
      {R"({"version": 1, "tag_hidden": {"a": 1}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"version": 1, "audience_point": [1, 2]})", "invalid length 2, expected an array of length 3"},
      {"\xef\xbb\xbf" + fresh, "expected value"},
  };
  for (const Case& c : cases) EXPECT_EQ(message<Project>(c.text), c.message) << c.text;

  // Unknown keys are skipped, however deep; a version of any u32 is kept.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  std::vector<checks::Entry> without_version = all;
  // The large version is written by hand below, and a second version key would be a duplicate
  // field.
  without_version.erase(without_version.begin());
  // substr(1) removes the opening brace so the remaining entries continue the object begun by
  // hand.
  const Project odd = read_ok<Project>(R"({"future": {"a": )" + deep + R"(}, "version": 4294967295,)" +
                                       checks::object_of(without_version).substr(1));
  Project expected;
  expected.version = 4294967295u;
  EXPECT_EQ(odd, expected);
}

TEST(Project, FileFailuresReachTheCaller) {
  test::TempDir dir;
  util::Result<Project> missing = Project::load(dir / "none.tarnis.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().text().empty());

  const fs::path bad = dir / "bad.tarnis.json";
  // The byte 0xff cannot occur in UTF-8. The error has no line or column, unlike the missing field
  // error above.
  write_text(bad, "{\"version\": \"\xff\"}");
  util::Result<Project> not_utf8 = Project::load(bad);
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error().text(), "stream did not contain valid UTF-8");

  // A path that is not valid Unicode fails the save and leaves the file alone.
  const fs::path file = dir / "keep.tarnis.json";
  write_text(file, "old");
  Project odd;
  odd.skp_path = fs::path("/shows/\xff\xfe.skp");
  util::Result<void> saved = odd.save(file);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(platform::read_file_text(file).value(), "old");
  // No temporary file may be left over; its name would be the target's with a dot in front and
  // .tmp behind.
  EXPECT_FALSE(fs::exists(dir / ".keep.tarnis.json.tmp"));

  // A save over an existing file keeps the previous one as a backup.
  ASSERT_TRUE(Project{}.save(file).ok());
  // Also relies on the failed save above: the file still held old when this save began, so that is
  // what the backup contains.
  EXPECT_EQ(platform::read_file_text(dir / "keep.tarnis.json.bak").value(), "old");
}

}  // namespace
}  // namespace tarnis::project
