// The session's composition inputs: one receiver per comp, restarted when
// its source changes; once per interface frame the newest frame of each is
// checked, shrunk to the GPU's limit and written into the composition atlas,
// and the screens' light colours follow the pictures. Also the NDI runtime
// and discovery, and installing an LED pixel map.

#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <variant>

#include <fmt/format.h>

#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "ledmap/analyse_map.hpp"
#include "ledmap/load_map.hpp"
#include "project/atomic_write.hpp"
#include "render/renderer.hpp"
#include "session/labels.hpp"
#include "session/session.hpp"
#include "stage/comp_layout.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"
#include "video/ndi_lib.hpp"

namespace tarnis::session {

namespace {

// Every composition size made here: a picture of a few pixels has no use,
// and one beyond the frame bound would never be allocated.
constexpr std::uint32_t kMinCompSide = 16;
constexpr std::uint32_t kMaxCompSide = 16384;

std::uint32_t comp_side(std::uint32_t v) { return std::clamp(v, kMinCompSide, kMaxCompSide); }

const std::string* ndi_name(const project::CompSource& source) {
  const auto* ndi = std::get_if<project::NdiStream>(&source);
  return ndi ? &ndi->name : nullptr;
}

// What the test pattern of comp `comp` draws: the enabled screens it feeds.
video::PatternSpec pattern_spec(const project::Project& project, std::uint32_t comp, std::uint32_t width,
                                std::uint32_t height) {
  video::PatternSpec spec;
  for (const auto& screen : project.screens) {
    if (!screen.enabled || screen.input != comp) continue;
    spec.outlines.push_back({screen.name, screen.rect});
  }
  spec.width = comp_side(width);
  spec.height = comp_side(height);
  spec.syphon_flip = project.syphon_flip;
  return spec;
}

// A frame that arrived: a frame that cannot be read safely is dropped here,
// before anything reads it (the renderer, the light colours, the grid).
std::optional<video::VideoFrame> readable(std::optional<video::FrameSlot::Arrival>& arrival) {
  if (!arrival) return std::nullopt;
  if (!frame_readable(arrival->frame)) {
    util::logger("tarnis::session")
        ->debug("comp frame dropped: {}x{} stride {}", arrival->frame.width, arrival->frame.height,
                arrival->frame.stride);
    return std::nullopt;
  }
  return std::move(arrival->frame);
}

// FNV-1a: stable across runs and platforms, which std::hash is not.
std::uint32_t path_hash(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The whole file, or none when it cannot be read.
std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

// ---- sources

void Session::set_main_source(project::CompSource source) {
  // The pattern set again (the screens it outlines or the comp size
  // changed): the running one takes the new spec, and nothing happens when
  // it draws that picture already. A restart would drop the signal and
  // draw everything again on a new thread, every frame of a drag.
  if (std::holds_alternative<project::TestPattern>(source) && main_input &&
      std::holds_alternative<project::TestPattern>(main_input->source()) &&
      main_input->redraw_pattern(pattern_spec(project, 0, project.comp_size[0], project.comp_size[1]))) {
    project.source = std::move(source);
    return;
  }
  if (ndi_name(source)) ensure_ndi();
  project.source = std::move(source);
  main_input.reset();
  main_signal = false;
  auto spec = pattern_spec(project, 0, project.comp_size[0], project.comp_size[1]);
  std::optional<std::string> url;
  if (const auto* name = ndi_name(project.source)) url = ndi_source_url(*name);
  main_input = video::VideoInput::start(project.source, ndi, std::move(url), std::move(spec));
}

void Session::apply_comp_source(std::size_t index) {
  if (index >= project.extra_sources.size()) return;
  if (index >= kMaxExtraComps) {
    // Each comp is a thread and perhaps an ffmpeg: later entries stay in the
    // project but are not started.
    if (!extra_comps_capped_logged) {
      extra_comps_capped_logged = true;
      push_log(i18n::tr_format("Chỉ chạy {} comp phụ đầu tiên", kMaxExtraComps));
    }
    return;
  }
  const project::CompSource& source = project.extra_sources[index];
  if (ndi_name(source)) ensure_ndi();
  if (comp_inputs.size() <= index) comp_inputs.resize(index + 1);
  CompInput& rec = comp_inputs[index];
  const auto comp = static_cast<std::uint32_t>(index + 1);
  // A comp that once received video keeps drawing its pattern at that size,
  // so switching to the pattern does not move its screens' pictures.
  const auto [w, h] = rec.size.value_or(std::pair{project.comp_size[0], project.comp_size[1]});
  // The pattern applied again: handed to the running one, as for the main comp.
  if (std::holds_alternative<project::TestPattern>(source) && rec.input &&
      std::holds_alternative<project::TestPattern>(rec.input->source()) &&
      rec.input->redraw_pattern(pattern_spec(project, comp, w, h))) {
    rec.source = source;
    return;
  }
  rec.source = source;
  rec.input.reset();
  rec.rate = 0.0F;
  auto spec = pattern_spec(project, comp, w, h);
  std::optional<std::string> url;
  if (const auto* name = ndi_name(rec.source)) url = ndi_source_url(*name);
  rec.input = video::VideoInput::start(rec.source, ndi, std::move(url), std::move(spec));
}

std::uint32_t Session::add_comp(project::CompSource source) {
  project.extra_sources.push_back(std::move(source));
  apply_comp_source(project.extra_sources.size() - 1);
  return static_cast<std::uint32_t>(project.extra_sources.size());
}

void Session::remove_comp(std::size_t index) {
  if (index >= project.extra_sources.size()) return;
  project.extra_sources.erase(project.extra_sources.begin() + static_cast<std::ptrdiff_t>(index));
  if (index < comp_inputs.size()) comp_inputs.erase(comp_inputs.begin() + static_cast<std::ptrdiff_t>(index));
  const auto comp = static_cast<std::uint32_t>(index + 1);
  if (comp < renderer_->composition().slots().size()) renderer_->composition().remove_slot(comp);
  timed_patterns_.clear();
  for (auto& screen : project.screens) {
    if (screen.input == comp) {
      screen.input = 0;
    } else if (screen.input > comp) {
      --screen.input;
    }
  }
  rebind_screen_textures();
}

void Session::set_extra_source(std::size_t index, project::CompSource source) {
  if (index >= project.extra_sources.size()) return;
  project.extra_sources[index] = std::move(source);
  apply_comp_source(index);
}

void Session::restart_extra_comps() {
  comp_inputs.clear();
  // A session made without a renderer (the documents' tests) has no slots.
  if (renderer_) renderer_->composition().truncate_slots(1);
  timed_patterns_.clear();
  for (std::size_t i = 0; i < project.extra_sources.size(); ++i) apply_comp_source(i);
}

std::string Session::comp_label(std::uint32_t comp) const {
  if (comp == 0) return i18n::tr_format("Comp 1 (chính) · {}", comp_source_label(project.source));
  if (comp <= project.extra_sources.size())
    return fmt::format("Comp {} · {}", std::uint64_t{comp} + 1, comp_source_label(project.extra_sources[comp - 1]));
  return i18n::tr_format("Comp {} (đã xoá)", std::uint64_t{comp} + 1);
}

// ---- per frame

bool Session::poll_video_inputs() {
  const std::uint32_t limit = renderer_->max_texture_side();
  bool extra_arrived = false;
  for (std::size_t i = 0; i < comp_inputs.size(); ++i) {
    CompInput& rec = comp_inputs[i];
    if (!rec.input) continue;
    auto arrival = rec.input->slot()->take_frame();
    auto frame = readable(arrival);
    if (!frame) continue;
    const auto comp = static_cast<std::uint32_t>(i + 1);
    const std::uint32_t rw = frame->width;
    const std::uint32_t rh = frame->height;
    video::VideoFrame small = downscale_rgba(std::move(*frame), limit);
    renderer_->composition().upload_input(comp, small.width, small.height, small.stride, small.bytes(), rw, rh);
    forget_timed_pattern(comp);
    // The light colours follow every second frame: they change slowly and
    // sampling costs about as much as the upload.
    if (rec.frames % 2 == 0) update_comp_screen_lights(comp, small);
    rec.size = std::pair{rw, rh};
    rec.rate = small.rate;
    rec.frames += 1;
    rec.last_frame = std::move(small);
    extra_arrived = true;
  }

  bool main_arrived = false;
  if (main_input) {
    auto arrival = main_input->slot()->take_frame();
    const auto at = arrival ? arrival->at : video::FrameSlot::Clock::time_point{};
    if (auto frame = readable(arrival)) {
      const float delay = std::chrono::duration<float, std::milli>(now() - at).count();
      comp_delay_ms = comp_delay_ms == 0.0F ? delay : 0.1F * delay + 0.9F * comp_delay_ms;
      comp_rate = frame->rate;
      const std::uint32_t rw = frame->width;
      const std::uint32_t rh = frame->height;
      video::VideoFrame small = downscale_rgba(std::move(*frame), limit);
      renderer_->composition().upload_input(0, small.width, small.height, small.stride, small.bytes(), rw, rh);
      forget_timed_pattern(0);
      main_size = std::pair{rw, rh};
      main_frames += 1;
      main_signal = true;
      const bool sticks_sample = project.crowd.enabled && project.crowd.stick_mode == project::StickMode::Visual &&
                                 people_count > 0;
      if (engine || sticks_sample)
        comp_light_grid = lights::engine::ScreenLightGrid::build(small.width, small.height, small.stride,
                                                                 small.bytes());
      if (main_frames % 2 == 1 || screen_lights.size() != project.screens.size())
        update_comp_screen_lights(0, small);
      main_frame = std::move(small);
      send_screens();
      main_arrived = true;
    }
  }
  if (extra_arrived && !main_arrived) send_screens();
  return extra_arrived || main_arrived;
}

void Session::forget_timed_pattern(std::uint32_t comp) {
  if (comp < timed_patterns_.size()) timed_patterns_[comp].shown_t.reset();
}

void Session::show_test_patterns_at(float t) {
  if (!renderer_) return;
  const std::uint32_t limit = renderer_->max_texture_side();
  bool drawn = false;
  const auto show = [&](std::uint32_t comp, video::PatternSpec spec) -> std::optional<video::VideoFrame> {
    if (timed_patterns_.size() <= comp) timed_patterns_.resize(comp + 1);
    TimedPattern& kept = timed_patterns_[comp];
    const bool same = kept.base.width > 0 && video::pattern::same_picture(kept.spec, spec);
    if (same && kept.shown_t == t) return std::nullopt;
    if (!same) {
      kept.base = video::pattern::draw_pattern(spec);
      kept.spec = std::move(spec);
    }
    std::vector<std::uint8_t> bytes(kept.base.rgba.size());
    video::pattern::draw_live_frame(kept.base, kept.spec, t, bytes);
    video::VideoFrame frame;
    frame.width = kept.base.width;
    frame.height = kept.base.height;
    frame.stride = kept.base.width * 4;
    frame.rate = video::pattern::kRate;
    frame.pixels = video::share_pixels(std::move(bytes));
    const std::uint32_t rw = frame.width;
    const std::uint32_t rh = frame.height;
    video::VideoFrame small = downscale_rgba(std::move(frame), limit);
    renderer_->composition().upload_input(comp, small.width, small.height, small.stride, small.bytes(), rw, rh);
    kept.shown_t = t;
    update_comp_screen_lights(comp, small);
    drawn = true;
    return small;
  };

  for (std::size_t i = 0; i < comp_inputs.size(); ++i) {
    const CompInput& rec = comp_inputs[i];
    if (!rec.input || !std::holds_alternative<project::TestPattern>(rec.source)) continue;
    const auto comp = static_cast<std::uint32_t>(i + 1);
    const auto [w, h] = rec.size.value_or(std::pair{project.comp_size[0], project.comp_size[1]});
    show(comp, pattern_spec(project, comp, w, h));
  }
  if (main_input && std::holds_alternative<project::TestPattern>(project.source)) {
    if (const auto small = show(0, pattern_spec(project, 0, project.comp_size[0], project.comp_size[1]))) {
      const bool sticks_sample = project.crowd.enabled && project.crowd.stick_mode == project::StickMode::Visual &&
                                 people_count > 0;
      if (engine || sticks_sample)
        comp_light_grid = lights::engine::ScreenLightGrid::build(small->width, small->height, small->stride,
                                                                 small->bytes());
    }
  }
  if (drawn) send_screens();
}

bool Session::screens_have_pictures() const {
  return std::all_of(project.screens.begin(), project.screens.end(), [&](const project::ScreenConfig& screen) {
    if (!screen.enabled) return true;
    if (screen.input == 0) {
      return !main_input || std::holds_alternative<project::NoSignal>(project.source) || main_signal;
    }
    const std::size_t index = screen.input - 1;
    if (index >= comp_inputs.size() || !comp_inputs[index].input) return true;
    return std::holds_alternative<project::NoSignal>(comp_inputs[index].source) || comp_inputs[index].frames > 0;
  });
}

// ---- NDI runtime and discovery

void Session::ensure_ndi() {
  if (ndi) return;
  auto loaded = video::ndi::NdiLib::load();
  if (!loaded) {
    // Looked for again every few seconds while outputs wait for it: the
    // log hears a reason once, not at every try.
    std::string error = loaded.error().text();
    if (error != ndi_error) push_log(error);
    ndi_error = std::move(error);
    return;
  }
  std::shared_ptr<const video::ndi::NdiLib> lib = std::move(loaded).value();
  push_log(fmt::format("NDI {} ({})", lib->version(), lib->path()));
  auto finder = video::ndi::NdiFinder::start(lib, project.ndi_extra_ips);
  if (ndi_finder) ndi_finder->stop();
  ndi_finder = std::move(finder);
  ndi = std::move(lib);
  ndi_error.reset();
}

void Session::restart_ndi_finder() {
  if (!ndi) return;
  auto finder = video::ndi::NdiFinder::start(ndi, project.ndi_extra_ips);
  if (ndi_finder) ndi_finder->stop();
  ndi_finder = std::move(finder);
}

std::optional<std::string> Session::ndi_source_url(std::string_view name) const {
  if (!ndi_finder || !ndi_finder->list()) return std::nullopt;
  const auto list = ndi_finder->list()->current();
  for (const auto& source : list->sources) {
    if (source.name == name) return source.url;
  }
  return std::nullopt;
}

video::ndi::SourceNames Session::ndi_source_list() const {
  if (!ndi_finder || !ndi_finder->list()) return video::ndi::no_source_names();
  return video::ndi::source_names(*ndi_finder->list());
}

// ---- LED pixel map

util::Result<LoadedLedMap, ledmap::MapError> load_led_map(const std::filesystem::path& path,
                                                          const std::filesystem::path& folder,
                                                          std::uint32_t target_width) {
  auto picture = ledmap::load_map_image(path, target_width);
  if (!picture) return std::move(picture).error();
  const ledmap::Picture& pic = picture.value();
  auto regions = ledmap::analyse_map(pic);
  // A map that finds nothing must not replace one that did.
  if (regions.empty()) {
    return ledmap::MapError(i18n::deferred(
        i18n::key("không tìm thấy vùng màn LED nào trên map (chỉ có nền?) — map, comp và các màn giữ nguyên")));
  }

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows when the copy is written

  std::string png;
  const auto sink = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  };
  if (stbi_write_png_to_func(sink, &png, static_cast<int>(pic.width), static_cast<int>(pic.height), 4,
                             pic.rgba.data(), static_cast<int>(pic.width * 4)) == 0) {
    return ledmap::MapError(i18n::deferred(i18n::key("không ghi được ảnh map {}"), util::file_name_text(path)));
  }

  LoadedLedMap out;
  // The plain name, unless a file of that name holds another picture (an
  // older project's map, which this would silently replace): then a name
  // that carries the drawing's absolute path.
  std::filesystem::path copy = ledmap::map_image_path(folder, path);
  if (auto existing = read_bytes(copy); existing && *existing != png) {
    const auto absolute = std::filesystem::absolute(path, ec);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(path_hash((ec ? path : absolute).string())));
    copy = folder / (copy.stem().string() + "_" + hex + ".png");
  }
  if (auto existing = read_bytes(copy); !existing || *existing != png) {
    if (auto written = project::atomic_write(copy, png); !written) return ledmap::MapError(written.error());
    if (!existing) out.copy_made = copy;
  }

  out.map.source = path;
  out.map.image = copy;
  out.map.size = {pic.width, pic.height};
  out.map.regions = std::move(regions);
  out.incomplete = pic.incomplete;
  return out;
}

void discard_led_map_copy(const project::Project& project, const std::optional<std::filesystem::path>& copy_made) {
  if (!copy_made || (project.led_map && project.led_map->image == *copy_made)) return;
  std::error_code ec;
  std::filesystem::remove(*copy_made, ec);
  if (ec) util::logger("tarnis::session")->warn("map copy {} not removed: {}", copy_made->string(), ec.message());
}

std::optional<LedMapInstalled> Session::set_led_map(project::LedMap map) {
  if (map.regions.empty()) return std::nullopt;
  // A screen sits on a map's region when it shows exactly that rectangle,
  // as the assignment and a click on the region leave it.
  const auto on_region = [](const project::ScreenConfig& screen, const project::LedMap& m) {
    return std::any_of(m.regions.begin(), m.regions.end(),
                       [&](const project::MapRegion& r) { return r.rect == screen.rect; });
  };
  std::vector<bool> was_on(project.screens.size(), false);
  if (project.led_map) {
    for (std::size_t i = 0; i < project.screens.size(); ++i) was_on[i] = on_region(project.screens[i], *project.led_map);
  }
  project.comp_size = {comp_side(map.size[0]), comp_side(map.size[1])};
  project.led_map = std::move(map);
  LedMapInstalled installed;
  if (scene) installed.assigned = static_cast<std::uint32_t>(stage::assign_led_map(project, *scene));
  for (std::size_t i = 0; i < project.screens.size(); ++i) {
    if (was_on[i] && !on_region(project.screens[i], *project.led_map)) installed.orphans.push_back(i);
  }
  rebind_screen_textures();
  return installed;
}

}  // namespace tarnis::session
