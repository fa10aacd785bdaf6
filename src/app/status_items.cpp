/*
 * Builds the bottom bar's row from one frame's snapshot of inputs and keeps nothing between calls.
 * status_row appends to a single vector, so the order of its statements is the order on screen,
 * and the groups of figures each close with their own separator. Absent render or lights figures
 * drop their whole group, separator included. The toast test and the two video input readers stand
 * apart from the row.
 */
#include "app/status_items.hpp"

#include "app/top_bar_labels.hpp"

#include "i18n/i18n.hpp"
#include "scene/triangle_figure.hpp"
#include "session/session.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

StatusItem text_item(std::string text, std::string hover = {}) {
  StatusItem item;
  item.text = std::move(text);
  item.hover = std::move(hover);
  return item;
}

StatusItem separator() {
  StatusItem item;
  item.kind = StatusItem::Kind::Separator;
  return item;
}

// Off is tested before the DMX flag, so lights switched off in the project read as off even when
// the last frame came from received DMX.
std::string_view lights_mode(const StatusInputs& in, const StatusInputs::Lights& lights) {
  if (!in.lights_enabled || in.light_source == project::LightSource::Off) return i18n::tr("tắt");
  if (lights.following_dmx) return i18n::tr("theo Art-Net/sACN");
  return i18n::tr("tự chạy");
}

}  // namespace

StatusRow status_row(const StatusInputs& in) {
  StatusRow row;
  auto& items = row.items;

  // Kept until dismissed, so the reason is not lost with its toast.
  const auto failure = [&](const std::optional<std::string>& text, StatusItem::Failure kind) {
    if (!text) return;
    StatusItem item = text_item(*text, *text);
    // text_item leaves this at None; setting it is what makes the item a dismissible warning.
    item.failure = kind;
    items.push_back(std::move(item));
  };
  failure(in.save_failure, StatusItem::Failure::Save);
  failure(in.open_failure, StatusItem::Failure::Open);
  failure(in.open_notice, StatusItem::Failure::OpenNotice);
  // Nothing else has been pushed yet, so a non-empty row means at least one kept message; an item
  // added above this line would bring a stray separator.
  if (!items.empty()) items.push_back(separator());

  items.push_back(text_item(i18n::format("{:.0} fps", in.smoothed_fps)));
  if (in.gpu_valid) {
    // The load can pass 1, so 1.2 reads as 120%.
    items.push_back(text_item(i18n::format("GPU {:.0}%", in.gpu_load * 100.0f),
                              std::string(i18n::tr("Phần thời gian GPU app đang dùng để vẽ 3D"))));
  }
  // Below full scale only: the scale never sits exactly at 1 after a raise.
  if (in.res_scale < 0.995f) {
    // A scale of 0.994 still shows, as 99%; 0.996 shows nothing.
    items.push_back(text_item(i18n::tr_format("độ nét {:.0}%", in.res_scale * 100.0f),
                              std::string(i18n::tr("Tự giảm độ phân giải để giữ mượt (tắt ở tab Ánh sáng)"))));
  }
  items.push_back(separator());

  if (in.render) {
    const scene::TriangleFigure triangles = scene::triangle_figure(in.render->triangles);
    items.push_back(text_item(
        triangles.millions
            ? i18n::tr_format("{:.1} triệu tam giác · {} draw · {} vật đang vẽ", triangles.value,
                              in.render->draw_calls, in.render->objects_drawn)
            : i18n::tr_format("{:.1} nghìn tam giác · {} draw · {} vật đang vẽ", triangles.value,
                              in.render->draw_calls, in.render->objects_drawn)));
    items.push_back(separator());
  }

  const auto [cw, ch] = in.real_comp_size.value_or(in.project_comp_size);
  if (in.extra_comps > 0) {
    items.push_back(text_item(i18n::tr_format("Comp {cw}×{ch} + {n_in} comp khác", i18n::arg("cw", cw),
                                              i18n::arg("ch", ch), i18n::arg("n_in", in.extra_comps))));
  } else {
    items.push_back(text_item(i18n::format("Comp {}×{}", cw, ch)));
  }
  items.push_back(separator());

  if (in.lights) {
    const std::string_view mode = lights_mode(in, *in.lights);
    items.push_back(text_item(i18n::tr_format("💡 {} đèn · {mode}", in.lights->fixtures, i18n::arg("mode", mode))));
    items.push_back(separator());
  }

  // At most one of the three shows: a pending load hides a rebuild, and either hides the file
  // name.
  if (in.pending_load) {
    StatusItem item = text_item(*in.pending_load);
    item.spinner = true;
    items.push_back(std::move(item));
  } else if (in.rebuilding) {
    StatusItem item = text_item(std::string(i18n::tr("Đang dựng lại scene…")));
    item.spinner = true;
    items.push_back(std::move(item));
  } else if (in.model_path) {
    items.push_back(text_item(shown_file_name(*in.model_path)));
  }

  row.right = in.adapter_text;
  return row;
}

bool toast_visible(std::chrono::steady_clock::time_point shown_at, std::chrono::steady_clock::time_point now,
                   bool panels_visible) {
  // Shown at 10 s, a toast is drawn up to and including 18 s.
  return panels_visible && now - shown_at <= kToastDuration;
}

std::string read_shared_text(const std::optional<video::VideoInput>& input) {
  return session::input_status_text(input);
}

float read_shared_f32(const std::optional<video::VideoInput>& input) {
  // An input may exist without a slot, so both are tested before the slot is read.
  if (!input || !input->slot()) return 0.0f;
  return input->slot()->grab_ms();
}

}  // namespace tarnis::app
