// Set-up files as the server leaves them in an edition folder: the
// preferences file is often only a pointer to the active preset.

#include "resolume/setup_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/resolume_setup_writer.hpp"
#include "support/temp_dir.hpp"
#include "util/read_error.hpp"

namespace tarnis::resolume {
namespace {

namespace fs = std::filesystem;

using test::XmlScreen;
using test::XmlSlice;

// One screen with one slice named `slice`, so that set-ups tell apart.
std::string setup_named(const std::string& slice) {
  XmlScreen screen{.name = "Totem"};
  screen.slices = {XmlSlice{.id = 7, .name = slice}};
  return test::advanced_output_xml({screen});
}

// Each test gets its own temporary edition folder, fills it with write() and pointer(), then hands
// the preferences path to load_setup_file().
class SetupFiles : public ::testing::Test {
 protected:
  // Returns the full path so that tests can compare it with the watched list. An existing file is
  // replaced, and the temporary stream closes at the end of its statement, so the text is on disk
  // before a loader opens it.
  fs::path write(const fs::path& relative, const std::string& text) {
    const fs::path path = edition_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Always writes the same preferences file, so a path kept from an earlier call stays valid and
  // then reads the new pointer.
  fs::path pointer(const std::string& preset) {
    return write("Preferences/AdvancedOutput.xml", test::preset_pointer_xml(preset));
  }
  // Gives an empty string when there are no slices, so a wrong load fails the comparison instead
  // of indexing an empty vector.
  static std::string slice_name(const LoadedSetup& loaded) {
    return loaded.setup.slices.empty() ? std::string() : loaded.setup.slices[0].name;
  }

  // Must stay declared before edition_, whose initializer uses it.
  test::TempDir root_{"tarnis-resolume"};
  fs::path edition_ = root_ / "Resolume Arena";
};

TEST(ParseScreenSetup, ReportsThePresetPointer) {
  // Outer spaces and tabs are trimmed, a missing attribute gives an empty name, and character
  // references are decoded while inner spaces stay.
  const struct {
    const char* text;
    const char* preset;
  } cases[] = {
      {"<ScreenSetup name=\"ScreenSetup\" presetFile=\" 211024-all \t\"/>", "211024-all"},
      {"<ScreenSetup name=\"ScreenSetup\"/>", ""},
      {"<ScreenSetup presetFile=\"a\"><ScreenSetup presetFile=\"b\"/></ScreenSetup>", "a"},  // the root's
      {"<ScreenSetup presetFile=\"Caf&#233; 2\"/>", "Caf\u00e9 2"},
  };
  for (const auto& c : cases) {
    const auto setup = parse_screen_setup(c.text);
    ASSERT_TRUE(setup.ok()) << c.text;
    EXPECT_EQ(setup->preset_file, c.preset) << c.text;
    EXPECT_TRUE(setup->screens.empty());
  }
}

TEST_F(SetupFiles, APointerReadsItsPresetAndWatchesBoth) {
  const fs::path in_use = pointer("211024-all");
  const fs::path second = write("Presets/AdvancedOutput/211024-all.xml", setup_named("TOTEM R3"));
  // Same preset name in a folder that is tried later; its slice name would show up if the order
  // were wrong.
  write("Presets/screensetup/211024-all.xml", setup_named("later folder"));

  auto loaded = load_setup_file(in_use);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->setup, parse_screen_setup(setup_named("TOTEM R3")).value());
  EXPECT_EQ(loaded->watched, (std::vector<fs::path>{in_use, second}));

  // The preset folders are tried in their order.
  const fs::path first = write("Presets/Advanced Output/211024-all.xml", setup_named("first folder"));
  // The pointer is unchanged, yet the new file in "Advanced Output" now wins over the one in
  // "AdvancedOutput", and takes its place in the watched list.
  loaded = load_setup_file(in_use);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(slice_name(*loaded), "first folder");
  EXPECT_EQ(loaded->watched, (std::vector<fs::path>{in_use, first}));

  // The server makes another preset active: the pointer names it.
  const fs::path other = write("Presets/Advanced Output/Other show.xml", setup_named("other"));
  pointer("  Other show ");
  loaded = load_setup_file(in_use);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(slice_name(*loaded), "other");
  EXPECT_EQ(loaded->watched, (std::vector<fs::path>{in_use, other}));

  // A file with screens is read as it stands, whatever its root names.
  std::string full = setup_named("own screens");
  const std::string root = "<ScreenSetup name=\"ScreenSetup\">";
  // If the writer's root tag ever changes, find() returns npos and replace() throws, so the test
  // cannot pass without the attribute in place.
  full.replace(full.find(root), root.size(), "<ScreenSetup name=\"ScreenSetup\" presetFile=\"211024-all\">");
  // Overwrites the pointer while the 211024-all presets still exist; following the attribute would
  // give "first folder".
  const fs::path plain = write("Preferences/AdvancedOutput.xml", full);
  loaded = load_setup_file(plain);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(slice_name(*loaded), "own screens");
  EXPECT_EQ(loaded->watched, (std::vector<fs::path>{plain}));
}

TEST_F(SetupFiles, APresetIsNeverFollowed) {
  const fs::path in_use = pointer("a");
  // The chain is preferences to a to b. Since b exists and has a slice, an empty result shows that
  // loading stopped at a, with a's own pointer left in preset_file.
  const fs::path a = write("Presets/Advanced Output/a.xml", test::preset_pointer_xml("b"));
  write("Presets/Advanced Output/b.xml", setup_named("b"));
  const auto loaded = load_setup_file(in_use);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_TRUE(loaded->setup.slices.empty());
  EXPECT_EQ(loaded->setup.preset_file, "b");
  EXPECT_EQ(loaded->watched, (std::vector<fs::path>{in_use, a}));
}

TEST_F(SetupFiles, APresetThatCannotBeReadIsAnError) {
  // Where a name that climbs out of the preset folder would lead: never read.
  write("Escape.xml", setup_named("escape"));
  // This file exists, so the "sub/deeper" case cannot fail merely because nothing is there.
  // Likewise "../../Escape" from "Presets/Advanced Output" would land on the Escape.xml in the
  // edition folder.
  write("Presets/Advanced Output/sub/deeper.xml", setup_named("deeper"));
  // The cut must fall inside the document: a set-up of 300 characters or fewer would stay whole
  // and load without an error.
  write("Presets/Advanced Output/broken.xml", setup_named("broken").substr(0, 300));
  // With no match in any preset folder, the error is expected to name the path in the first one.
  const fs::path missing = edition_ / "Presets" / "Advanced Output" / "gone.xml";
  const struct {
    const char* preset;
    std::vector<std::string> parts;  // the error text holds each
  } cases[] = {
      {"gone", {"\"gone\"", util::display_path(missing), "os error"}},
      {"broken", {"\"broken\"", util::display_path(edition_ / "Presets/Advanced Output/broken.xml"), "line"}},
      {"../../Escape", {"\"../../Escape\"", "không phải tên file"}},
      {"sub/deeper", {"\"sub/deeper\""}},
      {"..\\..\\Escape", {"\"..\\..\\Escape\""}},
  };
  for (const auto& c : cases) {
    const auto loaded = load_setup_file(pointer(c.preset));
    ASSERT_FALSE(loaded.ok()) << c.preset;
    const std::string text = loaded.error().text();
    EXPECT_TRUE(text.starts_with("Resolume đang dùng preset")) << text;
    // Parts are looked up independently, so their order in the message is not checked.
    for (const std::string& part : c.parts) EXPECT_NE(text.find(part), std::string::npos) << text << " / " << part;
  }
}

}  // namespace
}  // namespace tarnis::resolume
