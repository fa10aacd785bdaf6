/*
 * Pins the texts shown for fixture kinds, laser colours, light sources and composition sources,
 * and the order in which a typed text finds a Syphon server. The language is state shared by the
 * whole process: the label tests expect Vietnamese at their start, then switch through a scoped
 * guard. The guard's destructor puts Vietnamese back, so the tests can run in any order.
 */
#include "app/labels.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "i18n/i18n.hpp"
#include "session/labels.hpp"

namespace tarnis::app {
namespace {

// Sets a language for one test and puts Vietnamese back after it.
struct Language {
  // The guard has to be a named local: an unnamed temporary would put Vietnamese back at the end
  // of its own statement.
  explicit Language(std::string_view code) { i18n::set_language(code); }
  // Goes back to Vietnamese, not to the language before, so an inner guard that ends does not
  // bring back the outer one's language.
  ~Language() { i18n::set_language("vi"); }
};

TEST(Labels, FixtureKindsInBothLanguages) {
  // A number that is no fixture kind gets the Spot label.
  EXPECT_EQ(fixture_kind_label(255), fixture_kind_label(project::FixtureKind::Spot));
  EXPECT_EQ(fixture_kind_label(project::FixtureKind::Spot), "Spot (đầu quay)");
  EXPECT_EQ(fixture_kind_label(project::FixtureKind::Batten), "Thanh LED / batten");
  const Language en("en");
  // The fallback label follows the language as well.
  EXPECT_EQ(fixture_kind_label(255), "Spot (moving head)");
  EXPECT_EQ(fixture_kind_label(project::FixtureKind::Par), "PAR (static)");
  EXPECT_EQ(fixture_kind_label(project::FixtureKind::Batten), "Thanh LED / batten");  // never translated
  EXPECT_EQ(laser_color_label(project::LaserColor::Green), "Green (532 nm)");
  EXPECT_EQ(light_source_label(project::LightSource::Off), "Lights off");
}

TEST(Labels, CompositionSources) {
  using namespace project;
  // Only the last part of the path is shown.
  EXPECT_EQ(session::comp_source_label(ImageFile{"/a/c.png"}), "Ảnh: c.png");
  EXPECT_EQ(session::comp_source_label(NoSignal{}), "Không có");
  const Language en("en");
  EXPECT_EQ(session::comp_source_label(ImageFile{"/a/c.png"}), "Image: c.png");
  // A name that looks like a template is data.
  EXPECT_EQ(session::comp_source_label(ImageFile{"/a/{x}}.png"}), "Image: {x}}.png");
  EXPECT_EQ(session::comp_source_label(VideoFile{"/v/show.mp4"}), "Video: show.mp4");
  EXPECT_EQ(session::comp_source_label(NdiStream{"HOST (Arena)"}), "NDI: HOST (Arena)");
  EXPECT_EQ(session::comp_source_label(SyphonStream{"Main"}), "Syphon: Main");
  EXPECT_EQ(session::comp_source_label(TestPattern{}), "Test pattern");
  EXPECT_EQ(session::comp_source_label(NoSignal{}), "None");
  EXPECT_EQ(session::comp_source_label(ImageFile{""}), "Image: ");
  // The test pattern is named in the interface's language too.
  const Language de("de");
  EXPECT_EQ(session::comp_source_label(TestPattern{}), "Testbild");
}

TEST(SyphonLookup, LabelThenNameThenContains) {
  const std::vector<SyphonServer> servers{
      {"id-1", "Arena", "Main"},
      {"id-2", "", "Main"},
      {"id-3", "Resolume", ""},
      {"id-4", "", ""},
  };
  // "Main" finds id-2 although id-1 comes first in the list, so the whole list is tried by label
  // before names count. "resol" and "ID-4" match only with case ignored.
  const struct {
    const char* text;
    const char* id;  // nullptr: none
  } cases[] = {
      {"Arena \u2013 Main", "id-1"},
      {"Main", "id-2"},  // the label "Main" before the first server's name
      {"Arena", "id-1"},
      {"resol", "id-3"},
      {"ID-4", "id-4"},
      {"", "id-1"},
      {"nothing", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto found = find_syphon_server(servers, c.text);
    if (c.id == nullptr) {
      EXPECT_FALSE(found);
    } else {
      // Stops the test here on a miss, because the next line reads through the optional.
      ASSERT_TRUE(found);
      EXPECT_EQ(found->id, c.id);
    }
  }
  EXPECT_FALSE(find_syphon_server({}, ""));
}

}  // namespace
}  // namespace tarnis::app
