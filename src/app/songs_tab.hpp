#pragma once
// The Songs tab: the show's play list, the transport of the song in the
// player, its overview strip, the tempo and first-downbeat corrections and
// the automatic cues, closed by the cue editor (cue_editor.cpp).

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "app/panel.hpp"
#include "app/song_rules.hpp"
#include "project/songs.hpp"

namespace tarnis::session {
class Session;
}  // namespace tarnis::session

namespace tarnis::app {

class Documents;  // app/work/documents.hpp

// The 33 actions both cue menus offer, in their fixed order.
std::vector<project::CueAction> cue_action_choices();
// The text shown for an action, in the current language.
std::string show_control_labels(const project::CueAction& action);

class SongsTab : public Panel {
 public:
  // `documents` loads the songs and runs the file dialog.
  SongsTab(session::Session& session, Documents& documents)
      : Panel("songs", LeftTab::Songs), session_(session), documents_(documents) {}
  // The tab's contents, once per frame while it is the left panel's tab.
  void draw() override;
  // The add-cue row, the cue grid and the grid's requests, for the song
  // whose audio is in the player.
  void cue_editor(project::SongShow& song);
  // The taps and the add-cue menu's choice (tests read and set them).
  SongsTabState& state() { return state_; }

 private:
  void add_song_row();
  // One play-list entry; clicks only record `requests`.
  void song_list(std::size_t index, SongListRequests& requests);
  void song_loading_row();
  void song_transport();
  // The clickable overview of the current song: sections, energy, cues
  // and the play position.
  void song_strip(const project::SongShow& song);
  void song_tempo_row(project::SongShow& song);
  void downbeat_row(project::SongShow& song);
  void auto_show_buttons(project::SongShow& song);
  void add_cue_button(project::SongShow& song, std::span<const project::CueAction> choices,
                      std::span<const std::string> labels);
  void cue_list(project::SongShow& song, std::span<const project::CueAction> choices,
                std::span<const std::string> labels, CueRequests& requests);

  session::Session& session_;
  Documents& documents_;
  SongsTabState state_;
};

}  // namespace tarnis::app
