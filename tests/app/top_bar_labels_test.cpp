#include "app/top_bar_labels.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <filesystem>
#include <string>

#include "app/product.hpp"
#include "i18n/i18n.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

TEST(TopBarLabels, ZoomButtonAndMenuSelection) {
  struct Case {
    float zoom;
    const char* label;
    int selected;  // index into kZoomFactors, -1: none
  };
  const Case cases[] = {
      {1.005f, "🔍 100%", 3},  // close enough to 100 % to mark it
      {1.02f, "🔍 102%", -1},
      {1.33f, "🔍 133%", -1},  // a factor the menu does not offer
      {0.7f, "🔍 70%", 0},
      {1.25f, "🔍 125%", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zoom_button_label(c.zoom), c.label) << c.zoom;
    for (std::size_t i = 0; i < kZoomFactors.size(); ++i)
      EXPECT_EQ(zoom_factor_selected(c.zoom, kZoomFactors[i]), static_cast<int>(i) == c.selected) << c.zoom << " " << i;
  }
  EXPECT_EQ(zoom_percent(1.25f), "125%");
}

TEST(TopBarLabels, ZoomKeysStepThroughTheMenuFactors) {
  struct Case {
    float zoom;
    bool larger;
    float next;
  };
  const Case cases[] = {
      {1.02f, true, 1.1f},   // between two factors: the next one up
      {1.02f, false, 1.0f},
      {1.005f, true, 1.1f},  // already shown as 100 %: never "up" to 100 %
      {1.005f, false, 0.9f},
      {1.0f, true, 1.1f},
      {1.25f, false, 1.1f},
      {1.5f, true, 1.5f},    // the ends hold
      {0.7f, false, 0.7f},
      {2.0f, false, 1.5f},   // a larger zoom from the preferences comes back in range
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(zoom_step(c.zoom, c.larger), c.next) << c.zoom << " " << c.larger;
  EXPECT_FLOAT_EQ(zoom_step(std::numeric_limits<float>::quiet_NaN(), true), 1.0f);
}

TEST(TopBarLabels, NdiOutCountsEnabledOutputsOnly) {
  project::NdiOutputs outputs;
  EXPECT_EQ(ndi_out_label(outputs), "📡 NDI out");
  outputs.outputs.resize(2);
  for (auto& o : outputs.outputs) o.enabled = false;
  EXPECT_EQ(ndi_out_label(outputs), "📡 NDI out");
  outputs.outputs.resize(4);  // two more, enabled
  EXPECT_EQ(ndi_out_label(outputs), "📡 NDI out (2)");
}

TEST(TopBarLabels, CompCountAndLanguageButton) {
  EXPECT_EQ(multi_comp_label(0), "➕ Nhiều comp");
  EXPECT_EQ(multi_comp_label(1), "🖥 2 comp");
  EXPECT_EQ(multi_comp_label(2), "🖥 3 comp");
  EXPECT_EQ(language_button_label(3), "🌐 日本語");
  EXPECT_EQ(language_button_label(0), "🌐 Tiếng Việt");
  EXPECT_EQ(language_button_label(200), "🌐 Español");  // clamped to the last entry
}

TEST(TopBarLabels, StatusIsCutByCharactersNotBytes) {
  // 60 characters, most of them two or three bytes long.
  std::string status;
  for (int i = 0; i < 20; ++i) status += "Đợi";
  std::string first42;
  for (int i = 0; i < 14; ++i) first42 += "Đợi";
  EXPECT_EQ(comp_status_short(status), first42);
  EXPECT_EQ(comp_status_short("ok"), "ok");
  EXPECT_EQ(comp_status_short("bad \xFF byte"), "bad \uFFFD byte");
}

TEST(TopBarLabels, SnapshotNameUsesWholeSeconds) {
  using namespace std::chrono;
  const system_clock::time_point at{seconds(1'700'000'000) + milliseconds(999)};
  EXPECT_EQ(snapshot_file_name(at), "VelmoraStage_1700000000.png");
  EXPECT_EQ(snapshot_file_name(system_clock::time_point{} - seconds(5)), "VelmoraStage_0.png");
}

TEST(TopBarLabels, RecentEntries) {
  const test::TempDir dir;
  const std::filesystem::path file = dir.path() / "show.tarnis.json";
  { std::ofstream(file) << "{}"; }
  std::filesystem::create_directory(dir.path() / "folder");

  struct Case {
    std::filesystem::path path;
    std::string label;
    bool enabled;
  };
  const Case cases[] = {
      {file, "show.tarnis.json", true},
      {dir.path() / "folder", "folder", true},  // a folder exists too
      {dir.path() / "gone.skp", "gone.skp", false},
      {"Sân khấu mẫu (Velmora Stage).skp", "Sân khấu mẫu (Velmora Stage).skp", true},
      {"/", "", true},  // no final component: an empty label
      {dir.path() / "b\xFF" "d.skp", "b\uFFFD" "d.skp", false},
  };
  for (const Case& c : cases) {
    const RecentEntry entry = recent_entry(c.path);
    EXPECT_EQ(entry.label, c.label) << c.path;
    EXPECT_EQ(entry.enabled, c.enabled) << c.path;
  }
  EXPECT_EQ(recent_entry("/").hover, "/");
}

// The built-in sample stage is no file: its name is the interface's, in
// the title, the status bar, the recent files and the name Save As
// proposes; any other file keeps its own name.
TEST(TopBarLabels, SampleStageIsNamedInTheInterfaceLanguage) {
  const std::filesystem::path sample("Sân khấu mẫu (Velmora Stage).skp");
  EXPECT_EQ(shown_file_name(sample), "Sân khấu mẫu (Velmora Stage).skp");
  EXPECT_EQ(proposed_project_name(sample), "Sân khấu mẫu (Velmora Stage).tarnis.json");
  EXPECT_EQ(shown_file_name("/shows/Sân khấu mẫu (Velmora Stage).skp"), "Sân khấu mẫu (Velmora Stage).skp")
      << "a real file of that name is a file";
  i18n::set_language("de");
  EXPECT_EQ(shown_file_name(sample), "Beispielbühne (Velmora Stage).skp");
  EXPECT_EQ(proposed_project_name(sample), "Beispielbühne (Velmora Stage).tarnis.json");
  EXPECT_EQ(recent_entry(sample).label, "Beispielbühne (Velmora Stage).skp");
  EXPECT_EQ(shown_file_name("/shows/Halle 3.skp"), "Halle 3.skp");
  EXPECT_EQ(proposed_project_name("/shows/Halle 3.skp"), "Halle 3.tarnis.json");
  EXPECT_EQ(viewer_title(sample), "Velmora Stage — Beispielbühne (Velmora Stage)") << "the phone viewer's page";
  EXPECT_EQ(viewer_title(std::filesystem::path("/shows/Halle 3.skp")), "Velmora Stage — Halle 3");
  EXPECT_EQ(viewer_title(std::nullopt), "Velmora Stage");
  i18n::set_language("en");
  EXPECT_EQ(window_title(std::nullopt, sample), "Velmora Stage — Sample stage (Velmora Stage).skp");
  EXPECT_EQ(viewer_title(sample), "Velmora Stage — Sample stage (Velmora Stage)");
  i18n::set_language("vi");
}

}  // namespace
}  // namespace tarnis::app
