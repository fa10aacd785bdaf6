/*
 * Puts the preferences through real files in a temporary folder: text is written, loaded back as
 * an AppPrefs and compared, and a save is checked against the exact text it leaves. Loading
 * returns a plain value with no error beside it, so a failed load shows up as equality with a
 * default-constructed AppPrefs. The start-up zoom and language and the list of recent paths are
 * derived in memory, and their tests need no file.
 */
#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "util/read_error.hpp"

#include <fstream>
#include <string>

#include "project/app_prefs.hpp"
#include "project/atomic_write.hpp"
#include "support/temp_dir.hpp"

namespace tarnis {
namespace {

namespace fs = std::filesystem;
using project::AppPrefs;

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk
// before load opens the file. Binary mode keeps them unchanged on each platform. A second call in
// the same folder replaces the earlier text.
AppPrefs load_text(const test::TempDir& dir, const std::string& text) {
  const fs::path file = dir / "prefs.json";
  std::ofstream(file, std::ios::binary) << text;
  return AppPrefs::load(file);
}

TEST(AppPrefs, DamagedOrMissingFilesGiveTheDefaults) {
  test::TempDir dir;
  // The folder is still empty here, which makes this the missing-file case; it has to come before
  // load_text creates the file.
  EXPECT_EQ(AppPrefs::load(dir / "prefs.json"), AppPrefs{});
  AppPrefs defaults;
  EXPECT_EQ(defaults.language(), "vi");
  EXPECT_FALSE(defaults.applied_zoom().has_value());

  // One bad member costs the whole file: where `ui_zoom` is a string, the valid `"en"` beside it
  // is dropped too. A trailing comma, a repeated key and a second document after the first count
  // as damage as well.
  for (const char* text : {"{}", "[]", R"({"lang": "en", "ui_zoom": "1.2"})", R"({"lang": "en",})", "",
                           R"({"lang": "en", "lang": "en"})", "{} {}", "\xff"}) {
    EXPECT_EQ(load_text(dir, text), AppPrefs{}) << text;
  }
  // In array form values go by position with the language first, and the places left out keep
  // their defaults.
  AppPrefs array_form = load_text(dir, R"(["en"])");
  EXPECT_EQ(array_form.lang, "en");
  EXPECT_EQ(array_form.language(), "en");
  EXPECT_TRUE(array_form.recent.empty());
}

TEST(AppPrefs, SavedFileReadsBackAndDropsUnknownKeys) {
  test::TempDir dir;
  const fs::path file = dir / "prefs.json";
  AppPrefs prefs = load_text(dir, R"({"lang": "ja", "extra": {"x": [1, 2]}, "recent": ["/a.skp"],
                                      "last_project": "/shows/b.tarnis.json", "hide_left": true, "ui_zoom": 2.99})");
  EXPECT_EQ(prefs.lang, "ja");
  EXPECT_EQ(prefs.last_project, fs::path("/shows/b.tarnis.json"));
  EXPECT_TRUE(prefs.hide_left);
  prefs.save(file);
  const std::string text = platform::read_file_text(file).value();
  // The comparison fixes the key order, the two-space indent and the lack of a final newline.
  // `hide_panels` was not in the input but is written with its default, `extra` is gone, and 2.99
  // comes back in its short form.
  EXPECT_EQ(text,
            "{\n"
            "  \"lang\": \"ja\",\n"
            "  \"last_project\": \"/shows/b.tarnis.json\",\n"
            "  \"recent\": [\n"
            "    \"/a.skp\"\n"
            "  ],\n"
            "  \"hide_panels\": false,\n"
            "  \"hide_compmap\": false,\n"
            "  \"ui_zoom\": 2.99,\n"
            "  \"hide_left\": true\n"
            "}");
  EXPECT_EQ(AppPrefs::load(file), prefs);
}

#ifndef _WIN32
TEST(AppPrefs, UnwritablePathWritesNothing) {
  test::TempDir dir;
  const fs::path file = dir / "prefs.json";
  AppPrefs prefs;
  prefs.lang = "en";
  prefs.save(file);
  // A POSIX path keeps the raw byte 0xff, which is not valid UTF-8 and so has no JSON text. The
  // save then gives up as a whole, and the file of the first save stays in place with its empty
  // list.
  prefs.recent = {fs::path(std::string("/bad\xff.skp"))};
  prefs.save(file);
  EXPECT_EQ(AppPrefs::load(file).lang, "en");
  EXPECT_TRUE(AppPrefs::load(file).recent.empty());
}
#endif

TEST(AppPrefs, ZoomAndLanguageAtStartUp) {
  AppPrefs prefs;
  // Both limits are excluded: 0.3 and 3.0 give no zoom, while 0.31 and 2.99 below are applied as
  // they are.
  for (float zoom : {0.3f, 3.0f, 0.0f, -1.0f, 5.0f}) {
    prefs.ui_zoom = zoom;
    EXPECT_FALSE(prefs.applied_zoom().has_value()) << zoom;
  }
  for (float zoom : {0.31f, 2.99f, 1.0f}) {
    prefs.ui_zoom = zoom;
    EXPECT_EQ(prefs.applied_zoom(), zoom);
  }
  for (const char* code : {"vi", "en", "zh", "ja", "ko", "fr", "de", "es"}) {
    prefs.lang = code;
    EXPECT_EQ(prefs.language(), code);
  }
  prefs.lang = "xx";
  EXPECT_EQ(prefs.language(), "vi");
}

TEST(AppPrefs, RecentListComparesPathComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Separator style, doubled separators, an inner `.`, a trailing slash and the case of the drive
  // letter make no difference. Case elsewhere, a leading `./` and `..` do, so `/shows/../a.skp` is
  // not folded into `/a.skp`.
  const Case cases[] = {
      {"C:\\Shows\\a.skp", "c:/Shows/a.skp", true},
      {"/shows//a.skp", "/shows/a.skp", true},
      {"/shows/./a.skp", "/shows/a.skp", true},
      {"/shows/", "/shows", true},
      {"shows\\sub/a.json", "shows/sub\\a.json", true},
      {"/shows/Show.json", "/shows/show.json", false},
      {"C:\\Shows\\a.skp", "C:\\shows\\a.skp", false},
      {"/shows/a.skp", "shows/a.skp", false},
      {"./a.skp", "a.skp", false},
      {"/shows/../a.skp", "/a.skp", false},
      {"D:/a.skp", "C:/a.skp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(project::same_recent_path(c.a, c.b), c.same) << c.a << " vs " << c.b;

  AppPrefs prefs;
  for (int i = 0; i < 10; ++i) prefs.add_recent("/shows/" + std::to_string(i) + ".skp");
  // This is entry 3 in another spelling: it moves to the front with the new spelling, and the size
  // stays 10 with 0 still last.
  prefs.add_recent("\\shows\\\\3.skp");
  ASSERT_EQ(prefs.recent.size(), 10u);
  EXPECT_EQ(prefs.recent[0], fs::path("\\shows\\\\3.skp"));
  EXPECT_EQ(prefs.recent[1], fs::path("/shows/9.skp"));
  EXPECT_EQ(prefs.recent[9], fs::path("/shows/0.skp"));
  // An eleventh path pushes out the oldest, so 0 goes and 1 becomes the last.
  prefs.add_recent("/shows/new.skp");
  ASSERT_EQ(prefs.recent.size(), 10u);
  EXPECT_EQ(prefs.recent[0], fs::path("/shows/new.skp"));
  EXPECT_EQ(prefs.recent[9], fs::path("/shows/1.skp"));
  prefs.add_recent("/shows/NEW.skp");
  EXPECT_EQ(prefs.recent[1], fs::path("/shows/new.skp"));
}

}  // namespace
}  // namespace tarnis
