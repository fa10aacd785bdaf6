// The Songs tab: the show's play list, the transport of the song in the
// player, its overview strip, the tempo and first-downbeat corrections and
// the automatic cues; the cue editor (cue_editor.cpp) closes the tab. The
// rules it applies (requests, tap tempo, strip painting) are in
// song_rules.hpp; decoding and analysis run on the worker Documents::load_song
// starts, and the tab shows a song's controls only once its audio is in
// the player.
#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "app/songs_tab.hpp"
#include "app/painter.hpp"
#include "app/song_rules.hpp"
#include "app/song_time.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/documents.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "pyro/pyro.hpp"
#include "song/auto_cues.hpp"

namespace tarnis::app {

namespace {

constexpr float kBpmSpeed = 0.05f;       // BPM per dragged point
constexpr float kOffsetSpeed = 0.005f;   // seconds per dragged point

bool button_with_hover(std::string_view shown, std::string_view id, std::string_view hover) {
  const bool pressed = ui::button(shown, id);
  ui::hover_text(hover);
  return pressed;
}


}  // namespace

void SongsTab::draw() {
  session::Session& s = session_;
  project::SongList& list = s.project.show;

  ui::strong(i18n::tr("🎵 Set đèn & hiệu ứng theo bài hát"));
  ImGui::PushTextWrapPos(0.0f);  // the panel may be narrower than the line
  ui::weak(i18n::tr("Thêm bài hát: app nghe nhạc để tìm nhịp (BPM), các đoạn nhỏ/lớn rồi tự tạo show — đổi kiểu "
                    "đèn, strobe, blinder, pháo ở đoạn cao trào. Sửa / thêm cue tuỳ ý. Phím Space: phát / dừng."));
  ImGui::PopTextWrapPos();
  add_song_row();

  if (list.items.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ui::weak_wrapped(i18n::tr("Chưa có bài nào. Có thể kéo-thả file nhạc (mp3, wav, m4a, flac…) vào cửa sổ."));
    ImGui::PopTextWrapPos();
    return;
  }

  // A project file may hold a long list: only the visible rows are drawn.
  SongListRequests requests;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(list.items.size(), INT_MAX)));
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) song_list(static_cast<std::size_t>(i), requests);
  clipper.End();

  const SongListOutcome outcome = apply_song_list_requests(list, requests, s.song_path);
  if (outcome.unload_player) {
    s.player.unload();
    s.song_path.reset();
  }
  // The list changed under the rows: the rest waits for the next frame.
  if (outcome.removed) return;
  if (outcome.load) documents_.load_song(outcome.load->index, outcome.load->autoplay);

  ui::separator();
  if (list.current < list.items.size() && s.song_path && *s.song_path == list.items[list.current].path) {
    project::SongShow& song = list.items[list.current];
    song_transport();
    ui::weak(s.player.status());
    song_strip(song);
    song_tempo_row(song);
    downbeat_row(song);
    auto_show_buttons(song);
    cue_editor(song);
  } else if (documents_.work().pending_song) {
    song_loading_row();
  }
}

void SongsTab::add_song_row() {
  project::SongList& list = session_.project.show;
  WrapRow row;
  const std::string_view add = i18n::tr("➕ Thêm bài hát…");
  row.next(button_width(add));
  if (ui::button(add, "addsong")) {
    platform::FileDialog dialog;
    dialog.filters.push_back({std::string(i18n::tr("Nhạc (MP3, WAV, M4A, AAC, FLAC, OGG, AIFF)")),
                              {"mp3", "wav", "m4a", "aac", "flac", "ogg", "aif", "aiff", "caf"}});
    documents_.open_file_dialog({DialogPurpose::Songs, 0}, std::move(dialog), platform::DialogMode::PickFiles);
  }
  const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
  const std::string_view follow = i18n::tr("Đèn chạy theo bài");
  row.next(box + ImGui::CalcTextSize(follow.data(), follow.data() + follow.size()).x);
  ui::checkbox(follow, "follow", list.follow);
  ui::hover_text(i18n::tr("Tắt: nhạc vẫn phát nhưng đèn chạy như bình thường"));
  const std::string_view next = i18n::tr("Tự sang bài tiếp");
  row.next(box + ImGui::CalcTextSize(next.data(), next.data() + next.size()).x);
  ui::checkbox(next, "autonext", list.auto_next);
}

void SongsTab::song_list(std::size_t index, SongListRequests& requests) {
  const session::Session& s = session_;
  const project::SongShow& song = s.project.show.items[index];
  ui::IdScope scope("song", index);
  // Titles come from file names: shown as they are, never as a format.
  std::string shown(song_prefix(song, documents_.work().pending_song, s.song_path));
  shown += song_list_label(song);
  const bool selected = s.project.show.current == index && s.song_path && *s.song_path == song.path;
  if (ui::selectable(shown, "pick", selected)) requests.load = SongListRequests::Load{index, false};
  ui::same_line();
  if (button_with_hover("▶", "play", i18n::tr("Phát bài này"))) requests.load = SongListRequests::Load{index, true};
  ui::same_line();
  if (button_with_hover("🗑", "remove", i18n::tr("Bỏ khỏi danh sách"))) requests.remove = index;
}

void SongsTab::song_loading_row() {
  ui::spinner();
  ui::same_line();
  ImGui::AlignTextToFramePadding();
  ui::wrapped(i18n::tr("Đang đọc và nghe bài hát…"));
}

void SongsTab::song_transport() {
  session::Session& s = session_;
  audio::Player& player = s.player;
  if (button_with_hover("⏮", "rewind", i18n::tr("Về đầu bài"))) player.seek(0.0);
  ui::same_line();
  if (ui::button(player.is_playing() ? i18n::tr("⏸ Dừng") : i18n::tr("▶ Phát"), "playpause")) player.toggle();
  ui::same_line();
  if (button_with_hover("⏹", "stop", i18n::tr("Dừng và về đầu"))) {
    player.pause();
    player.seek(0.0);
  }
  ui::same_line();
  ImGui::AlignTextToFramePadding();
  ui::text(fmt_minutes_seconds(player.position()) + " / " + fmt_minutes_seconds(player.duration()));
  ui::same_line();
  float& volume = s.project.show.volume;
  // Room for the label beside the slider: its glyph may come from a
  // fall-back face wider than the text measure says.
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SetNextItemWidth(
      std::max(ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - 2.0f * style.ItemInnerSpacing.x, 60.0f));
  // The player clamps (and silences a NaN) itself.
  if (ui::slider_float("🔈", "volume", volume, 0.0f, 1.0f, "%.2f")) player.set_volume(volume);
}

void SongsTab::song_strip(const project::SongShow& song) {
  audio::Player& player = session_.player;
  const float width = std::max(ImGui::GetContentRegionAvail().x, kStripMinWidth);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##strip", ImVec2(width, kStripHeight));
  const glm::vec2 min{at.x, at.y};
  DrawListPainter painter(ImGui::GetWindowDrawList());
  paint_song_strip(painter, min, {width, kStripHeight}, song, player.position());

  const ImVec2 pointer = ImGui::GetIO().MousePos;
  const bool known = ImGui::IsMousePosValid(&pointer);
  if (known && ImGui::IsItemActive()) player.seek(strip_time_at(pointer.x, min.x, width, song.duration));
  if (known && ImGui::IsItemHovered())
    ui::hover_text(fmt_minutes_seconds(strip_time_at(pointer.x, min.x, width, song.duration)));
}

void SongsTab::song_tempo_row(project::SongShow& song) {
  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr("Nhịp:"));
  ui::same_line();
  // The field shows what the tab computes with; a value from the file is
  // written back only when the user changes it.
  float bpm = song_bpm(song.bpm);
  ImGui::SetNextItemWidth(110.0f);
  if (ui::drag_float("", "bpm", bpm, kBpmSpeed, 40.0f, 240.0f, "%.2f BPM")) song.bpm = bpm;
  ui::same_line();
  if (ui::button("×2", "double")) song.bpm = doubled_bpm(song.bpm);
  ui::same_line();
  if (ui::button("÷2", "halve")) song.bpm = halved_bpm(song.bpm);
  ui::same_line();
  if (button_with_hover(i18n::tr("Tap"), "tap", i18n::tr("Gõ theo nhịp khi nhạc đang phát (4 lần trở lên)"))) {
    float new_bpm = song_bpm(song.bpm);
    float offset = song_seconds(song.offset);
    if (tap_tempo(state_.tap_times, session_.player.position(), new_bpm, offset)) {
      song.bpm = new_bpm;
      song.offset = offset;
    }
  }
}

void SongsTab::downbeat_row(project::SongShow& song) {
  ImGui::AlignTextToFramePadding();
  ui::text(i18n::tr("Phách đầu:"));
  ui::same_line();
  float offset = song_seconds(song.offset);
  ImGui::SetNextItemWidth(110.0f);
  if (ui::drag_float("", "offset", offset, kOffsetSpeed, 0.0f, 60.0f, "%.3f s")) song.offset = offset;
  ui::same_line();
  if (button_with_hover(i18n::tr("= vị trí đang phát"), "downbeat",
                        i18n::tr("Đặt phách mạnh đầu ô nhịp tại vị trí đang phát")))
    song.offset = downbeat_at(session_.player.position(), song.bpm);
}

void SongsTab::auto_show_buttons(project::SongShow& song) {
  WrapRow row;
  const std::string_view build = i18n::tr("✨ Tạo show tự động");
  row.next(button_width(build));
  if (button_with_hover(build, "autoshow", i18n::tr("Viết lại toàn bộ cue theo các đoạn của bài"))) {
    const std::vector<project::PyroKind> kinds =
        pyro::kinds_in_use(pyro::kAllKinds, session_.pyro_state.devices());
    song.cues =
        song::auto_show_cues(song.sections, song_bpm(song.bpm), song_seconds(song.duration), kinds);
  }
  const std::string_view clear = i18n::tr("🗑 Xoá hết cue");
  row.next(button_width(clear));
  if (ui::button(clear, "clearcues")) song.cues.clear();
}

}  // namespace tarnis::app
