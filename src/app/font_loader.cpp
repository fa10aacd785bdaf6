// The "fonts" thread and the swap of its atlas (see font_loader.hpp).
#include "app/font_loader.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/fonts.hpp"
#include "app/style.hpp"
#include "i18n/i18n.hpp"
#include "i18n/tables.hpp"
#include "platform/thread.hpp"
#include "platform/os.hpp"
#include "util/font_face.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

namespace fs = std::filesystem;

enum class Script { Chinese, Japanese, Korean };

// Each group's files under the root, in order of preference.
std::vector<FontCandidate> group_files(Script script, const fs::path& root) {
  if constexpr (platform::kWindows) {
    const fs::path folder = root / "Windows" / "Fonts";
    switch (script) {
      case Script::Chinese:
        return {{folder / "msyh.ttc", 0}, {folder / "simsun.ttc", 0}};
      case Script::Japanese:
        return {{folder / "YuGothM.ttc", 0}, {folder / "meiryo.ttc", 0}, {folder / "msgothic.ttc", 0}};
      case Script::Korean:
        return {{folder / "malgun.ttf", 0}, {folder / "gulim.ttc", 0}};
    }
  } else {
    // Noto's collection has a face per region: Japanese 0, Korean 1,
    // Simplified Chinese 2.
    const fs::path fonts = root / "usr" / "share" / "fonts";
    const fs::path noto = fonts / "opentype" / "noto" / "NotoSansCJK-Regular.ttc";
    switch (script) {
      case Script::Chinese:
        return {{noto, 2}, {fonts / "truetype" / "wqy" / "wqy-microhei.ttc", 0}};
      case Script::Japanese:
        return {{noto, 0}, {fonts / "opentype" / "ipafont-gothic" / "ipag.ttf", 0}};
      case Script::Korean:
        return {{noto, 1}, {fonts / "truetype" / "nanum" / "NanumGothic.ttf", 0}};
    }
  }
  return {};
}

}  // namespace

fs::path Fonts::system_root() {
  return fs::path(platform::kWindows ? "C:\\" : "/");
}

std::vector<FontCandidate> cjk_font_candidates(std::string_view code, const fs::path& root) {
  std::array<Script, 3> order{Script::Chinese, Script::Japanese, Script::Korean};
  if (code == "ja") order = {Script::Japanese, Script::Chinese, Script::Korean};
  if (code == "ko") order = {Script::Korean, Script::Chinese, Script::Japanese};

  std::vector<FontCandidate> taken;
  for (const Script script : order) {
    for (const FontCandidate& file : group_files(script, root)) {
      std::error_code error;
      const fs::file_status status = fs::status(file.path, error);
      if (error || !fs::exists(status)) continue;
      const bool again = std::any_of(taken.begin(), taken.end(),
                                     [&](const FontCandidate& c) { return c.path == file.path; });
      if (!again) taken.push_back(file);
      break;  // the group's first existing file decides for the group
    }
  }
  return taken;
}

std::vector<std::string> language_texts(std::string_view code) {
  std::vector<std::string> texts;
  for (const i18n::Language& language : i18n::LANGS) texts.emplace_back(language.own_name);
  const std::span<const i18n::EmbeddedText> tables = i18n::embedded_tables();
  for (std::size_t i = 1; i < i18n::LANGS.size() && i - 1 < tables.size(); ++i) {
    if (i18n::LANGS[i].code != code) continue;
    for (auto& [source, translation] : i18n::parse_table(tables[i - 1].text)) texts.push_back(std::move(translation));
  }
  return texts;
}

void AtlasDelete::operator()(ImFontAtlas* atlas) const {
  if (atlas == nullptr) return;
  atlas->Locked = false;
  IM_DELETE(atlas);
}

FontsLoaded font_loader_job(const FontLoad& load) {
  FontsLoaded out;
  out.generation = load.generation;
  out.zoom = load.zoom;

  std::vector<std::string_view> texts(load.texts.begin(), load.texts.end());
  const std::vector<std::uint16_t> ranges = glyph_ranges_of(texts);

  // The files are mapped once per process, not read again for every build
  // (Noto's collection is 18 MB).
  std::vector<std::shared_ptr<const platform::MappedFile>> files;  // alive until the atlas is built
  std::vector<MergedFont> merged;
  files.reserve(3);
  for (std::size_t k = 0; k < load.candidates.size() && k < 3; ++k) {
    const FontCandidate& candidate = load.candidates[k];
    std::shared_ptr<const platform::MappedFile> file = mapped_font_file(candidate.path);
    // Dear ImGui asserts, or reads out of bounds, on bytes that are no font.
    if (!file || !util::font_face_ok(file->bytes(), candidate.face)) continue;
    files.push_back(std::move(file));
    std::string name = "cjk" + std::to_string(k);
    merged.push_back({files.back()->bytes(), candidate.face, ranges, name});
    out.registered.emplace_back(std::move(name), candidate.path);
  }

  out.atlas.reset(IM_NEW(ImFontAtlas)());
  ui_font_definitions(*out.atlas, kTextPixels * load.zoom, merged);
  // The conversion the upload needs is done here, off the interface thread.
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  out.atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  // The file bytes and the range list end with this job: the atlas, built
  // once and never rebuilt, must not point at them.
  for (ImFontConfig& config : out.atlas->ConfigData) {
    if (std::strncmp(config.Name, "cjk", 3) != 0) continue;
    config.FontData = nullptr;
    config.FontDataSize = 0;
    config.GlyphRanges = nullptr;
  }
  return out;
}

platform::Worker spawn_font_loader(FontLoad load, std::function<void(FontsLoaded)> deliver) {
  // Nothing in the build looks at a flag: a loader stopped at the end
  // finishes on the reaper, and its set is dropped by the closed channel.
  return platform::Worker("fonts", std::make_shared<std::atomic<bool>>(false),
                          [load = std::move(load), deliver = std::move(deliver)]() mutable {
                            try {
                              deliver(font_loader_job(load));
                            } catch (const std::exception& e) {
                              // The set in force stays.
                              util::logger("tarnis::app")->warn("the fonts thread failed: {}", e.what());
                            }
                          });
}

// ---- the service

Fonts::Fonts(fs::path root) : Fonts(std::move(root), util::channel<FontsLoaded>()) {}

Fonts::Fonts(fs::path root, std::pair<util::Sender<FontsLoaded>, util::Receiver<FontsLoaded>> channel)
    : root_(std::move(root)), sets_tx_(std::move(channel.first)), sets_(std::move(channel.second)) {}

bool Fonts::loading() const {
  return std::any_of(loaders_.begin(), loaders_.end(), [](const platform::Worker& w) { return w.running(); });
}

void Fonts::start(float zoom) {
  zoom_ = zoom;
  ui_font_definitions(*ImGui::GetIO().Fonts, kTextPixels * zoom_);
  apply_dark_style(ImGui::GetStyle(), zoom_);
  // The language and the zoom are known: the fall-back fonts follow.
  bold_ = bold_font(*ImGui::GetIO().Fonts);
  start_loader(false);
}

void Fonts::start_loader(bool base_changes) {
  const std::string code(i18n::current_code());
  FontLoad load;
  load.candidates = cjk_font_candidates(code, root_);
  // Without candidates a language change has nothing to add; a zoom change
  // still needs the base set at its size.
  if (load.candidates.empty() && !base_changes) return;
  load.texts = language_texts(code);
  NotedGlyphs missing = noted_glyphs();
  if (!missing.text.empty()) load.texts.push_back(std::move(missing.text));
  glyphs_asked_ = missing.generation;
  load.zoom = zoom_;
  load.generation = started_ + 1;

  std::erase_if(loaders_, [](const platform::Worker& w) { return !w.running(); });  // joined here
  try {
    loaders_.push_back(
        spawn_font_loader(std::move(load), [tx = sets_tx_](FontsLoaded set) mutable { tx.send(std::move(set)); }));
    ++started_;
  } catch (const std::system_error& e) {
    // The set in force stays.
    util::logger("tarnis::app")->warn("the fonts thread could not start: {}", e.what());
  }
}

void Fonts::apply_zoom(float zoom) {
  if (!std::isfinite(zoom) || zoom <= 0.3f || zoom >= 3.0f) return;
  zoom_ = zoom;
  start_loader(true);
}

void Fonts::poll() {
  // A font set that came while a font was pushed.
  if (pending_) install(std::move(*std::exchange(pending_, nullptr)));
  std::erase_if(loaders_, [](const platform::Worker& w) { return !w.running(); });
  while (auto set = sets_.try_recv()) install(std::move(*set));
  // Characters of user texts the set lacks: one loader at a time, so that
  // a model's names arriving over many frames cost a build or two. The
  // record is taken as asked even without candidates, so a machine without
  // the fonts does not look for them every frame.
  const std::uint64_t noted = noted_glyphs_generation();
  if (noted != glyphs_asked_ && loaders_.empty() && !pending_) {
    glyphs_asked_ = noted;
    start_loader(false);
  }
}

void Fonts::install(FontsLoaded set) {
  const auto log = util::logger("tarnis::app");
  if (set.generation != started_) {
    log->debug("font set {} dropped: loader {} is newer", set.generation, started_);
    return;
  }
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!set.atlas || context == nullptr) return;
  // The context frees the atlas it owns at its end; one it was given is
  // someone else's to replace.
  if (!context->FontAtlasOwnedByContext) {
    log->warn("the GUI's font atlas is shared: the fall-back fonts are not installed");
    return;
  }
  // Pushed fonts would point into the old atlas: wait for the next poll.
  if (!context->FontStack.empty()) {
    pending_ = std::make_unique<FontsLoaded>(std::move(set));
    return;
  }

  ImGuiIO& io = ImGui::GetIO();
  AtlasHandle old(io.Fonts);
  ImFontAtlas* fresh = set.atlas.release();
  fresh->Locked = old->Locked;  // inside a frame ImGui unlocks it at the frame's end
  io.Fonts = fresh;
  if (io.BackendRendererUserData != nullptr && io.BackendRendererName != nullptr &&
      std::strcmp(io.BackendRendererName, "imgui_impl_opengl3") == 0) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  // Within a frame the current font is the old atlas's until the next
  // NewFrame; no window has begun yet at this step.
  if (context->WithinFrameScope) ImGui::SetCurrentFont(fresh->Fonts[0]);
  bold_ = bold_font(*fresh);
  in_force_ = set.generation;
  apply_dark_style(ImGui::GetStyle(), set.zoom);
  old.reset();
  std::string names;
  for (const auto& [name, path] : set.registered) names += fmt::format(" {}={}", name, path.string());
  log->debug("font set {} installed at zoom {}:{}", set.generation, set.zoom, names);
}

}  // namespace tarnis::app
