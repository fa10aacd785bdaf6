#pragma once
// The Chinese, Japanese and Korean fall-back fonts, loaded on a thread
// named "fonts" so that reading a system collection (tens of megabytes)
// never stalls a frame.
//
// How a set comes to be drawn:
//   Fonts::start_loader      (App::new_, a language or zoom change) picks
//                            the candidates and starts the thread with a
//                            generation number, the newest one started;
//   font_loader_job          reads each candidate, checks it, and builds a
//                            complete atlas of its own: the base set
//                            (fonts.hpp) with the candidates merged last
//                            into the interface font, for the characters of
//                            the language's texts only (never whole CJK
//                            ranges);
//   Fonts::install           (through the loaders' own channel, Fonts::poll)
//                            swaps that atlas in before the frame's first
//                            window: font texture remade, cached font
//                            pointers refreshed, old atlas freed. A set of
//                            a generation older than the newest started is
//                            dropped, so a quick ja → ko switch never ends
//                            with the ja set.
// A user's text whose characters the set in force lacks (a Japanese song
// file in the English interface) is noted by the text wrappers
// (note_missing_glyphs); Fonts::poll then starts a loader asked for
// those characters too, once no other is running, so names arriving frame
// after frame cost one build at a time, never a stalled frame.
// The service keeps the threads (platform::Worker) and stops them when it ends:
// a loader still reading then goes to the reaper, and its set is dropped.
//
// Candidates. Three groups (Chinese, Japanese, Korean) taken in the
// language's order: ja → Japanese, Chinese, Korean; ko → Korean, Chinese,
// Japanese; any other code → Chinese, Japanese, Korean. From each group the
// first file that exists is taken, the rest of the group skipped; a file
// already taken for an earlier group skips its group (Noto's collection then
// carries all three scripts in the language's own regional face). Each
// candidate keeps its position k in the list as its name, "cjk<k>", even
// when an earlier one could not be read.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/worker.hpp"
#include "util/channel.hpp"

struct ImFontAtlas;
struct ImFont;

namespace tarnis::app {

// A font file and the face of it to use (collections hold several).
struct FontCandidate {
  std::filesystem::path path;
  int face = 0;
  bool operator==(const FontCandidate&) const = default;
};

// The candidates for interface language `code`, at most one per group, with
// the system's font folders under `root` ("/" on Linux, "C:\" on Windows;
// tests give a temporary tree).
std::vector<FontCandidate> cjk_font_candidates(std::string_view code, const std::filesystem::path& root);

// The characters the fall-back fonts are asked for: the own names of every
// language and the translations of language `code` (none for Vietnamese,
// whose texts are the base set's). The characters of user texts noted
// missing come on top (Fonts::start_loader).
std::vector<std::string> language_texts(std::string_view code);

// An atlas allocated with Dear ImGui's allocator, so that the GUI context
// may own it once installed.
struct AtlasDelete {
  void operator()(ImFontAtlas* atlas) const;
};
using AtlasHandle = std::unique_ptr<ImFontAtlas, AtlasDelete>;

// What one loader builds from.
struct FontLoad {
  std::vector<FontCandidate> candidates;
  std::vector<std::string> texts;  // characters wanted of the candidates
  float zoom = 1.0f;               // the interface zoom the set is built at
  std::uint64_t generation = 0;
};

// A finished set, sent over the job channel.
struct FontsLoaded {
  std::uint64_t generation = 0;
  float zoom = 1.0f;
  // The candidates that were read and merged: ("cjk<k>", path).
  std::vector<std::pair<std::string, std::filesystem::path>> registered;
  AtlasHandle atlas;  // built, its RGBA pixels ready for the upload
};

// The body of the "fonts" thread; runs on any thread. A candidate that
// cannot be read, is larger than 64 MiB or whose face stb_truetype cannot
// open is skipped without a message.
FontsLoaded font_loader_job(const FontLoad& load);

// Starts the "fonts" thread for `load`; `deliver` gets its set on that
// thread. Throws std::system_error when the system refuses the thread.
platform::Worker spawn_font_loader(FontLoad load, std::function<void(FontsLoaded)> deliver);

// The interface's fonts as a service: the zoom in force, the set built at
// it and the "fonts" loaders that build the next one. App makes one and
// hands its zoom to the panels that size by it; a language or zoom change
// reaches it through its calls. Interface thread only.
class Fonts {
 public:
  // `root`: where the system's font folders hang.
  explicit Fonts(std::filesystem::path root = system_root());
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  static std::filesystem::path system_root();

  // ---- what the panels read
  // The interface zoom in force (strictly between 0.3 and 3.0). Panels
  // keep the reference and read it each frame.
  const float& zoom() const { return zoom_; }
  // Generation of the newest loader started, and of the set installed last
  // (0: the one start() built).
  std::uint64_t started() const { return started_; }
  std::uint64_t in_force() const { return in_force_; }
  // A set arrived while a font was pushed and waits for the next poll.
  bool set_held_back() const { return pending_ != nullptr; }
  // A loader's thread still runs.
  bool loading() const;
  // Inter Bold of the set in force (the identity label).
  ImFont* bold() const { return bold_; }

  // ---- calls
  // Builds the base set into the GUI's atlas at `zoom` (the preferences'
  // zoom, already checked), the style at its size, and starts the first
  // loader. Once, when the App is made.
  void start(float zoom);
  // Starts a "fonts" loader for the current language at zoom(), when a
  // candidate exists or `base_changes` (the zoom changed: the base set is
  // rebuilt at its size even without candidates).
  void start_loader(bool base_changes);
  // The interface zoom (strictly between 0.3 and 3.0; anything else is
  // ignored): taken at once; the style and the fonts at its size come with
  // the loader's set.
  void apply_zoom(float zoom);
  // Swaps in a loader's set (poll) unless a newer loader started.
  void install(FontsLoaded set);
  // Takes in the loaders' finished sets, and one held back while a font
  // was pushed; once a frame, before the first window.
  void poll();

 private:
  // Reached by the tests and benchmarks that stage a zoom, a font tree or
  // a loader.
  friend struct FontsTestAccess;

  Fonts(std::filesystem::path root, std::pair<util::Sender<FontsLoaded>, util::Receiver<FontsLoaded>> channel);

  std::filesystem::path root_;
  float zoom_ = 1.0f;
  std::uint64_t started_ = 0;
  std::uint64_t in_force_ = 0;
  // The record of missing characters (fonts.hpp) as the newest loader
  // started was asked for it: a newer record starts another loader once
  // none is running.
  std::uint64_t glyphs_asked_ = 0;
  // The loaders started and not yet reaped; their sets come on `sets_`.
  std::vector<platform::Worker> loaders_;
  util::Sender<FontsLoaded> sets_tx_;
  util::Receiver<FontsLoaded> sets_;
  std::unique_ptr<FontsLoaded> pending_;
  ImFont* bold_ = nullptr;  // refreshed with every set installed
};

}  // namespace tarnis::app
