// The quick toolbar: the row of show switches under the top bar. It keeps no
// state of its own; every control reads and writes the project, the shell
// or the session directly, and the row wraps when the window is narrow.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>

#include "app/shell_records.hpp"
#include "app/work/resolume_link.hpp"
#include "session/session.hpp"
#include "app/top_bar_kept.hpp"
#include "app/top_bar_labels.hpp"
#include "app/quick_toolbar.hpp"
#include "app/edit_ops.hpp"
#include "app/effects_menu.hpp"
#include "app/fonts.hpp"
#include "app/quick_toolbar_rules.hpp"
#include "app/song_time.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/outputs.hpp"
#include "i18n/i18n.hpp"
#include "lights/show_looks.hpp"
#include "pyro/pyro.hpp"
#include "util/text.hpp"

namespace tarnis::app {

class WifiWindow;  // app/wifi_window.hpp

namespace {

// Points at zoom 1. The row holds every group on one line at the
// program's own window size (1600 points wide) in every language: its
// items stand closer than elsewhere, and the texts that change by
// themselves keep rooms no wider than that line allows.
constexpr float kHazeSliderWidth = 56.0f;
constexpr float kToolbarSpacing = 4.0f;
constexpr ui::Rgb kLightsStatusColour{255, 140, 40};
// The song title's room in the toolbar, in multiples of the font size: about
// the width of kSongTitleChars ordinary letters. Where the row would not
// stand on one line otherwise, it gives way down to kSongTitleLeast, and
// then the automatic show's look name down to kLookLeast: a text cut
// short ends in an ellipsis and shows whole on hover.
constexpr float kSongTitleRoom = 11.0f;
constexpr float kSongTitleLeast = 4.0f;
constexpr float kLookLeast = 2.5f;

// The width of every item placed this frame and the spaces before them.
thread_local float g_row_width = 0.0f;

float button_w(std::string_view shown) { return ui::text_width(shown) + 2.0f * ImGui::GetStyle().FramePadding.x; }

// Places the next item of `width` on the row. Texts and selectables sit on
// the buttons' text line, also on a line the row wrapped to.
void place(WrapRow& row, float width) {
  g_row_width += width + ImGui::GetStyle().ItemSpacing.x;
  row.next(width);
  ImGui::AlignTextToFramePadding();
}

// A thin vertical rule between groups, as tall as a button.
void group_separator(WrapRow& row) {
  place(row, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetFrameHeight();
  ImGui::Dummy(ImVec2(1.0f, height));
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x, at.y + height),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
}

bool toggle(WrapRow& row, std::string_view shown, std::string_view id, bool selected, std::string_view hover = {}) {
  place(row, ui::text_width(shown));
  const bool pressed = ui::selectable(shown, id, selected);
  if (!hover.empty()) hover_translated(hover);
  return pressed;
}

// Hover texts are passed as keys: translated only while hovered.

// A toggle whose text changes by itself (a count, a state the program
// switches): it keeps `room` points whatever it reads, so the row after it
// never moves and never wraps anew.
bool roomed_toggle(WrapRow& row, std::string_view shown, std::string_view id, bool selected, float room,
                   std::string_view hover) {
  place(row, room);
  const bool pressed = ui::selectable(shown, id, selected, room);
  hover_translated(hover);
  return pressed;
}

// Fills the rest of `room` after the item drawn last, so that what follows
// stands where it does whatever that item showed.
void hold_room(float room) {
  const float used = ImGui::GetItemRectSize().x;
  if (used >= room) return;
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::Dummy(ImVec2(room - used, ImGui::GetItemRectSize().y));
}

// The room of an item that is not shown now (a song not loaded yet, a show
// without effects): the row after it stands where it will when it shows.
void blank(WrapRow& row, float width) {
  g_row_width += width + ImGui::GetStyle().ItemSpacing.x;
  row.next(width);
  ImGui::Dummy(ImVec2(width, ImGui::GetFrameHeight()));
}

// `shown` with each digit drawn as the widest digit of the font: the room of
// a figure that counts up (a song's position, a number of viewers).
float figure_room(std::string_view shown, char widest_digit) {
  std::string widened(shown);
  for (char& c : widened)
    if (c >= '0' && c <= '9') c = widest_digit;
  return ui::text_width(widened);
}

float widest_of(std::initializer_list<std::string_view> keys) {
  float widest = 0.0f;
  for (const std::string_view key : keys) widest = std::max(widest, ui::text_width(i18n::tr(key)));
  return widest;
}

// A program text whose key may change (a status, a label the program
// switches) translated only when its key or the language changes: the row
// would otherwise look twenty texts up every frame, each in translation
// tables far apart in memory. Keys are literals of the program: the same
// key comes back at the same address.
class Translated {
 public:
  std::string_view get(std::string_view key) {
    const char* language = i18n::current_code().data();
    if (language != language_ || key.data() != key_.data() || key.size() != key_.size()) {
      text_ = i18n::tr(key);
      key_ = key;
      language_ = language;
    }
    return text_;
  }

 private:
  const char* language_ = nullptr;  // each language's code is a literal of its own
  std::string_view key_;
  std::string_view text_;
};

// The rooms of the texts that change while nobody touches the toolbar,
// measured once per language and font (the font loader swaps fonts in).
struct Rooms {
  std::string language;
  const ImFont* font = nullptr;
  float font_size = 0.0f;
  char widest_digit = '0';
  float other_status = 0.0f;   // the widest status but "· đang tự chạy"
  float own_status = 0.0f;     // "· đang tự chạy"
  float look_gap = 0.0f;       // between the status and the look
  float look = 0.0f;           // the widest look name, "(" and ")" included
  float play = 0.0f;           // "▶" or "⏸"
  float curtain = 0.0f;
  float wifi = 0.0f;  // without a server, no one watching, or up to 99 watching
  float gpu_saver = 0.0f;
  float fire_all = 0.0f;
  float fire_menu = 0.0f;
  float song_title = 0.0f;  // the title's part of the song label
  float song_title_least = 0.0f;
  float look_least = 0.0f;

  // The lights status's room with `look` points for the look name.
  float lights_status(float look_room) const { return std::max(other_status, own_status + look_gap + look_room); }
  float song_rest = 0.0f;   // "🎵 ", the blank and a clock up to 99:59.9
};

const Rooms& rooms() {
  thread_local Rooms kept;
  const std::string_view language = i18n::current_code();
  if (kept.font == ImGui::GetFont() && kept.font_size == ImGui::GetFontSize() && kept.language == language)
    return kept;
  Rooms r;
  r.language = std::string(language);
  r.font = ImGui::GetFont();
  r.font_size = ImGui::GetFontSize();
  float digit = 0.0f;
  for (char c = '0'; c <= '9'; ++c) {
    const float w = ui::text_width(std::string_view(&c, 1));
    if (w > digit) {
      digit = w;
      r.widest_digit = c;
    }
  }
  const auto in_parentheses = [](std::string_view name) {
    std::string text;
    text.reserve(name.size() + 2);
    text += '(';
    text += i18n::tr(name);
    text += ')';
    return ui::text_width(text);
  };
  float look = in_parentheses(lights::engine::manual_look({}).name);
  for (const lights::engine::ShowLook& l : lights::engine::SHOW_LOOKS) look = std::max(look, in_parentheses(l.name));
  r.look = look;
  r.look_gap = ImGui::GetStyle().ItemSpacing.x;
  r.other_status = widest_of({i18n::key("· tắt"), i18n::key("· đang theo bàn")});
  r.own_status = ui::text_width(i18n::tr("· đang tự chạy"));
  r.play = std::max(button_w("▶"), button_w("⏸"));
  r.curtain = std::max(button_w(i18n::tr("⬆ Kéo màn gauze/kabuki")), button_w(i18n::tr("⬇ Thả màn gauze/kabuki")));
  r.wifi = std::max({ui::text_width(i18n::tr("📱 Xem qua WiFi")), ui::text_width(i18n::tr("📱 WiFi: chưa ai xem")),
                     figure_room(i18n::tr_format("📱 WiFi: {n} thiết bị", i18n::arg("n", 99)), r.widest_digit)});
  r.fire_all = button_w(i18n::tr("💥 Bắn pháo"));
  r.fire_menu = button_w("🎆");
  // Most titles show whole; a wider one ends in an ellipsis and shows whole
  // on hover.
  r.song_title = kSongTitleRoom * r.font_size;
  r.song_title_least = std::min(kSongTitleLeast * r.font_size, r.song_title);
  r.look_least = std::min(kLookLeast * r.font_size, r.look);
  r.song_rest = figure_room(song_label("", 5999.9), r.widest_digit);
  r.gpu_saver = widest_of({i18n::key("⚡ Nhường GPU: tắt"), i18n::key("⚡ Nhường GPU: luôn"),
                           i18n::key("⚡ Nhường GPU: tự động"), i18n::key("⚡ Đang nhường GPU cho Resolume"),
                           i18n::key("⚡ Nhường GPU: tự động (đang nhường)")});
  kept = std::move(r);
  return kept;
}

bool button(WrapRow& row, std::string_view shown, std::string_view id, std::string_view hover) {
  place(row, button_w(shown));
  const bool pressed = ui::button(shown, id);
  hover_translated(hover);
  return pressed;
}

void bold(WrapRow& row, std::string_view shown) {
  place(row, ui::text_width(shown) + 1.0f);  // strong draws a second copy a pixel to the right
  ui::strong(shown);
}

struct ModeToggle {
  project::LightSource mode;
  std::string_view label;
  std::string_view hover;
  std::string_view id;
};
constexpr std::array<ModeToggle, 4> kModeToggles{{
    {project::LightSource::Off, i18n::key("Tắt"), i18n::key("Tắt toàn bộ đèn sân khấu (phím L đổi chế độ)"),
     "lights_off"},
    {project::LightSource::Auto, i18n::key("Tự động"),
     i18n::key("Có bàn đèn gửi Art-Net/sACN thì theo bàn, không có thì tự chạy"), "lights_auto"},
    {project::LightSource::Dmx, i18n::key("Theo bàn đèn"), i18n::key("Chỉ chạy theo Art-Net / sACN"), "lights_dmx"},
    {project::LightSource::Builtin, i18n::key("Tự chạy"), i18n::key("Đèn tự chạy theo nhịp, màu theo comp"),
     "lights_builtin"},
}};

struct GenderToggle {
  project::GenderMix mix;
  std::string_view label;
  std::string_view id;
};
constexpr std::array<GenderToggle, 3> kGenderToggles{{
    {project::GenderMix::Random, i18n::key("Ngẫu nhiên"), "mix_random"},
    {project::GenderMix::Women, i18n::key("Nữ"), "mix_women"},
    {project::GenderMix::Men, i18n::key("Nam"), "mix_men"},
}};

}  // namespace

void QuickToolbar::draw() {
  session::Session& s = c_.session;
  Panels& panels = c_.panels;
  project::Project& p = s.project;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(kToolbarSpacing * c_.ui_zoom, ImGui::GetStyle().ItemSpacing.y));
  WrapRow row;
  const Rooms& room_of = rooms();
  // The rooms that give way: whole unless the row, whole, would not stand
  // on one line; then as much as that line needs, the title first. A row
  // that cannot stand on one line even so keeps them whole.
  float title_room = room_of.song_title;
  float look_room = room_of.look;
  {
    const float whole_rooms = room_of.song_title + room_of.lights_status(room_of.look);
    const float whole = last_width_ - last_giving_ + whole_rooms;
    const float least = room_of.song_title_least + room_of.lights_status(room_of.look_least);
    // A space to spare: a selectable reaches half a space past its text.
    const float line = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x;
    if (last_width_ > 0.0f && whole > line && whole - (whole_rooms - least) <= line) {
      float deficit = whole - line;
      const float title_gives = std::min(deficit, room_of.song_title - room_of.song_title_least);
      title_room -= title_gives;
      deficit -= title_gives;
      // The status's room shrinks with the look only past the other statuses.
      while (deficit > 0.0f && look_room > room_of.look_least) {
        const float before = room_of.lights_status(look_room);
        look_room = std::max(room_of.look_least, look_room - deficit);
        deficit -= before - room_of.lights_status(look_room);
        if (room_of.lights_status(look_room) == before) break;
      }
    }
  }
  const float status_room = room_of.lights_status(look_room);
  g_row_width = 0.0f;
  // One per place the row shows a text of the program.
  struct Texts {
    Translated stage, sketchup, lights, status, haze, audience, dance, singers, curtain, fire_all, gpu;
    std::array<Translated, kModeToggles.size()> modes;
    std::array<Translated, kGenderToggles.size()> genders;
  };
  thread_local Texts texts;

  // ---- view style
  project::RenderSettings& render = p.render;
  if (toggle(row, texts.stage.get(i18n::key("🎭 Sân khấu")), "view_stage", render.view == project::ViewMode::Stage,
             i18n::key("Xem như đêm diễn: đèn, khói, LED phát sáng (phím V đổi kiểu)")))
    render.view = project::ViewMode::Stage;
  if (toggle(row, texts.sketchup.get(i18n::key("📐 Như SketchUp")), "view_sketchup", render.view == project::ViewMode::SketchUp,
             i18n::key("Đúng màu vật liệu, texture và nét cạnh như trong SketchUp (phím V đổi kiểu)")))
    render.view = project::ViewMode::SketchUp;
  group_separator(row);

  // ---- lights
  bold(row, texts.lights.get(i18n::key("💡 Đèn")));
  const project::LightSource shown_mode = lights_mode(p.lights);
  for (std::size_t k = 0; k < kModeToggles.size(); ++k) {
    const ModeToggle& t = kModeToggles[k];
    if (toggle(row, texts.modes[k].get(t.label), t.id, shown_mode == t.mode, t.hover)) set_lights_mode(p.lights, t.mode);
  }
  const lights::engine::LightEngine* engine = s.engine ? &*s.engine : nullptr;
  const std::string_view look = engine != nullptr ? std::string_view(engine->look_name) : std::string_view();
  if (const std::optional<LightsStatus> status =
          lights_status(p.lights, engine != nullptr, engine != nullptr && engine->following_dmx, look)) {
    // The console coming and going and the automatic show changing looks
    // change these texts every few seconds: the pair keeps the room of the
    // widest it can read.
    const float room = status_room;
    place(row, room);
    const float start = ImGui::GetCursorScreenPos().x;
    const std::string_view text = texts.status.get(status->text);
    ui::text_coloured(text, kLightsStatusColour);
    if (status->with_look) {
      // Made again only when the look or the language changes.
      thread_local std::string kept_look;
      thread_local std::string look_text;
      thread_local std::string look_whole;  // empty: the look shows whole
      thread_local const char* look_language = nullptr;
      thread_local float kept_room = 0.0f;
      const char* language = i18n::current_code().data();
      if (look_language != language || kept_look != look || kept_room != look_room) {
        look_whole.clear();
        look_whole += '(';
        look_whole += i18n::tr(look);
        look_whole += ')';
        look_text = ui::shortened(look_whole, look_room);
        if (look_text == look_whole) look_whole.clear();
        kept_look.assign(look);
        look_language = language;
        kept_room = look_room;
      }
      ImGui::SameLine(0.0f, room_of.look_gap);
      ui::weak(look_text);
      if (!look_whole.empty()) hover_translated(look_whole);
    }
    hold_room(room - (ImGui::GetItemRectMin().x - start));
  } else {
    // Before a show is built: the status keeps its room for when it is.
    blank(row, status_room);
  }
  const std::string_view haze = texts.haze.get(i18n::key("Khói"));
  const float haze_width = kHazeSliderWidth * c_.ui_zoom;
  place(row, haze_width + ImGui::GetStyle().ItemInnerSpacing.x + ui::text_width(haze));
  ImGui::SetNextItemWidth(haze_width);
  ui::slider_float(haze, "haze", p.lights.haze, 0.0f, 1.5f, "%.2f");
  hover_translated(i18n::key("Độ khói: tia sáng rõ hơn khi nhiều khói"));
  group_separator(row);

  // ---- audience and singers
  bold(row, texts.audience.get(i18n::key("👥 Khán giả")));
  project::CrowdSettings& crowd = p.crowd;
  bool crowd_changed = false;
  for (std::size_t k = 0; k < kGenderToggles.size(); ++k) {
    const GenderToggle& t = kGenderToggles[k];
    if (toggle(row, texts.genders[k].get(t.label), t.id, crowd.enabled && crowd.mix == t.mix)) {
      crowd.mix = t.mix;
      crowd.enabled = true;
      crowd_changed = true;
    }
  }
  // The dance is read by the animation every frame: no crowd change.
  if (toggle(row, texts.dance.get(i18n::key("Nhảy")), "dance", crowd.enabled && crowd.dance, i18n::key("Khán giả nhún nhảy theo đèn")))
    crowd.dance = !crowd.dance;
  if (toggle(row, texts.singers.get(i18n::key("🎤 Ca sĩ")), "singers", p.performers.enabled,
             i18n::key("Ca sĩ và vũ công trên sân khấu (chỉnh số người ở tab Khán giả)"))) {
    p.performers.enabled = !p.performers.enabled;
    crowd_changed = true;
  }
  if (crowd_changed) {
    // Without a built scene there is no crowd to redo: the whole show is
    // built, the new settings with it.
    if (s.scene)
      s.rebuild_crowd();
    else
      settings_changed(c_.edits);
  }

  // ---- curtain drop, song, stage effects
  // Each group keeps its room while it is not shown: a model opened, a first
  // song or effects placed never move what follows under the pointer.
  if (const std::optional<std::string_view> curtain = curtain_label(p.screens)) {
    group_separator(row);
    place(row, room_of.curtain);
    const bool pressed = ui::button(texts.curtain.get(*curtain), "curtain");
    hover_translated(i18n::key("Thả rơi (drop) tất cả màn gauze / kabuki — hoặc kéo lên lại. Phím K"));
    hold_room(room_of.curtain);
    if (pressed) s.toggle_screen_drop();
  } else {
    blank(row, 1.0f);
    blank(row, room_of.curtain);
  }

  const float song_room = room_of.song_rest + title_room;
  // The play button and its title are placed as one: a row that wraps
  // never parts them.
  const float song_group = room_of.play + ImGui::GetStyle().ItemSpacing.x + song_room;
  if (s.player.duration() > 0.0) {
    group_separator(row);
    // The song ending turns the button and the clock counts: both keep
    // their room, and so does the title whatever song is loaded.
    place(row, song_group);
    const bool play = ui::button(s.player.is_playing() ? "⏸" : "▶", "play");
    hover_translated(i18n::key("Phát / dừng bài hát (Space)"));
    hold_room(room_of.play);
    if (play) s.player.toggle();
    ImGui::SameLine();
    // The label is made again only when its title, its clock, its room or
    // the language changes: cutting, measuring and joining the same texts
    // every frame would cost more than the rest of the row.
    struct SongMemo {
      std::string title;
      std::string clock;
      float room = -1.0f;
      const ImFont* font = nullptr;
      const char* language = nullptr;
      std::string label;
      std::string hover;  // the whole title and what a click does; empty: the title shows whole
    };
    thread_local SongMemo memo;
    const std::string_view open_songs = i18n::key("Mở tab Bài hát");
    const double position = std::max(s.player.position(), 0.0);
    std::string title = song_title(p.show, s.song_path);
    std::string clock = fmt_minutes_seconds(position);
    const char* language = i18n::current_code().data();
    if (memo.title != title || memo.clock != clock || memo.room != title_room ||
        memo.font != ImGui::GetFont() || memo.language != language) {
      const std::string fitted = ui::shortened(util::utf8_prefix(title, kSongTitleChars), title_room);
      memo.label = song_label(fitted, position);
      // A title cut short shows whole on hover, over what a click does.
      memo.hover = fitted == title ? std::string() : title + "\n" + std::string(i18n::tr(open_songs));
      memo.title = std::move(title);
      memo.clock = std::move(clock);
      memo.room = title_room;
      memo.font = ImGui::GetFont();
      memo.language = language;
    }
    if (ui::selectable(memo.label, "song", false, song_room)) c_.panels.show_tab(LeftTab::Songs);
    hover_translated(memo.hover.empty() ? open_songs : std::string_view(memo.hover));
  } else {
    blank(row, 1.0f);
    blank(row, song_group);
  }

  if (p.pyro.enabled && !s.pyro_state.devices().empty()) {
    group_separator(row);
    if (button(row, texts.fire_all.get(i18n::key("💥 Bắn pháo")), "fire_all",
               i18n::key("Bắn tất cả hiệu ứng: pháo sáng, CO2, lửa, kim tuyến, pháo hoa (phím P)")))
      s.fire_effect(pyro::kEveryKind);
    if (button(row, "🎆", "fire_menu", i18n::key("Bắn từng loại hiệu ứng"))) ImGui::OpenPopup("fire_kinds");
    if (ImGui::BeginPopup("fire_kinds")) {
      effects_menu(s, c_.panels);
      ImGui::EndPopup();
    }
  } else {
    blank(row, 1.0f);
    blank(row, room_of.fire_all);
    blank(row, room_of.fire_menu);
  }

  // ---- phone viewer
  group_separator(row);
  // Phones come and go and the first click starts the server: the label
  // keeps the room of the widest it can read.
  // The label is made only when the server, the count of phones watching
  // or the language changes.
  const remote::RemoteServer* server = c_.outputs.remote_server();
  const std::size_t watching = server != nullptr ? server->client_count() : 0;
  thread_local KeptText<std::tuple<bool, std::size_t, const char*>> wifi_text;
  const std::string& wifi_label =
      wifi_text.get({server != nullptr, watching, i18n::current_code().data()}, [&]() -> std::string {
        if (server == nullptr) return std::string(i18n::tr("📱 Xem qua WiFi"));
        return watching == 0 ? std::string(i18n::tr("📱 WiFi: chưa ai xem"))
                             : i18n::tr_format("📱 WiFi: {n} thiết bị", i18n::arg("n", watching));
      });
  Panel& wifi = panels.window<WifiWindow>();
  if (roomed_toggle(row, wifi_label, "wifi", wifi.open, room_of.wifi,
                    i18n::key("Hiện mã QR để iPhone / iPad / laptop cùng WiFi xem đúng hình đang chạy"))) {
    wifi.open = !wifi.open;
    if (wifi.open && !c_.outputs.remote_server()) c_.outputs.start_remote_server();
  }

  // ---- GPU saver
  group_separator(row);
  const bool yielding = s.gpu_yield_wanted();
  const bool media_server = c_.resolume.running();
  // Resolume starting or stopping changes the label by itself.
  if (roomed_toggle(row, texts.gpu.get(gpu_saver_label(render.gpu_mode, yielding, media_server)), "gpu_saver",
                    yielding, room_of.gpu_saver,
                    i18n::key("Chạy cùng máy với Resolume: app giới hạn 30 fps và chỉ dùng một phần GPU để Resolume "
                             "không bị tụt fps. Bấm để đổi Tự động → Luôn → Tắt.")))
    cycle_gpu_saver(render, c_.driver.stats, c_.session.now());
  ImGui::PopStyleVar();
  last_width_ = g_row_width - kToolbarSpacing * c_.ui_zoom;  // no space before the first item
  last_giving_ = title_room + status_room;
}

}  // namespace tarnis::app
