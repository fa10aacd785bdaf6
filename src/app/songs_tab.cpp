#include "app/app.hpp"

namespace tarnis::app {

void App::songs_tab() {}
void App::add_song_row() {}
void App::song_list(std::size_t index, SongListRequests& requests) {
  (void)index;
  (void)requests;
}
void App::song_loading_row() {}
void App::song_transport() {}
void App::song_strip(const project::SongShow& song) { (void)song; }
void App::song_tempo_row(project::SongShow& song) { (void)song; }
void App::downbeat_row(project::SongShow& song) { (void)song; }
void App::auto_show_buttons(project::SongShow& song) { (void)song; }

}  // namespace tarnis::app
