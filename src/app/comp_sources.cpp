// Where the comps take their pictures from: the source picker that opens
// below a comp's source combo box (the top bar's for the main comp, each
// row's in the Multiple comps window, multi_comp_window.cpp, for the extra
// comps).
//
// Source names and status texts come from the network, ffmpeg and the NDI
// runtime: they are only ever shown (never an ImGui format or id), and the
// lists they fill are clipped to the rows in view, so a network full of
// sources or a project with a great many comps stays quick and usable.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/comp_sources.hpp"
#include "app/clipped_rows.hpp"
#include "app/comp_source_rules.hpp"
#include "app/fonts.hpp"
#include "app/status_items.hpp"
#include "app/ui.hpp"
#include "app/work/documents.hpp"
#include "i18n/i18n.hpp"
#include "session/labels.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

constexpr ui::Rgb kErrorRed{255, 128, 128};

}  // namespace

std::optional<project::CompSource> comp_source_menu(session::Session& s, Documents& documents,
                                                    const project::CompSource& current, std::uint32_t target) {
  const project::Project& project = s.project;
  // The list as published now: the finder's thread publishes a new one
  // beside it at any moment, never changing this one.
  const video::ndi::SourceNames listed = s.ndi ? s.ndi_source_list() : video::ndi::no_source_names();
  const std::vector<std::string>& names = *listed;
  PickerFacts facts;
  facts.has_map = project.led_map.has_value();
  facts.ndi_loaded = s.ndi != nullptr;
  facts.no_sources = names.empty();
  facts.load_error = s.ndi_error.has_value();

  std::optional<project::CompSource> picked;
  const auto file_entry = [&](std::string_view shown, std::string_view id, bool video) {
    if (!ui::button(shown, id)) return;
    // A dialog already open keeps its own target; this click is ignored.
    const DialogPurpose purpose = video ? DialogPurpose::CompVideo : DialogPurpose::CompImage;
    documents.open_file_dialog(DialogRequest{purpose, target}, comp_file_dialog(video), platform::DialogMode::PickFile);
    ImGui::CloseCurrentPopup();
  };

  for (const PickerEntry entry : picker_layout(facts)) {
    switch (entry) {
      case PickerEntry::TestPattern:
        if (ui::selectable(i18n::tr("Test pattern (theo màn LED)"), "pattern",
                           std::holds_alternative<project::TestPattern>(current)))
          picked = project::TestPattern{};
        break;
      case PickerEntry::MapPicture: {
        project::CompSource map = project::ImageFile{project.led_map->image};
        if (ui::selectable(i18n::tr("🗺 Hình map LED"), "map_picture", current == map)) picked = std::move(map);
        break;
      }
      case PickerEntry::Separator:
        ui::separator();
        break;
      case PickerEntry::NdiSearching:
        ui::weak(i18n::tr("Đang tìm nguồn NDI…"));
        break;
      case PickerEntry::NdiSources: {
        const auto* ndi = std::get_if<project::NdiStream>(&current);
        std::string shown;
        clipped_rows(0, names.size(), [&](std::size_t i) {
          const ui::IdScope scope("ndi", i);
          shown.assign(kNdiEntryPrefix);
          shown += names[i];
          if (ui::selectable(shown, "source", ndi != nullptr && ndi->name == names[i]))
            picked = project::NdiStream{names[i]};
        });
        break;
      }
      case PickerEntry::NdiLoad:
        // Loads the runtime and starts the finder: the next frames list
        // what it finds, or show why it failed.
        if (ui::button(i18n::tr("🔌 Bật NDI (tìm nguồn Resolume)"), "ndi_load")) s.ensure_ndi();
        break;
      case PickerEntry::NdiLoadError:
        // A load just made above has cleared the error.
        if (s.ndi_error) ui::text_coloured(*s.ndi_error, kErrorRed);
        break;
      case PickerEntry::SyphonNote:
        ui::weak(i18n::tr("Syphon chỉ có trên macOS (cùng máy). Máy khác → dùng NDI."));
        break;
      case PickerEntry::ImageFile:
        file_entry(i18n::tr("🖼 Ảnh comp (PNG/JPG)…"), "image_file", false);
        break;
      case PickerEntry::VideoFile:
        file_entry(i18n::tr("🎞 File video (cần ffmpeg)…"), "video_file", true);
        break;
    }
  }
  return picked;
}

}  // namespace tarnis::app
