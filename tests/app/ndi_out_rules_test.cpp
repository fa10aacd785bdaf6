// The NDI outputs window's plain rules: the outputs the add row makes, how
// a picture choice and a running output read, and which camera views the
// outputs keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/ndi_ui/ndi_out_rules.hpp"
#include "app/work/outputs.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {
namespace {

// The expected labels are Vietnamese literals, so each test starts by choosing that language,
// whatever ran before it.
class NdiOutRules : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_language("vi"); }
};

// The count of existing outputs numbers a comp from the second on: 0 gives the bare name, 1 gives
// "Comp 2". The view and camera rows pass 5, and their names show no trace of it.
TEST_F(NdiOutRules, NewOutputsAreNamedByKindAndPlace) {
  struct Case {
    NdiNewOutput kind;
    std::size_t existing;
    std::string name;
    // The type held tells the sources apart: a 32-bit number is a comp, a 64-bit number a saved
    // camera view. The integer widths in the rows must therefore stay explicit.
    project::NdiOutputSource what;
    std::uint32_t width, height;
  };
  const std::vector<Case> cases{
      {NdiNewOutput::Comp, 0, "Velmora Stage Comp", std::uint32_t{0}, 3840, 2160},
      {NdiNewOutput::Comp, 1, "Velmora Stage Comp 2", std::uint32_t{0}, 3840, 2160},
      {NdiNewOutput::Comp, 2, "Velmora Stage Comp 3", std::uint32_t{0}, 3840, 2160},
      {NdiNewOutput::View, 5, "Velmora Stage View", project::NdiView{}, 1920, 1080},
      {NdiNewOutput::Camera, 5, "Velmora Stage Cam 1", std::uint64_t{0}, 1920, 1080},
  };
  for (const Case& c : cases) {
    const project::NdiOutput out = new_ndi_output(c.kind, c.existing);
    EXPECT_EQ(out.name, c.name);
    EXPECT_EQ(out.what, c.what) << c.name;
    EXPECT_EQ(out.width, c.width) << c.name;
    EXPECT_EQ(out.height, c.height) << c.name;
    EXPECT_TRUE(out.enabled);
    EXPECT_EQ(out.fps, 30.0f);
  }
}

TEST_F(NdiOutRules, PictureChoicesReadAsTheWindowNamesThem) {
  // The second name holds printf and format placeholders, so a label that used it as a format
  // string would come out different.
  const std::vector<project::CameraPreset> presets{{"Cam A", {}}, {"%s%n {}", {}}};
  struct Case {
    project::NdiOutputSource what;
    std::string label;
  };
  // Comp numbers are shown as they are, but a camera index without a preset is shown one higher: 2
  // reads #3. For the largest index that sum no longer fits 64 bits, and wrapping would read #0.
  const std::vector<Case> cases{
      {project::NdiView{}, "Hình 3D đang xem"},
      {std::uint32_t{0}, "Comp nhận vào (Syphon / NDI)"},
      {std::uint32_t{3}, "Comp phụ 3"},
      {std::uint64_t{0}, "Góc máy: Cam A"},
      {std::uint64_t{1}, "Góc máy: %s%n {}"},  // a user's name is shown as it is
      {std::uint64_t{2}, "Góc máy: #3"},
      {std::numeric_limits<std::uint64_t>::max(), "Góc máy: #18446744073709551616"},
  };
  for (const Case& c : cases) EXPECT_EQ(ndi_output_label(presets, c.what), c.label);

  // Comp 0 comes on top of the counted comps, so counts of 2 and 2 give comps 0 to 2 but cameras 0
  // and 1.
  const std::vector<project::NdiOutputSource> choices = ndi_output_choices(2, 2);
  const std::vector<project::NdiOutputSource> expected{project::NdiView{}, std::uint32_t{0}, std::uint32_t{1},
                                                       std::uint32_t{2},   std::uint64_t{0}, std::uint64_t{1}};
  EXPECT_EQ(choices, expected);
}

TEST_F(NdiOutRules, StatusLinesOfRunningAndFailedOutputs) {
  // The rate arrives in hundredths and the time in thousandths of the unit shown: 2990 reads 29.9
  // fps, 1200 reads 1.2 ms.
  EXPECT_EQ(ndi_running_line({2, 2990, 3, 1200}, 1280, 720),
            "● 2 máy đang nhận · 1280×720 · 29.9 fps · 3 khung bỏ · 1.2 ms");
  EXPECT_EQ(ndi_running_line({0, 0, 0, 0}, 2, 2), "● chưa có máy nhận · 2×2 · 0.0 fps · 0 khung bỏ · 0.0 ms");
  EXPECT_EQ(ndi_failed_line("{} %s"), "✖ {} %s");
}

// An output of a saved view that is not there says so, instead of a sender
// line that waits for receivers of nothing.
TEST_F(NdiOutRules, SavedViewThatIsNotThereSaysSo) {
  const std::vector<project::CameraPreset> none;
  const std::vector<project::CameraPreset> one{{"FOH", project::Camera{}}};
  // An empty list and an index past the end get different messages; only the first asks the user
  // to save a view.
  EXPECT_EQ(ndi_missing_view_line(none, std::uint64_t{0}),
            "✖ Chưa có góc máy đã lưu nào để gửi (lưu một góc ở tab Góc nhìn).");
  EXPECT_EQ(ndi_missing_view_line(one, std::uint64_t{1}), "✖ Góc máy đã lưu này không còn nữa: không có gì để gửi.");
  EXPECT_EQ(ndi_missing_view_line(one, std::uint64_t{0}), std::nullopt);
  EXPECT_EQ(ndi_missing_view_line(none, project::NdiView{}), std::nullopt);
  EXPECT_EQ(ndi_missing_view_line(none, std::uint32_t{0}), std::nullopt);
  i18n::set_language("en");
  EXPECT_EQ(ndi_missing_view_line(none, std::uint64_t{0}),
            "✖ There is no saved camera view to send (save one in the Cameras tab).");
  i18n::set_language("vi");
}

TEST_F(NdiOutRules, OnlyEnabledCameraOutputsWithinTheSenderLimitKeepViews) {
  const auto output = [](bool enabled, project::NdiOutputSource what) {
    project::NdiOutput o;
    o.enabled = enabled;
    o.what = what;
    return o;
  };
  std::vector<project::NdiOutput> outputs{output(true, project::NdiView{}), output(true, std::uint64_t{0}),
                                          output(false, std::uint64_t{0}), output(true, std::uint64_t{7}),
                                          output(true, std::uint32_t{0})};
  // Each id is 0x4D110000 plus the output's place in the list, not its camera number: place 3
  // keeps its view although it sends camera 7.
  EXPECT_EQ(Outputs::ndi_output_view_ids(outputs), (std::vector<std::uint64_t>{0x4D110001, 0x4D110003}));

  // Places 5 to 69 become enabled camera outputs, so only the sender limit can make 63 the last
  // place kept.
  outputs.resize(70, output(true, std::uint64_t{0}));
  const std::vector<std::uint64_t> ids = Outputs::ndi_output_view_ids(outputs);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), 0x4D110000u + 63) << "outputs past the 64th get no sender, so no view";
}

}  // namespace
}  // namespace tarnis::app
