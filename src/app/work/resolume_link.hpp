#pragma once
// The link between the project's LED screens and the media server's
// Advanced Output set-up: the folder scan, the import with its automatic
// assignment, the apply into the screens as one undo step, the follow of the
// server's saves, and the watch that says whether the server runs on this
// machine. Everything runs on the interface thread; the files are small
// and read through the bounded reader.
//
// The service owns the link state (app/resolume_ui/link_state.hpp) and the
// watch thread; the Resolume window draws the state through link() and asks
// for the operations here. It reaches the rest of the program only through
// what it is handed when made: the session, the notices, the edit shell
// (undo steps and the screens' follow-up), the panel list (to open and
// close the Resolume window) and the comp layout's mode.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/resolume_ui/link_state.hpp"
#include "resolume/watch.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

class EditShell;
class Notifier;
class ObjectEditing;
class PanelList;
class PixelMapLayout;

class ResolumeLinkService {
 public:
  // What the link works on; every reference outlives the service.
  struct Context {
    session::Session& session;
    Notifier& notifier;
    // The screens' undo steps and follow-up.
    EditShell& edits;
    // The steps that also hold the comp size, the followed file and the
    // layout mode.
    ObjectEditing& undo;
    // Where the Resolume window is opened and closed (set_open does nothing
    // before the window is added).
    PanelList& panels;
    // Whether the composition layout is still the automatic one.
    PixelMapLayout& layout;
  };

  // The link state's folder lookup is the process's own.
  explicit ResolumeLinkService(Context context);
  ResolumeLinkService(const ResolumeLinkService&) = delete;
  ResolumeLinkService& operator=(const ResolumeLinkService&) = delete;

  // The link state the window shows (none of it is saved); the window
  // changes it through the calls below.
  const ResolumeLink& link() const { return link_; }
  // The links one entry per screen again, each with its screen
  // (resolume_ui::align_links); once per window frame, before it draws.
  void align_to_screens();
  // Screens take their slice from their server screen's output, or from
  // the comp.
  void set_from_output(bool from_output) { link_.from_output = from_output; }
  // Screen `screen`'s link: a slice of the set-up, or none.
  void set_link(std::size_t screen, std::optional<std::size_t> slice);
  // How many links hold each slice, gathered again for the list's marks.
  void recount_held();

  // Starts the "resolume-watch" thread (dropping the service stops and
  // joins it).
  void start_watch();
  // Whether the media server runs on this machine, as the watch last saw.
  bool running() const { return running_ && running_->load(); }
  // Replaces the watch's flag (tests, so the thread's polls cannot change it).
  void set_running_flag(std::shared_ptr<std::atomic<bool>> flag) { running_ = std::move(flag); }

  // Back to nothing loaded (another project was opened); the lookup stays.
  void reset();
  // Rescans the media server's folders; without `force` at most every 5 s.
  void refresh_files(bool force);
  // Reads a set-up and links the screens to its slices in the window's list;
  // no screen changes. False (status and toast) on failure.
  bool import_xml(const std::filesystem::path& path);
  // Opens the window, loading the followed or the newest file when nothing
  // is loaded.
  void reimport_xml();
  // Forced rescan and import of the newest file.
  void find_and_import();
  // An ".xml" opened or chosen: the layout stops being automatic, the file
  // is imported and the window opens when that worked.
  void open_xml(const std::filesystem::path& path);
  // The automatic assignment again (a set-up must be loaded).
  void relink();
  // Writes the links into the screens as one undo step and follows the file.
  void apply_links();
  // Once per frame: takes the followed file's saves (checked every 1.5 s).
  void update_from_file();
  // Reads the followed file now, whatever its time and the follow switch.
  void rematch();

 private:
  // Reached by the tests and benchmarks that stage a link state (a folder
  // lookup of their own, links made by hand, a followed file not read yet).
  friend struct ResolumeLinkTestAccess;

  Context c_;
  ResolumeLink link_;
  std::shared_ptr<std::atomic<bool>> running_;  // the watch thread's flag
  resolume::Watcher watch_;                     // dropping it stops and joins the thread
};

}  // namespace tarnis::app
