#include "app/status_items.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "i18n/shown.hpp"

namespace tarnis::app {
namespace {

using Kind = StatusItem::Kind;
using project::LightSource;

// The row as one list of words: "|" for a separator, "~" before an item
// drawn with a spinner.
std::vector<std::string> words(const StatusRow& row) {
  std::vector<std::string> out;
  for (const StatusItem& item : row.items) {
    if (item.kind == Kind::Separator) {
      out.emplace_back("|");
    } else {
      out.push_back((item.spinner ? "~" : "") + item.text);
    }
  }
  return out;
}

// The texts of the items that start with `prefix`.
std::vector<std::string> items_starting(const StatusRow& row, std::string_view prefix) {
  std::vector<std::string> out;
  for (const StatusItem& item : row.items) {
    if (item.text.starts_with(prefix)) out.push_back(item.text);
  }
  return out;
}

StatusInputs busy_show() {
  StatusInputs in;
  in.smoothed_fps = 59.6f;
  in.gpu_valid = true;
  in.gpu_load = 0.424f;
  in.res_scale = 0.9f;
  in.render = StatusInputs::RenderFigures{1'460'000, 12, 34};
  in.lights = StatusInputs::Lights{5, false};
  in.model_path = "/shows/main stage.skp";
  in.adapter_text = "llvmpipe (Gl)";
  return in;
}

TEST(StatusRow, ItemsInOrderWithSeparators) {
  const StatusRow row = status_row(busy_show());
  EXPECT_EQ(words(row), (std::vector<std::string>{"60 fps", "GPU 42%", "độ nét 90%", "|",
                                                  "1.5 triệu tam giác · 12 draw · 34 vật đang vẽ", "|",
                                                  "Comp 1920×1080", "|", "💡 5 đèn · tự chạy", "|",
                                                  "main stage.skp"}));
  EXPECT_EQ(row.right, "llvmpipe (Gl)");
  EXPECT_EQ(row.items[1].hover, "Phần thời gian GPU app đang dùng để vẽ 3D");
  EXPECT_EQ(row.items[2].hover, "Tự giảm độ phân giải để giữ mượt (tắt ở tab Ánh sáng)");

  // A fresh start: no GPU timings, no scene, no engine, no model. The
  // composition item always shows.
  EXPECT_EQ(words(status_row(StatusInputs{})), (std::vector<std::string>{"0 fps", "|", "Comp 1920×1080", "|"}));
}

// Thousands below a million, so a small model does not read "0.0 million".
TEST(StatusRow, TriangleCountInThousandsBelowAMillion) {
  const struct {
    std::uint64_t triangles;
    const char* shown;
  } cases[] = {
      {0, "0.0 nghìn tam giác · 1 draw · 2 vật đang vẽ"},
      {1'234, "1.2 nghìn tam giác · 1 draw · 2 vật đang vẽ"},
      {45'000, "45.0 nghìn tam giác · 1 draw · 2 vật đang vẽ"},
      {999'949, "999.9 nghìn tam giác · 1 draw · 2 vật đang vẽ"},
      {999'950, "1.0 triệu tam giác · 1 draw · 2 vật đang vẽ"},
      {12'340'000, "12.3 triệu tam giác · 1 draw · 2 vật đang vẽ"},
  };
  for (const auto& c : cases) {
    StatusInputs in;
    in.render = StatusInputs::RenderFigures{c.triangles, 1, 2};
    EXPECT_THAT(items_starting(status_row(in), ""), ::testing::Contains(std::string(c.shown))) << c.triangles;
  }
}

TEST(StatusRow, SharpnessOnlyBelowFullScale) {
  const struct {
    float scale;
    std::vector<std::string> shown;
  } cases[] = {
      {1.0f, {}},
      {0.996f, {}},
      {0.995f, {}},
      {0.99f, {"độ nét 99%"}},
      {0.4f, {"độ nét 40%"}},
  };
  for (const auto& c : cases) {
    StatusInputs in;
    in.res_scale = c.scale;
    EXPECT_EQ(items_starting(status_row(in), "độ nét"), c.shown) << c.scale;
  }
}

TEST(StatusRow, CompositionSize) {
  const struct {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> received;
    std::size_t extras;
    std::string shown;
  } cases[] = {
      {std::pair<std::uint32_t, std::uint32_t>{3840, 2160}, 2, "Comp 3840×2160 + 2 comp khác"},
      {std::nullopt, 2, "Comp 1280×720 + 2 comp khác"},  // the project's size until a frame arrives
      {std::pair<std::uint32_t, std::uint32_t>{3840, 2160}, 0, "Comp 3840×2160"},
      {std::nullopt, 0, "Comp 1280×720"},
  };
  for (const auto& c : cases) {
    StatusInputs in;
    in.project_comp_size = {1280, 720};
    in.real_comp_size = c.received;
    in.extra_comps = c.extras;
    EXPECT_EQ(items_starting(status_row(in), "Comp"), std::vector<std::string>{c.shown}) << c.shown;
  }
}

TEST(StatusRow, LightsMode) {
  const struct {
    bool enabled;
    LightSource source;
    bool following;
    std::string shown;
  } cases[] = {
      {true, LightSource::Off, false, "💡 12 đèn · tắt"},
      {true, LightSource::Off, true, "💡 12 đèn · tắt"},  // off wins over received DMX
      {false, LightSource::Auto, true, "💡 12 đèn · tắt"},
      {true, LightSource::Auto, true, "💡 12 đèn · theo Art-Net/sACN"},
      {true, LightSource::Dmx, true, "💡 12 đèn · theo Art-Net/sACN"},
      {true, LightSource::Auto, false, "💡 12 đèn · tự chạy"},
      {true, LightSource::Builtin, false, "💡 12 đèn · tự chạy"},
  };
  for (const auto& c : cases) {
    StatusInputs in;
    in.lights = StatusInputs::Lights{12, c.following};
    in.lights_enabled = c.enabled;
    in.light_source = c.source;
    EXPECT_EQ(items_starting(status_row(in), "💡"), std::vector<std::string>{c.shown}) << c.shown;
  }
  // No engine, no item, whatever the settings say.
  StatusInputs none;
  none.light_source = LightSource::Off;
  EXPECT_TRUE(items_starting(status_row(none), "💡").empty());
}

TEST(StatusRow, BackgroundWork) {
  const struct {
    std::optional<std::string> label;
    bool rebuilding;
    std::optional<std::filesystem::path> model;
    std::vector<std::string> last;  // the row's items after the composition's separator
  } cases[] = {
      {"Đang đọc a.skp…", true, "/m/b.skp", {"~Đang đọc a.skp…"}},  // the load label wins
      {std::nullopt, true, "/m/b.skp", {"~Đang dựng lại scene…"}},
      {std::nullopt, false, "/m/b.skp", {"b.skp"}},
      {std::nullopt, false, "/m/bad\xff.skp", {"bad\xEF\xBF\xBD.skp"}},  // shown as valid text
      {std::nullopt, false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    StatusInputs in;
    in.pending_load = c.label;
    in.rebuilding = c.rebuilding;
    in.model_path = c.model;
    const std::vector<std::string> all = words(status_row(in));
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 4, all.end()), c.last);
  }
}

// The failures kept until dismissed stand first, the save's before the
// open's: the figures after them change width from frame to frame and items
// come and go (the GPU figure, the sharpness, work under way), so the
// buttons that dismiss them never move. Everything else keeps its order.
TEST(StatusRow, KeptFailuresComeFirst) {
  StatusInputs in = busy_show();
  in.open_failure = "Lỗi đọc /a.skp: hỏng";
  in.save_failure = "Lỗi lưu: /b.tarnis.json: Permission denied (os error 13)";
  const StatusRow row = status_row(in);
  EXPECT_EQ(words(row), (std::vector<std::string>{"Lỗi lưu: /b.tarnis.json: Permission denied (os error 13)",
                                                  "Lỗi đọc /a.skp: hỏng", "|", "60 fps", "GPU 42%", "độ nét 90%",
                                                  "|", "1.5 triệu tam giác · 12 draw · 34 vật đang vẽ", "|",
                                                  "Comp 1920×1080", "|", "💡 5 đèn · tự chạy", "|",
                                                  "main stage.skp"}));
  EXPECT_EQ(row.items[0].failure, StatusItem::Failure::Save);
  EXPECT_EQ(row.items[1].failure, StatusItem::Failure::Open);
  EXPECT_EQ(row.items[1].hover, "Lỗi đọc /a.skp: hỏng");  // the whole text, however much the bar shows
  for (std::size_t i = 2; i < row.items.size(); ++i) EXPECT_EQ(row.items[i].failure, StatusItem::Failure::None);

  in.save_failure.reset();
  in.gpu_valid = false;
  EXPECT_EQ(words(status_row(in)).front(), "Lỗi đọc /a.skp: hỏng");

  // What an open took out of its project stands with them, after the open's.
  in.open_notice = "Đã bỏ 13 màn LED trùng khi mở project";
  const StatusRow noticed = status_row(in);
  ASSERT_GE(noticed.items.size(), 3u);
  EXPECT_EQ(noticed.items[1].text, "Đã bỏ 13 màn LED trùng khi mở project");
  EXPECT_EQ(noticed.items[1].failure, StatusItem::Failure::OpenNotice);
  EXPECT_EQ(noticed.items[2].kind, StatusItem::Kind::Separator);
}

// The built-in sample stage reads in the interface's language.
TEST(StatusRow, SampleStageIsNamedInTheLanguage) {
  StatusInputs in;
  in.model_path = "Sân khấu mẫu (Velmora Stage).skp";
  EXPECT_EQ(words(status_row(in)).back(), "Sân khấu mẫu (Velmora Stage).skp");
  i18n::set_language("en");
  EXPECT_EQ(words(status_row(in)).back(), "Sample stage (Velmora Stage).skp");
  i18n::set_language("vi");
}

TEST(Toast, VisibleForEightSecondsWithPanels) {
  using namespace std::chrono_literals;
  const std::chrono::steady_clock::time_point shown{};
  const auto at = [&](auto dt) { return shown + std::chrono::duration_cast<std::chrono::steady_clock::duration>(dt); };
  EXPECT_TRUE(toast_visible(shown, at(0s), true));
  EXPECT_TRUE(toast_visible(shown, at(8.0s), true));
  EXPECT_FALSE(toast_visible(shown, at(8.01s), true));
  EXPECT_FALSE(toast_visible(shown, at(8s + 1ns), true));
  EXPECT_FALSE(toast_visible(shown, at(0s), false));
  EXPECT_FALSE(toast_visible(shown, at(4s), false));
}

// The status is kept in the source language and translated as it is read,
// so a language switch reaches a status the receiver set long before.
TEST(SharedStatus, CopiesTheTextUnderItsLockInTheLanguageOfTheMoment) {
  EXPECT_EQ(read_shared_text(std::nullopt), "");
  std::optional<video::VideoInput> input = video::VideoInput::new_(project::NoSignal{});
  input->slot()->set_status(i18n::deferred(i18n::key("Ảnh {w}×{h}"), i18n::arg("w", 4), i18n::arg("h", 4)));
  const std::string copy = read_shared_text(input);
  input->slot()->set_status(i18n::deferred(i18n::key("Lỗi mở ảnh: {e}"), i18n::arg("e", "x")));
  EXPECT_EQ(copy, "Ảnh 4×4");
  EXPECT_EQ(read_shared_text(input), "Lỗi mở ảnh: x");
  i18n::set_language("en");
  EXPECT_EQ(read_shared_text(input), "Could not open the image: x");
  i18n::set_language("de");
  EXPECT_EQ(read_shared_text(input), "Fehler beim Öffnen des Bilds: x");
  i18n::set_language("vi");
  // The grab time is the receiver's measure of its last frame.
  EXPECT_EQ(read_shared_f32(std::nullopt), 0.0f);
  EXPECT_EQ(read_shared_f32(input), 0.0f);
  input->slot()->publish(video::VideoFrame{}, 3.25f);
  EXPECT_EQ(read_shared_f32(input), 3.25f);
  input->slot()->publish(video::VideoFrame{}, 0.5f);
  EXPECT_EQ(read_shared_f32(input), 0.5f);
}

}  // namespace
}  // namespace tarnis::app
