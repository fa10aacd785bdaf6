#pragma once
// The Chinese, Japanese and Korean fall-back fonts, loaded on a thread
// named "fonts" so that reading a system collection (tens of megabytes)
// never stalls a frame.
//
// How a set comes to be drawn:
//   Shell::start_font_loader   (App::new_, a language or zoom change) picks
//                            the candidates and starts the thread with a
//                            generation number, the newest one started;
//   font_loader_job          reads each candidate, checks it, and builds a
//                            complete atlas of its own: the base set
//                            (fonts.hpp) with the candidates merged last
//                            into the interface font, for the characters of
//                            the language's texts only (never whole CJK
//                            ranges);
//   Shell::install_fonts       (through the loaders' own channel, Shell::poll_fonts)
//                            swaps that atlas in before the frame's first
//                            window: font texture remade, cached font
//                            pointers refreshed, old atlas freed. A set of
//                            a generation older than the newest started is
//                            dropped, so a quick ja → ko switch never ends
//                            with the ja set.
// A user's text whose characters the set in force lacks (a Japanese song
// file in the English interface) is noted by the text wrappers
// (note_missing_glyphs); Shell::poll_fonts then starts a loader asked for
// those characters too, once no other is running, so names arriving frame
// after frame cost one build at a time, never a stalled frame.
// The App keeps the threads (platform::Worker) and stops them when it ends:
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
// missing come on top (Shell::start_font_loader).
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

// The App's share: its loaders and the font pointers it hands to panels.
struct FontState {
  // Where the system's font folders hang; tests point it at a temporary tree.
  std::filesystem::path root = FontState::system_root();
  std::uint64_t started = 0;  // generation of the newest loader started
  std::uint64_t in_force = 0;  // generation of the set installed last (0: the one App::new_ built)
  // The record of missing characters (fonts.hpp) as the newest loader
  // started was asked for it: a newer record starts another loader once
  // none is running.
  std::uint64_t glyphs_asked = 0;
  // The loaders started and not yet reaped; their sets come on `sets`.
  std::vector<platform::Worker> loaders;
  util::Sender<FontsLoaded> sets_tx;
  util::Receiver<FontsLoaded> sets;
  // A set that arrived while a font was pushed waits for the next poll.
  std::unique_ptr<FontsLoaded> pending;
  // Inter Bold of the set in force (the identity label); refreshed with
  // every set installed.
  ImFont* bold = nullptr;

  static std::filesystem::path system_root();

  FontState() : FontState(util::channel<FontsLoaded>()) {}

 private:
  explicit FontState(std::pair<util::Sender<FontsLoaded>, util::Receiver<FontsLoaded>> channel)
      : sets_tx(std::move(channel.first)), sets(std::move(channel.second)) {}
};

}  // namespace tarnis::app
